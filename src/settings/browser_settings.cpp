#include "settings/browser_settings.h"

#include <algorithm>

#include "platform/ini_file.h"

namespace kaplor {

namespace {

constexpr const char* kSection = "KAPLOR Browser";

std::string recentKey(int i) {
    return "Recent File " + std::to_string(i + 1);
}

} // namespace

void readBrowserSettings(const IniDocument& doc, BrowserSettings& b) {
    b = BrowserSettings();
    b.left = iniGetInt(doc, kSection, "Left", 0);
    b.top = iniGetInt(doc, kSection, "Top", 0);
    b.width = iniGetInt(doc, kSection, "Width", 0);
    b.height = iniGetInt(doc, kSection, "Height", 0);
    if (b.width < 1 || b.width > 16384 || b.height < 1 || b.height > 16384)
        b.left = b.top = b.width = b.height = 0;
    b.maximized = iniGetInt(doc, kSection, "Maximized", 0) != 0 ? 1 : 0;
    for (int i = 0; i < BrowserSettings::kRecentFiles; ++i) {
        const std::string path = iniGetText(doc, kSection, recentKey(i), "");
        if (!path.empty() &&
            std::find(b.recentFiles.begin(), b.recentFiles.end(), path) == b.recentFiles.end())
            b.recentFiles.push_back(path);
    }
}

void writeBrowserSettings(IniDocument& doc, const BrowserSettings& b) {
    if (b == BrowserSettings() && !iniGetString(doc, kSection, "Width")) return;
    iniSetInt(doc, kSection, "Left", b.left);
    iniSetInt(doc, kSection, "Top", b.top);
    iniSetInt(doc, kSection, "Width", b.width);
    iniSetInt(doc, kSection, "Height", b.height);
    iniSetInt(doc, kSection, "Maximized", b.maximized);
    // Every key is written, an empty one for a place not used, so a shorter list leaves no
    // older names behind.
    for (int i = 0; i < BrowserSettings::kRecentFiles; ++i)
        iniSetString(doc, kSection, recentKey(i),
                     static_cast<size_t>(i) < b.recentFiles.size() ? b.recentFiles[static_cast<size_t>(i)]
                                                                   : "");
}

void rememberRecentFile(std::vector<std::string>& list, const std::string& path) {
    if (path.empty()) return;
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > static_cast<size_t>(BrowserSettings::kRecentFiles))
        list.resize(BrowserSettings::kRecentFiles);
}

} // namespace kaplor
