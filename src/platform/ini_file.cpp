#include "platform/ini_file.h"

#include <cstdio>
#include <strings.h>
#include <vector>

#include "persist/file_io.h"

namespace kaplor {

namespace {

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The section named by a "[name]" line, if it is one.
std::optional<std::string> sectionOf(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        const size_t close = t.find(']');
        if (close != std::string::npos) return trim(t.substr(1, close - 1));
    }
    return std::nullopt;
}

// Splits "key=value"; false for lines without '=' or with an empty key, and for comments.
bool keyValueOf(const std::string& line, std::string& key, std::string& value) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == ';') return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return !key.empty();
}

}  // namespace

IniDocument iniLoad(const std::string& path) {
    // The program's own file is a few kilobytes; anything past the limit is not a configuration.
    constexpr size_t kMaxIniBytes = 4 * 1024 * 1024;
    IniDocument doc;
    std::vector<uint8_t> bytes;
    if (!readFileLimited(path, kMaxIniBytes, bytes)) return doc;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::string line(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        doc.lines.push_back(std::move(line));
        start = end + 1;
    }
    return doc;
}

bool iniSave(const IniDocument& doc, const std::string& path) {
    std::string text;
    for (const std::string& l : doc.lines) text += l + "\r\n";
    return writeFileAtomic(path, text.data(), text.size());
}

std::optional<std::string> iniGetString(const IniDocument& doc, const std::string& section, const std::string& key) {
    bool inSection = false;
    std::string k, v;
    for (const std::string& line : doc.lines) {
        if (auto s = sectionOf(line)) {
            inSection = sameName(*s, section);
        } else if (inSection && keyValueOf(line, k, v) && sameName(k, key)) {
            return v;
        }
    }
    return std::nullopt;
}

int iniGetInt(const IniDocument& doc, const std::string& section, const std::string& key, int defaultValue) {
    const auto text = iniGetString(doc, section, key);
    if (!text) return defaultValue;
    const std::string& s = *text;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return defaultValue;
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;  // saturate like a 32-bit conversion would overflow
    }
    if (negative) v = -v;
    return static_cast<int>(static_cast<uint32_t>(v));
}

std::string iniGetText(const IniDocument& doc, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    const auto text = iniGetString(doc, section, key);
    return text ? *text : defaultValue;
}

void iniSetString(IniDocument& doc, const std::string& section, const std::string& key, const std::string& value) {
    bool inSection = false;
    size_t lastOfSection = 0;
    bool sectionFound = false;
    std::string k, v;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (auto s = sectionOf(doc.lines[i])) {
            inSection = sameName(*s, section);
            if (inSection) {
                sectionFound = true;
                lastOfSection = i;
            }
            continue;
        }
        if (!inSection) continue;
        if (keyValueOf(doc.lines[i], k, v) && sameName(k, key)) {
            doc.lines[i] = k + "=" + value;
            return;
        }
        if (!trim(doc.lines[i]).empty()) lastOfSection = i;
    }
    if (!sectionFound) {
        doc.lines.push_back("[" + section + "]");
        doc.lines.push_back(key + "=" + value);
        return;
    }
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, key + "=" + value);
}

void iniSetInt(IniDocument& doc, const std::string& section, const std::string& key, int value) {
    iniSetString(doc, section, key, std::to_string(value));
}

}  // namespace kaplor
