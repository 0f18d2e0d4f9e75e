// String: the engine's 16-bit text (UTF-16 code units with a length).
// Portable code never uses wchar_t for it: wchar_t is 32-bit on Linux.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

using String = std::u16string;
using StringView = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid input is replaced by U+FFFD; never fails.
String FromUtf8(std::string_view utf8);
std::string ToUtf8(StringView text);

// ASCII-only widening and narrowing (bytes above 127 map to U+0080..U+00FF / '?').
String FromAscii(std::string_view text);
std::string ToAscii(StringView text);

// Case handling. Ascii* functions fold A-Z only; Invariant* also folds the Latin-1
// and other simple one-to-one letters the way the invariant locale does.
char16_t AsciiLower(char16_t c);
char16_t AsciiUpper(char16_t c);
char16_t InvariantUpper(char16_t c);
bool EqualsIgnoreAsciiCase(StringView a, StringView b);
bool EqualsIgnoreCaseInvariant(StringView a, StringView b);
bool StartsWithIgnoreAsciiCase(StringView text, StringView prefix);
String ToUpperInvariant(StringView text);

// Replaces every occurrence of `from` (exact match) in `text` by `to`, left to right,
// never rescanning replaced text. Returns the number of replacements.
size_t ReplaceAll(String& text, StringView from, StringView to);

// Decimal formatting and parsing helpers that do not depend on a locale.
String FromInt(int64_t value);
String FromUInt(uint64_t value);

// Orders `items` by a number taken once from each, largest first; items with equal numbers
// keep their order. One routine for every such order of texts (folder depth, length).
void SortByNumberDescending(std::vector<String>& items, size_t (*number)(StringView item));

}  // namespace bv
