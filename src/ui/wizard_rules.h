// The rules of the wizard pages that need no window: which template a style value picks,
// what a start-menu name may hold, the texts of the licence and readme pages, the language
// a page starts with, and the scroll rule of the licence page.
#pragma once
#include <cstdint>
#include <vector>

#include "core/string.h"
#include "core/text_forms.h"
#include "payload/master_record.h"

namespace bv {

// The template variant (1 to 4) a page's style value selects: 0 -> 2, 1 -> 1, 3 -> 4,
// anything else -> 3.
int TemplateVariant(uint32_t style);
// "BASE" for variant 1, else "BASE" followed by the variant digit.
String TemplateName(StringView base, uint32_t style);

// Whether Next may take `name` as the start-menu folder: none of / \ " < > | * ? : ;
// except single backslashes between folder names (not at the start, never two in a row).
bool IsValidStartMenuName(StringView name);

// The rich text without its byte-order mark.
std::string RichTextBody(const Bytes& text);
// A plain text as stored: UTF-16LE with its mark, UTF-8 (with or without mark), or else
// the Western code page.
String DecodePlainText(const Bytes& text);
// "<product>", "<description>" and "<os>" replaced, ignoring letter case.
String ReplaceTextPlaceholders(StringView text, StringView product, StringView description, StringView os);
// Line ends of a plain text made CR LF (an edit control breaks lines only there).
String WithCrLf(StringView text);

// The language a page starts with: the entry equal to the user's own language name (its
// native name cut before the first "(" and trailing blanks dropped), else "English", else
// the first.
size_t InitialLanguage(const std::vector<String>& languages, StringView user_language_name);
// The index Next takes from a list selection: none (-1) -> 0, beyond the list -> the last.
size_t ChosenLanguage(int selection, size_t count);

// The link text of the greeting: the first "<a>" of `markup` becomes <a href="address">.
String LinkMarkup(StringView markup, StringView address);

// Whether a text scrolled to `pos` with pages of `page` has reached the end of the range
// `min`..`max` (a text that needs no scrolling is always at its end).
bool ScrolledToEnd(int min, int max, unsigned page, int pos);

}  // namespace bv
