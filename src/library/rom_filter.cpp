#include "library/rom_filter.h"

#include <cstdint>

namespace kaplor {

namespace {

constexpr char kKeySeparator = '\x01';

// Full-width katakana for U+FF66..U+FF9D (half-width ｦ to ﾝ), in code order.
constexpr char16_t kHalfWidthKana[] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3, // ｦｧｨｩｪｫｬｭｮｯ
    0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, // ｰｱｲｳｴｵｶｷｸｹ
    0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, // ｺｻｼｽｾｿﾀﾁﾂﾃ
    0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, // ﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍ
    0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, // ﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗ
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3,                                 // ﾘﾙﾚﾛﾜﾝ
};
constexpr char32_t kCombiningVoiced = 0x3099;
constexpr char32_t kCombiningSemiVoiced = 0x309A;

// Decodes one UTF-8 character at `i`; false (and nothing consumed) for a byte that starts none.
bool decodeUtf8(std::string_view s, size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int length = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0)
        length = 2, c = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0)
        length = 3, c = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0)
        length = 4, c = b0 & 0x07;
    else
        return false;
    if (i + static_cast<size_t>(length) > s.size()) return false;
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out = c;
    i += static_cast<size_t>(length);
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One character's width and case folded; the voiced marks are handled by the caller.
char32_t foldOne(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0x80) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;   // Latin-1 capitals
    if (c >= 0xFF01 && c <= 0xFF5E) return foldOne(c - 0xFEE0); // full-width ASCII
    if (c == 0x3000) return ' ';                                // ideographic space
    switch (c) {
    case 0xFF61: return 0x3002; // ｡
    case 0xFF62: return 0x300C; // ｢
    case 0xFF63: return 0x300D; // ｣
    case 0xFF64: return 0x3001; // ､
    case 0xFF65: return 0x30FB; // ･
    case 0xFF9E: return kCombiningVoiced;
    case 0xFF9F: return kCombiningSemiVoiced;
    default: break;
    }
    if (c >= 0xFF66 && c <= 0xFF9D) return kHalfWidthKana[c - 0xFF66];
    return c;
}

// The kana a voiced mark makes of `base` (ka to ga, ha to ba or pa), 0 when there is none.
char32_t withVoicedMark(char32_t base, char32_t mark) {
    // Hiragana and katakana have the same layout 0x60 apart.
    const bool hiragana = base >= 0x3041 && base <= 0x309F;
    const char32_t k = hiragana ? base + 0x60 : base;
    char32_t result = 0;
    if (mark == kCombiningVoiced) {
        if (k >= 0x30AB && k <= 0x30C1 && (k - 0x30AB) % 2 == 0)
            result = k + 1; // カ..チ
        else if (k == 0x30C4 || k == 0x30C6 || k == 0x30C8)
            result = k + 1; // ツテト
        else if (k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0)
            result = k + 1; // ハ..ホ
        else if (k == 0x30A6)
            result = 0x30F4; // ウ
        else if (k == 0x30FD)
            result = 0x30FE; // ヽ
        else if (!hiragana && k >= 0x30EF && k <= 0x30F2)
            result = k + 8; // ワヰヱヲ
    } else if (mark == kCombiningSemiVoiced) {
        if (k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0) result = k + 2; // ハ..ホ
    }
    if (result == 0) return 0;
    return hiragana ? result - 0x60 : result;
}

void foldInto(std::string& out, std::string_view s, bool dropControls) {
    out.reserve(out.size() + s.size());
    char32_t previous = 0; // the last character written, while a voiced mark could join it
    size_t previousAt = 0; // where it starts in `out`
    size_t i = 0;
    while (i < s.size()) {
        char32_t c = 0;
        if (!decodeUtf8(s, i, c)) {
            out += s[i++];
            previous = 0;
            continue;
        }
        if (dropControls && (c < 0x20 || c == 0x7F)) continue;
        c = foldOne(c);
        if ((c == kCombiningVoiced || c == kCombiningSemiVoiced) && previous != 0) {
            if (const char32_t joined = withVoicedMark(previous, c)) {
                out.resize(previousAt);
                appendUtf8(out, joined);
                previous = 0;
                continue;
            }
        }
        previous = c;
        previousAt = out.size();
        appendUtf8(out, c);
    }
}

} // namespace

std::string foldFilterText(std::string_view utf8) {
    std::string out;
    foldInto(out, utf8, false);
    return out;
}

std::string filterKeyOf(const std::vector<std::string_view>& utf8Texts) {
    std::string key;
    for (std::string_view text : utf8Texts) {
        if (text.empty()) continue;
        if (!key.empty()) key += kKeySeparator;
        foldInto(key, text, false);
    }
    return key;
}

std::string filterNeedleOf(std::string_view typedUtf8) {
    std::string needle;
    foldInto(needle, typedUtf8, true);
    return needle;
}

bool filterKeyMatches(std::string_view key, std::string_view needle) {
    return needle.empty() || key.find(needle) != std::string_view::npos;
}

std::vector<int> filterRows(const std::vector<std::string>& keys, std::string_view typedUtf8) {
    const std::string needle = filterNeedleOf(typedUtf8);
    std::vector<int> out;
    out.reserve(needle.empty() ? keys.size() : keys.size() / 8);
    for (size_t r = 0; r < keys.size(); ++r)
        if (filterKeyMatches(keys[r], needle)) out.push_back(static_cast<int>(r));
    return out;
}

} // namespace kaplor
