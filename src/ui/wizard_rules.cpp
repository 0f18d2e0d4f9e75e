/*
 * Pure helpers used by the wizard pages, with no window calls and no shared state. They map a page
 * style to its template variant and name, check start-menu names, turn licence and readme bytes
 * into text (stripping a UTF-8 mark, decoding UTF-16LE, UTF-8 or code page 1252), fill text
 * placeholders and normalise line breaks, choose the first and final language index, build link
 * markup and tell whether a text view is scrolled to its end.
 */
#include "ui/wizard_rules.h"

#include "core/codepage.h"

namespace bv {

int TemplateVariant(uint32_t style) {
  // Style 0 maps to 2, 1 to 1, 3 to 4 and any other value to 3.
  switch (style) {
    case 0: return 2;
    case 1: return 1;
    case 3: return 4;
    default: return 3;
  }
}

String TemplateName(StringView base, uint32_t style) {
  String name(base);
  int variant = TemplateVariant(style);
  // Variant 1 has no suffix: TemplateName(u"CHOOSEDIRDLG", 0) gives "CHOOSEDIRDLG2" and style 1
  // gives "CHOOSEDIRDLG".
  if (variant != 1) name += static_cast<char16_t>(u'0' + variant);
  return name;
}

bool IsValidStartMenuName(StringView name) {
  // An empty name passes; a leading or doubled backslash fails, while single backslashes between
  // parts are allowed.
  if (!name.empty() && name[0] == u'\\') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c == u'\\') {
      if (i + 1 < name.size() && name[i + 1] == u'\\') return false;
      continue;
    }
    // The literal's terminating zero is also visited; `bad &&` keeps it from matching.
    for (char16_t bad : u"/\"<>|*?:;")
      if (bad && c == bad) return false;
  }
  return true;
}

namespace {
bool HasUtf8Mark(const Bytes& t) { return t.size() >= 3 && t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF; }
bool IsValidUtf8(const Bytes& t, size_t from) {
  size_t i = from;
  while (i < t.size()) {
    uint8_t c = t[i];
    // n is the number of continuation bytes the lead byte announces; 9 marks a byte that cannot
    // start a sequence.
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // Rejects 0xC0 and 0xC1 as two-byte leads and any sequence cut off by the end: C3 A9 passes,
    // while a lone C3 as the last byte fails.
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= t.size() + (n ? 0 : 1)) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((t[i + k] & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

std::string RichTextBody(const Bytes& text) {
  // Only a UTF-8 mark is removed; the rest is passed on byte for byte.
  size_t from = HasUtf8Mark(text) ? 3 : 0;
  return std::string(text.begin() + static_cast<std::ptrdiff_t>(from), text.end());
}

String DecodePlainText(const Bytes& text) {
  // A little-endian UTF-16 mark makes each following byte pair one unit; an odd last byte is
  // dropped.
  if (text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
    String out;
    for (size_t i = 2; i + 1 < text.size(); i += 2) out += static_cast<char16_t>(text[i] | text[i + 1] << 8);
    return out;
  }
  size_t from = HasUtf8Mark(text) ? 3 : 0;
  std::string_view bytes(reinterpret_cast<const char*>(text.data()) + from, text.size() - from);
  // Text with a UTF-8 mark is decoded as UTF-8 without validation; text without one is UTF-8 only
  // when every sequence is valid, otherwise code page 1252.
  if (from || IsValidUtf8(text, 0)) return FromUtf8(bytes);
  return FromCodePage(bytes, 1252);
}

String ReplaceTextPlaceholders(StringView text, StringView product, StringView description, StringView os) {
  const StringView names[] = {u"<product>", u"<description>", u"<os>"};
  const StringView values[] = {product, description, os};
  String out;
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == u'<') {
      for (int k = 0; k < 3 && !replaced; ++k) {
        // Tags match without regard to ASCII case and inserted values are not scanned again:
        // "<Product> 2" with product "<os>" gives "<os> 2".
        if (StartsWithIgnoreAsciiCase(text.substr(i), names[k])) {
          out += values[k];
          i += names[k].size();
          replaced = true;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

String WithCrLf(StringView text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A lone CR, a lone LF and a CRLF each become one CRLF: "a\n\rb" gives "a\r\n\r\nb".
    if (c == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

size_t InitialLanguage(const std::vector<String>& languages, StringView user_language_name) {
  // Everything from the first '(' on is cut, then trailing blanks: "English (United Kingdom)"
  // becomes "English", matched without regard to case.
  String wanted(user_language_name.substr(0, user_language_name.find(u'(')));
  while (!wanted.empty() && (wanted.back() == u' ' || wanted.back() == u'\t')) wanted.pop_back();
  if (!wanted.empty())
    for (size_t i = 0; i < languages.size(); ++i)
      if (EqualsIgnoreCaseInvariant(languages[i], wanted)) return i;
  // The fallback is an exact "English", then index 0.
  for (size_t i = 0; i < languages.size(); ++i)
    if (languages[i] == u"English") return i;
  return 0;
}

size_t ChosenLanguage(int selection, size_t count) {
  if (selection < 0 || count == 0) return 0;
  // Clamps the index: -1 gives 0, and 5 with 3 languages gives 2.
  return static_cast<size_t>(selection) >= count ? count - 1 : static_cast<size_t>(selection);
}

String LinkMarkup(StringView markup, StringView address) {
  String out(markup);
  // Only the first "<a>" becomes a link; without one the markup is returned unchanged.
  size_t at = out.find(u"<a>");
  if (at != String::npos) out.replace(at, 3, u"<a href=\"" + String(address) + u"\">");
  return out;
}

bool ScrolledToEnd(int min, int max, unsigned page, int pos) {
  // No page size, or a range no longer than a page, counts as at the end; otherwise with min 0,
  // max 99 and page 20 the end is reached at pos 80 (80 + 20 >= 100) but not at 79.
  if (page == 0 || max - min + 1 <= static_cast<int>(page)) return true;
  return static_cast<int64_t>(pos) + page >= static_cast<int64_t>(max) + 1;
}

}  // namespace bv
