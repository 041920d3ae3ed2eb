// The browser's filter box: which rows hold the text the user typed. Each row gets one folded
// key when it is filled (its file name and titles, decoded to UTF-8 by the caller, folded and
// joined); a keystroke then folds the typed text once and scans the keys for it as bytes.
//
// Folding makes the search blind to case and to the width of a character: ASCII and Latin-1
// letters are lowered, full-width ASCII becomes ASCII, half-width katakana becomes the
// full-width katakana (a following half-width voiced mark joins it: ｶﾞ is ガ). Hiragana and
// katakana stay apart, so kana match as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaplor {

// The folded form of a UTF-8 text. Bytes that are not UTF-8 pass through unchanged.
std::string foldFilterText(std::string_view utf8);

// The key of a row: the folded texts joined by a byte no typed text holds, so that no match
// runs from the end of one text into the next.
std::string filterKeyOf(const std::vector<std::string_view>& utf8Texts);

// The typed text made ready for a scan: folded, control characters dropped.
std::string filterNeedleOf(std::string_view typedUtf8);

// True when the key holds the prepared needle; an empty needle matches every key.
bool filterKeyMatches(std::string_view key, std::string_view needle);

// The positions of the keys that hold the typed text, in order.
std::vector<int> filterRows(const std::vector<std::string>& keys, std::string_view typedUtf8);

} // namespace kaplor
