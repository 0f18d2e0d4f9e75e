/*
 * Converts between UTF-8, 8-bit and the engine's UTF-16 String, folds letter case without a
 * locale, and provides in-place replacement, decimal formatting and a stable descending sort. The
 * equality and prefix tests are built on the one-character folds AsciiLower and InvariantUpper, so
 * their results follow those per-character rules exactly. FromInt hands its magnitude to FromUInt.
 */
#include "core/string.h"

namespace bv {

// Decodes one sequence at a time: the lead byte gives the length and its payload bits, and each
// continuation byte adds six more. Any bad lead byte, a truncated or broken sequence, an overlong
// form, a surrogate or a value above U+10FFFF yields one U+FFFD and resumes at the very next byte,
// so the bytes after a bad lead are read again on their own.
String FromUtf8(std::string_view s) {
  String out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (i + len > n) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest value each length may encode; e.g. C0 80 decodes to 0, below kMin[2], and is
    // rejected as overlong.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string ToUtf8(StringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate followed by a low one is joined into one code point; any other lone
    // surrogate is written as U+FFFD, so every output is valid UTF-8.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

String FromAscii(std::string_view text) {
  String out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

std::string ToAscii(StringView text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] < 128 ? static_cast<char>(text[i]) : '?';
  return out;
}

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Maps a lower-case letter to its upper form in the ranges below and returns any other unit
// unchanged; e.g. U+00E9 gives U+00C9 and U+0430 gives U+0410.
char16_t InvariantUpper(char16_t c) {
  if (c < 0x80) return AsciiUpper(c);
  // Latin-1 supplement: a-grave .. thorn except the division sign.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs of upper (even) and lower (odd), with the two irregular stretches.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  // In these stretches the upper form is odd and the lower even: U+013A gives U+0139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // Greek and Cyrillic basic letters.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  // The Cyrillic letters U+0450..U+045F have their capitals 80 below, at U+0400..U+040F.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

bool EqualsIgnoreAsciiCase(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool EqualsIgnoreCaseInvariant(StringView a, StringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (InvariantUpper(a[i]) != InvariantUpper(b[i])) return false;
  return true;
}

bool StartsWithIgnoreAsciiCase(StringView text, StringView prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

String ToUpperInvariant(StringView text) {
  String out(text);
  for (auto& c : out) c = InvariantUpper(c);
  return out;
}

// Searching resumes after the inserted text, so a `to` that contains `from` cannot loop: "aaa"
// with "a" to "aa" gives "aaaaaa" and returns 3. An empty `from` would match at every position and
// is refused.
size_t ReplaceAll(String& text, StringView from, StringView to) {
  if (from.empty()) return 0;
  size_t count = 0;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != String::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
    ++count;
  }
  return count;
}

String FromInt(int64_t value) {
  // Negates as -(value+1)+1 in unsigned arithmetic so that the smallest int64_t, whose magnitude
  // has no int64_t form, is formatted too.
  if (value < 0) return u"-" + FromUInt(static_cast<uint64_t>(-(value + 1)) + 1);
  return FromUInt(static_cast<uint64_t>(value));
}

String FromUInt(uint64_t value) {
  char16_t buf[24];
  // Digits are written backwards from the end of the buffer; at most 20 digits are needed out of
  // 24 units. Zero still gives "0" because the loop body runs once.
  size_t i = sizeof(buf) / sizeof(buf[0]);
  do {
    buf[--i] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return String(buf + i, buf + sizeof(buf) / sizeof(buf[0]));
}

void SortByNumberDescending(std::vector<String>& items, size_t (*number)(StringView item)) {
  const size_t n = items.size();
  std::vector<size_t> keys(n), order(n), merged(n);
  // Each number is taken once, before sorting, and the positions are sorted instead of the texts.
  for (size_t i = 0; i < n; ++i) {
    keys[i] = number(items[i]);
    order[i] = i;
  }
  // Merge sort of the positions, runs of 1, 2, 4... merged pairwise; on equal numbers the
  // left run's item comes first, which keeps the order of equals.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = lo + width < n ? lo + width : n;
      const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t a = lo, b = mid, out = lo;
      // Takes from the right run only when the left is used up or the right key is strictly
      // larger; e.g. keys 3,5 at width 1 merge to 5,3.
      while (a < mid || b < hi)
        merged[out++] = (b == hi || (a < mid && keys[order[a]] >= keys[order[b]])) ? order[a++] : order[b++];
    }
    // Each pass writes every position of merged, so the swap leaves the complete new order in
    // `order`.
    order.swap(merged);
  }
  std::vector<String> sorted;
  sorted.reserve(n);
  // Texts are moved, not copied, into their sorted places; `items` then holds the result.
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items.swap(sorted);
}

}  // namespace bv
