// The address of a notification request: the author's text with the placeholders filled in.
// Every placeholder value is percent-encoded (UTF-8) as it is inserted, so that a value with
// blanks or non-ASCII letters (the system's description) still gives a valid address; the
// author's own text is left exactly as written.
#pragma once
#include <cstdint>
#include <string>

#include "core/string.h"

namespace bv {

// What the placeholders stand for.
struct NotificationFacts {
  String version;          // %version%: the product version
  uint64_t session = 0;    // %Session%: decimal
  int os_code = 0;         // %OS%
  uint32_t os_major = 0;   // %OSMajor%
  uint32_t os_minor = 0;   // %OSMinor%
  String os_name;          // %OSName%
  String os_description;   // %OSDescription%
  bool os_server = false;  // %OSServer%: 1 or 0
  bool failed = false;     // %Failed%: 1 when the run has failed so far, else 0
};

// `url` with every placeholder replaced. Placeholder names are matched without regard to
// letter case; a percent sign that starts no placeholder stays as it is.
String FillNotificationAddress(StringView url, const NotificationFacts& facts);

// `text` in UTF-8 with every byte outside the unreserved set (letters, digits, "-._~")
// written as "%XX".
std::string PercentEncode(StringView text);

// Whether `url` starts with "http://" or "https://" (any letter case) and names a host.
bool IsHttpAddress(StringView url);

}  // namespace bv
