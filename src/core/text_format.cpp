/*
 * Implements a printf-like formatter over char16_t text that walks the format once, reading flags,
 * width and length, then one argument per conversion from the va_list. Format8V reuses it for
 * 8-bit text by rewriting the format so that %s takes byte strings, then narrows the result back.
 * Format8 and FormatWide are the variadic front ends. FormatOneString and FormatPlaceholders take
 * no va_list and fill placeholders with ready-made texts.
 */
#include "core/text_format.h"

#include <cstdint>

namespace bv {

String FormatWideV(const char16_t* format, va_list args) {
  String out;
  if (!format) return out;
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    // `start` keeps the '%' so an unknown conversion can be copied back verbatim.
    const char16_t* start = p++;
    bool left = false, zero = false;
    for (;; ++p) {
      if (*p == u'-') left = true;
      else if (*p == u'0') zero = true;
      else break;
    }
    size_t width = 0;
    while (*p >= u'0' && *p <= u'9') width = width * 10 + static_cast<size_t>(*p++ - u'0');
    // Counts 'l's to pick the argument's type: none reads int, one reads long, two or I64 read
    // long long; 'h' is skipped and the value is read as int.
    int longs = 0;
    for (;;) {
      if (*p == u'l') {
        ++longs;
        ++p;
      } else if (*p == u'h') {
        ++p;
      } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        longs = 2;
        p += 3;
      } else {
        break;
      }
    }
    String field;
    bool numeric = true;
    switch (*p) {
      case u'%': out.push_back(u'%'); continue;
      case u'd':
      case u'i': {
        int64_t v = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
        field = FromInt(v);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        uint64_t v = longs >= 2 ? va_arg(args, unsigned long long)
                     : longs == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
        if (*p == u'u') {
          field = FromUInt(v);
        } else {
          // Hex digits are put in front one at a time, lowest nibble first; zero still gives "0".
          const char* digits = *p == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
          do {
            field.insert(field.begin(), static_cast<char16_t>(digits[v & 15]));
            v >>= 4;
          } while (v);
        }
        break;
      }
      case u'c': field.push_back(static_cast<char16_t>(va_arg(args, int))); numeric = false; break;
      case u's': {
        const char16_t* s = va_arg(args, const char16_t*);
        if (s) field = s;
        numeric = false;
        break;
      }
      case u'S': {
        const char* s = va_arg(args, const char*);
        if (s)
          for (; *s; ++s) field.push_back(static_cast<unsigned char>(*s));
        numeric = false;
        break;
      }
      default:
        // Not a conversion we know: copy it as it stands.
        out.append(start, static_cast<size_t>(p - start) + (*p ? 1 : 0));
        // A '%' at the very end of the format is copied and ends the output, since the loop's ++p
        // must not step past the terminator.
        if (!*p) return out;
        continue;
    }
    // '-' wins over '0'; zero padding goes after a leading minus and applies only to numbers: %05d
    // of -42 gives "-0042", while %05s pads with spaces.
    if (field.size() < width) {
      size_t pad = width - field.size();
      if (left) {
        field.append(pad, u' ');
      } else if (zero && numeric) {
        size_t at = (!field.empty() && field[0] == u'-') ? 1 : 0;
        field.insert(at, pad, u'0');
      } else {
        field.insert(0, pad, u' ');
      }
    }
    out += field;
  }
  return out;
}

std::string Format8V(const char* format, va_list args) {
  // The wide formatter with %s read as 8-bit text: every character of the result is then a
  // byte of the format, of an argument or a digit, and narrows back unchanged.
  String wide;
  if (!format) return {};
  for (const char* p = format; *p; ++p) {
    wide.push_back(static_cast<unsigned char>(*p));
    if (*p != '%') continue;
    // Flag, width and length characters are copied so that only the conversion letter changes; a
    // second '%' is consumed here so it is not read as the start of a new conversion.
    while (p[1] && (p[1] == '-' || p[1] == '0' || (p[1] >= '1' && p[1] <= '9') || p[1] == 'l' || p[1] == 'h' ||
                    p[1] == 'I' || p[1] == '6' || p[1] == '4'))
      wide.push_back(static_cast<unsigned char>(*++p));
    if (p[1] == 's') {
      wide.push_back(u'S');
      ++p;
    } else if (p[1] == '%') {
      wide.push_back(u'%');
      ++p;
    }
  }
  String text = FormatWideV(wide.c_str(), args);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i]);
  return out;
}

std::string Format8(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = Format8V(format, args);
  va_end(args);
  return s;
}

String FormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  String s = FormatWideV(format, args);
  va_end(args);
  return s;
}

String FormatOneString(StringView format, StringView value) {
  String out(format);
  // Only the first "%s" is replaced; a format with none is returned unchanged.
  size_t at = out.find(u"%s");
  if (at != String::npos) out.replace(at, 2, value);
  return out;
}

String FormatPlaceholders(StringView format, std::initializer_list<StringView> values) {
  String out;
  out.reserve(format.size());
  const StringView* next = values.begin();
  // Example: "%s has %d files" with the values "C:" and "3" gives "C: has 3 files"; a trailing '%'
  // stays as written.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u's' || format[i + 1] == u'd') &&
        next != values.end()) {
      out += *next++;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace bv
