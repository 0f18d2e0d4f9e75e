// printf-style formatting of 16-bit text without wchar_t (which is 32-bit on Linux).
//   %s  const char16_t*   (null prints nothing)   %S  const char* (8-bit, widened byte by byte)
//   %d %i %u %x %X %c %%, with the flags '-' and '0', a width, and the length
//   modifiers l, ll, I64 and h. Anything else is copied as it stands.
#pragma once
#include <cstdarg>
#include <initializer_list>

#include "core/string.h"

namespace bv {

String FormatWide(const char16_t* format, ...);
String FormatWideV(const char16_t* format, va_list args);

// The same conversions for 8-bit text, where %s takes a const char* (null prints nothing)
// and %S is not used.
// The engine formats its 8-bit texts with this instead of the C library's printf, whose
// formatter with its floating-point conversion would be most of the C runtime in it.
std::string Format8(const char* format, ...);
std::string Format8V(const char* format, va_list args);

// Replaces the first "%s" of `format` by `value` (texts from the installation data carry
// at most one placeholder, and are not trusted with more).
String FormatOneString(StringView format, StringView value);

// Fills the placeholders "%s" and "%d" of a text from the installation data in turn, the
// first with values[0], the next with values[1], and so on (a number is passed as its
// decimal text). Inserted values are never scanned again; placeholders beyond the values
// and every other '%' stay as they stand.
String FormatPlaceholders(StringView format, std::initializer_list<StringView> values);

}  // namespace bv
