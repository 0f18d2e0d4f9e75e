/*
 * Writes a double as printf's %.6g and %.1f would, using only integer arithmetic. Split turns the
 * double into an integer mantissa and a power of two. Scale then computes mantissa * 2^exp2 * 10^k
 * exactly with multiword integers, giving the whole quotient and how the remainder compares with
 * one half. RoundHalfEven rounds that quotient. SixDigitText searches for the decimal exponent
 * that gives a six-digit quotient, then lays the digits out in fixed or exponent form.
 * OneDecimalText scales by ten once.
 */
#include "core/decimal_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace bv {
namespace {

// An unsigned integer of any size, least significant 32 bits first.
using Big = std::vector<uint32_t>;

// Removing high zero words keeps Compare's size test valid; zero is the empty vector.
void Trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// w * m + carry stays below 2^64, so the carry always fits in a word.
void MultiplySmall(Big& a, uint32_t m) {
  uint64_t carry = 0;
  for (uint32_t& w : a) {
    uint64_t v = uint64_t(w) * m + carry;
    w = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
  if (carry) a.push_back(static_cast<uint32_t>(carry));
}

// Whole words go in at the low end first, then the remaining bits move across words with a carry;
// zero stays empty.
void ShiftLeft(Big& a, unsigned bits) {
  if (a.empty()) return;
  a.insert(a.begin(), bits / 32, 0u);
  bits %= 32;
  if (!bits) return;
  uint32_t carry = 0;
  for (uint32_t& w : a) {
    uint32_t next = w >> (32 - bits);
    w = (w << bits) | carry;
    carry = next;
  }
  if (carry) a.push_back(carry);
}

int Compare(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Requires a >= b; a negative word borrows by adding 2^32.
void Subtract(Big& a, const Big& b) {  // a >= b
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t v = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
    borrow = v < 0;
    a[i] = static_cast<uint32_t>(v + (borrow << 32));
  }
  Trim(a);
}

// |value| * 10^k as floor and remainder: the quotient, and whether the rest is below,
// exactly at or above one half (-1, 0, 1). The quotient must stay below 2^63.
struct Scaled {
  uint64_t floor;
  int half;
};

// Does restoring division over 64 quotient bits, then compares twice the remainder with the
// divisor. Example: mantissa 3, exp2 -1, k 1 gives 30 / 2, so floor is 15 and half is -1.
Scaled Scale(uint64_t mantissa, int exp2, int k) {
  Big num{static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
  Big den{1};
  Trim(num);
  if (exp2 > 0) ShiftLeft(num, static_cast<unsigned>(exp2));
  if (exp2 < 0) ShiftLeft(den, static_cast<unsigned>(-exp2));
  for (; k > 0; --k) MultiplySmall(num, 10);
  for (; k < 0; ++k) MultiplySmall(den, 10);
  Scaled s{0, -1};
  for (int bit = 63; bit >= 0; --bit) {
    Big d = den;
    ShiftLeft(d, static_cast<unsigned>(bit));
    if (Compare(num, d) >= 0) {
      Subtract(num, d);
      s.floor |= uint64_t(1) << bit;
    }
  }
  ShiftLeft(num, 1);
  s.half = Compare(num, den);
  return s;
}

// Example: floor 12 with half 0 stays 12, floor 13 with half 0 becomes 14, and any floor with half
// 1 goes up.
uint64_t RoundHalfEven(const Scaled& s) {
  return s.floor + ((s.half > 0 || (s.half == 0 && (s.floor & 1))) ? 1 : 0);
}

struct Parts {
  bool negative;
  bool finite;
  bool nan;
  uint64_t mantissa;  // value = mantissa * 2^exp2
  int exp2;
};

// A normal double gets the hidden 2^52 bit and exp2 = biased - 1075 (bias 1023 plus 52 fraction
// bits), so 1.0 is 2^52 * 2^-52; a subnormal keeps exp2 -1074.
Parts Split(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Parts p{(bits >> 63) != 0, true, false, bits & ((uint64_t(1) << 52) - 1), 0};
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) {
    p.finite = false;
    p.nan = p.mantissa != 0;
  } else if (biased == 0) {
    p.exp2 = -1074;
  } else {
    p.mantissa |= uint64_t(1) << 52;
    p.exp2 = biased - 1075;
  }
  return p;
}

// The do-while makes zero give "0" instead of an empty string.
std::string Digits(uint64_t v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + v % 10));
    v /= 10;
  } while (v);
  return s;
}

}  // namespace

std::string SixDigitText(double value) {
  Parts p = Split(value);
  std::string sign = p.negative ? "-" : "";
  if (!p.finite) return sign + (p.nan ? "nan" : "inf");
  if (p.mantissa == 0) return sign + "0";
  // The decimal exponent x of the value: 10^x <= |value| < 10^(x+1). Start from the binary
  // exponent's estimate and correct it.
  int bits = 0;
  for (uint64_t m = p.mantissa; m; m >>= 1) ++bits;
  // 30103/100000 approximates log10(2), and the -1 makes negative estimates round downward.
  // Example 1.0: 53 bits and exp2 -52 give x = 0, and Scale(..., 5) gives 100000.
  int x = static_cast<int>((p.exp2 + bits - 1) * 30103LL / 100000) - ((p.exp2 + bits - 1) < 0 ? 1 : 0);
  Scaled s = Scale(p.mantissa, p.exp2, 5 - x);
  while (s.floor >= 1000000) s = Scale(p.mantissa, p.exp2, 5 - ++x);
  while (s.floor < 100000) s = Scale(p.mantissa, p.exp2, 5 - --x);
  uint64_t digits = RoundHalfEven(s);
  // A quotient such as 999999.5 rounds up to seven digits, so it becomes 100000 and the exponent
  // rises by one.
  if (digits == 1000000) {
    digits = 100000;
    ++x;
  }
  std::string d = Digits(digits);  // six digits: d[0].d[1..5] * 10^x
  std::string out;
  // %g uses exponent form when the exponent is below -4 or at least the precision, six.
  if (x < -4 || x >= 6) {
    out = d.substr(0, 1) + "." + d.substr(1);
    std::string e = Digits(static_cast<uint64_t>(x < 0 ? -x : x));
    // The exponent always has at least two digits, as in e+07 or e-05.
    if (e.size() < 2) e.insert(0, "0");
    size_t end = out.find_last_not_of('0');
    // Trims trailing zeros, and the point as well when nothing is left after it. Example: 1.0
    // gives "1.00000", which becomes "1".
    out.erase(out[end] == '.' ? end : end + 1);
    out += std::string(x < 0 ? "e-" : "e+") + e;
  } else {
    if (x >= 0) {
      out = d.substr(0, static_cast<size_t>(x) + 1) + "." + d.substr(static_cast<size_t>(x) + 1);
    } else {
      // Example: x = -2 with digits 123456 gives "0.0123456".
      out = "0." + std::string(static_cast<size_t>(-x - 1), '0') + d;
    }
    size_t end = out.find_last_not_of('0');
    out.erase(out[end] == '.' ? end : end + 1);
  }
  return sign + out;
}

std::string OneDecimalText(double value) {
  Parts p = Split(value);
  std::string sign = p.negative ? "-" : "";
  if (!p.finite) return sign + (p.nan ? "nan" : "inf");
  // Example: 2.25 scales to exactly 22.5, which ties to even at 22, giving "2.2".
  uint64_t tenths = RoundHalfEven(Scale(p.mantissa, p.exp2, 1));
  return sign + Digits(tenths / 10) + "." + Digits(tenths % 10);
}

}  // namespace bv
