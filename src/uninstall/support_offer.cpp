/*
 * Finds the address in a support-offer text. A match is the first position where a scheme word
 * starts; it runs to a blank, quote or angle bracket and then drops trailing punctuation. The
 * empty text means no offer.
 */
#include "uninstall/support_offer.h"

namespace bv {
namespace {

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsSchemeChar(char16_t c) {
  return IsLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}
bool EndsAddress(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

// Length of the scheme part ("https:" -> 6) when an address starts at `at`, else 0.
size_t AddressStart(StringView text, size_t at) {
  // An address must begin a word: a scheme character, colon or slash just before it rules the
  // position out.
  if (at > 0 && (IsSchemeChar(text[at - 1]) || text[at - 1] == u':' || text[at - 1] == u'/')) return 0;
  if (!IsLetter(text[at])) return 0;
  size_t i = at + 1;
  while (i < text.size() && IsSchemeChar(text[i])) ++i;
  if (i >= text.size() || text[i] != u':') return 0;
  size_t scheme = i - at;
  StringView rest = text.substr(i + 1);
  bool mailto = scheme == 6 && EqualsIgnoreAsciiCase(text.substr(at, 6), u"mailto");
  // One letter before the colon is a drive ("C:\..."), never an address.
  if (scheme < 2) return 0;
  if (mailto) return rest.empty() || EndsAddress(rest[0]) ? 0 : scheme + 1;
  return rest.size() > 2 && rest.substr(0, 2) == u"//" && !EndsAddress(rest[2]) ? scheme + 1 : 0;
}

}  // namespace

String SupportOfferAddress(StringView text) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (AddressStart(text, at) == 0) continue;
    size_t end = at;
    while (end < text.size() && !EndsAddress(text[end])) ++end;
    // Trims the sentence marks after an address: a trailing ")." is dropped in full.
    while (end > at) {
      char16_t last = text[end - 1];
      if (last != u'.' && last != u',' && last != u';' && last != u'!' && last != u'?' && last != u')') break;
      --end;
    }
    return String(text.substr(at, end - at));
  }
  return {};
}

}  // namespace bv
