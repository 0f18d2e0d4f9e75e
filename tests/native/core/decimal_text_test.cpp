// The engine's own number formatting against the C library's printf, which it replaces.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/decimal_text.h"
#include "core/text_format.h"

namespace bv {
namespace {

// The reference output is the C library's snprintf of one double into a 512-byte buffer. The same
// helper with %.17g prints the exact value in each failure message.
std::string Printf(const char* format, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Reinterprets 64 raw bits as a double through memcpy, the well-defined way to do this in C++.
// This lets the loop below build any exponent and mantissa directly.
double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(DecimalText, SixDigitsAsPrintfWritesThem) {
  // Values such as 999999.5, 9999995 and 1234565 sit exactly halfway at the sixth significant
  // digit, where a carry can also push the result into exponent form. Zeros, DBL_MIN, DBL_TRUE_MIN
  // and DBL_MAX cover the ends of the range.
  const double edge[] = {0.0, -0.0, 1, -1, 32, 0.75, 10.5, 12.25, 0.1, 1e-4, 9.99999e-5, 0.0001234565,
                         999999.5, 999998.5, 9999995, 123456, 1234565, 1234575, 1e6, 1e-5, 100000, 1e15,
                         1e300, 1e-300, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 2.5e-310, 0.5, 2.5, 3.5, 1.0000005,
                         8.5, 65536, 4294967296.0, 1.2345650000000001, 0.000123456};
  for (double v : edge) {
    EXPECT_EQ(SixDigitText(v), Printf("%.6g", v)) << Printf("%.17g", v);
    EXPECT_EQ(SixDigitText(-v), Printf("%.6g", -v)) << Printf("%.17g", v);
  }
  EXPECT_EQ(SixDigitText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(SixDigitText(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(SixDigitText(std::numeric_limits<double>::quiet_NaN()), "nan");
  // Every binary exponent, random mantissas; and values with few digits, where exact ties
  // at the sixth digit happen.
  std::mt19937_64 random(7);
  for (int i = 0; i < 40000; ++i) {
    // Clearing the 11 exponent bits and then OR-ing in random() % 0x7FF gives exponents 0 to
    // 0x7FE. Zero and subnormals occur, but infinity and NaN (exponent 0x7FF) never do; sign and
    // mantissa stay random.
    uint64_t bits = random() & ~(uint64_t(0x7FF) << 52);
    bits |= uint64_t(random() % 0x7FF) << 52;
    double v = FromBits(bits);
    ASSERT_EQ(SixDigitText(v), Printf("%.6g", v)) << Printf("%.17g", v);
  }
  for (int i = 0; i < 40000; ++i) {
    // An integer below 10^8 divided by 2^0 to 2^39 is exact and has few digits, so exact ties
    // happen. For example, drawing 1234565 with divisor 1 must choose between 1.23456e+06 and
    // 1.23457e+06.
    double v = static_cast<double>(random() % 100000000) / std::pow(2.0, static_cast<int>(random() % 40));
    ASSERT_EQ(SixDigitText(v), Printf("%.6g", v)) << Printf("%.17g", v);
  }
}

TEST(DecimalText, OneDecimalAsPrintfWritesIt) {
  std::mt19937_64 random(11);
  // Sizes in GB and MB as the disk space line shows them: exact ties included.
  for (uint64_t bytes : {0ull, 1ull << 20, (1ull << 30) + (1ull << 28) + (1ull << 27), 3ull << 29, 5ull << 28,
                         (1ull << 40) - 1, (1ull << 53) + 1, ~0ull}) {
    for (double unit : {double(1ull << 20), double(1ull << 30)}) {
      // For example, 5 << 28 bytes over a unit of 2^30 is exactly 1.25 GB, a tie at the first
      // decimal.
      double v = bytes / unit;
      EXPECT_EQ(OneDecimalText(v), Printf("%.1f", v)) << bytes;
    }
  }
  for (int i = 0; i < 40000; ++i) {
    uint64_t bytes = random() >> (random() % 40 + 10);
    double v = bytes / double(1ull << (i % 2 ? 30 : 20));
    ASSERT_EQ(OneDecimalText(v), Printf("%.1f", v)) << bytes;
  }
  // Exact halves go to the even digit, as printf gives them: 0.25 to 0.2, 0.75 to 0.8 and -1.25 to
  // -1.2.
  EXPECT_EQ(OneDecimalText(0.25), "0.2");
  EXPECT_EQ(OneDecimalText(0.75), "0.8");
  EXPECT_EQ(OneDecimalText(-1.25), "-1.2");
}

TEST(DecimalText, EightBitFormatAsPrintfWritesIt) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d:%02d", 2024, 5, 1, 0, 7, 59);
  EXPECT_EQ(Format8("%d/%02d/%02d %02d:%02d:%02d", 2024, 5, 1, 0, 7, 59), buf);
  // Covers the l and ll length modifiers up to the unsigned 64-bit maximum, a negative 64-bit
  // value, a byte above 0x7F passed through %s as it stands, and %% as a literal percent sign.
  std::snprintf(buf, sizeof buf, "0x%08X|%d|%s|%u.%u|%lu|0x%08lX|%llu KB|%lld|100%%", 0xBEEFu, -5, "caf\xE9", 6u, 1u,
                4000000000ul, 0x80070005ul, 18446744073709551615ull, -9000000000ll);
  EXPECT_EQ(Format8("0x%08X|%d|%s|%u.%u|%lu|0x%08lX|%llu KB|%lld|100%%", 0xBEEFu, -5, "caf\xE9", 6u, 1u,
                    4000000000ul, 0x80070005ul, 18446744073709551615ull, -9000000000ll),
            buf);
  EXPECT_EQ(Format8("Associated %s with %s (verb=%s)\r\n", ".txt", "txtfile", "open"),
            "Associated .txt with txtfile (verb=open)\r\n");
}

}  // namespace
}  // namespace bv
