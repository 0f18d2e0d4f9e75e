/*
 * Builds notification addresses: text is percent-encoded as UTF-8 bytes, case-insensitive %name%
 * placeholders are filled with encoded values in one left-to-right pass, and an address is checked
 * for an http or https scheme with a host.
 */
#include "net/notification_address.h"

namespace bv {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Case-insensitive ASCII comparison of `text` at `at` with `name`.
bool NameAt(StringView text, size_t at, StringView name) {
  if (text.size() - at < name.size()) return false;
  return EqualsIgnoreAsciiCase(text.substr(at, name.size()), name);
}

}  // namespace

std::string PercentEncode(StringView text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ToUtf8(text)) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High then low nibble in uppercase: a space (0x20) becomes "%20", and "é" (UTF-8 C3 A9)
      // becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

String FillNotificationAddress(StringView url, const NotificationFacts& f) {
  const struct {
    const char16_t* name;
    String value;
  } placeholders[] = {
      {u"%version%", f.version},
      {u"%Session%", FromUInt(f.session)},
      {u"%OS%", FromInt(f.os_code)},
      {u"%OSMajor%", FromUInt(f.os_major)},
      {u"%OSMinor%", FromUInt(f.os_minor)},
      {u"%OSName%", f.os_name},
      {u"%OSDescription%", f.os_description},
      {u"%OSServer%", f.os_server ? u"1" : u"0"},
      {u"%Failed%", f.failed ? u"1" : u"0"},
  };
  // One pass from the left: an inserted value is never searched again.
  String out;
  size_t i = 0;
  while (i < url.size()) {
    bool replaced = false;
    // Every name ends with '%', so "%OS%" cannot match the start of "%OSMajor%" and the table
    // order does not matter; with version "1.2 beta", "v=%VERSION%" gives "v=1.2%20beta".
    if (url[i] == u'%') {
      for (const auto& p : placeholders) {
        StringView name = p.name;
        if (NameAt(url, i, name)) {
          out += FromAscii(PercentEncode(p.value));
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += url[i++];
  }
  return out;
}

bool IsHttpAddress(StringView url) {
  for (StringView scheme : {StringView(u"http://"), StringView(u"https://")}) {
    if (StartsWithIgnoreAsciiCase(url, scheme)) {
      StringView rest = url.substr(scheme.size());
      return !rest.empty() && rest[0] != u'/' && rest[0] != u':' && rest[0] != u'?' && rest[0] != u'#';
    }
  }
  return false;
}

}  // namespace bv
