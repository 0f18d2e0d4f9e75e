// String conversions, the bounds-checked Array and the Session generator.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/array.h"
#include "core/fatal.h"
#include "core/random.h"

namespace bv {
namespace {

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
  const String text = u"a\u00e9\u6587\U0001F600z";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(FromUtf8("\xff" "a\xc3"), u"\uFFFDa\uFFFD");
  EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(ToUtf8(String(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(CaseRules, AsciiAndInvariant) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase(u"SiLeNt", u"silent"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase(u"\u00c9", u"\u00e9"));
  EXPECT_TRUE(EqualsIgnoreCaseInvariant(u"\u00c9T\u00c9", u"\u00e9t\u00e9"));
  EXPECT_EQ(ToUpperInvariant(u"stra\u00dfe \u0436"), u"STRA\u00dfE \u0416");
}

TEST(ReplaceAllTest, LeftToRightWithoutRescanning) {
  String s = u"<p><p>";
  EXPECT_EQ(ReplaceAll(s, u"<p>", u"<p><p>"), 2u);
  EXPECT_EQ(s, u"<p><p><p><p>");
}

// Largest number first, equals in their order: the order the standard library's stable
// sort gives, on hand-picked cases (empty, one, all equal, already ordered, reversed,
// runs that do not fill a power of two) and on generated lists of every length to 70.
TEST(SortByNumberDescendingTest, IsTheStableOrderLargestFirst) {
  auto length = [](StringView s) { return s.size(); };
  auto depth = [](StringView s) { return static_cast<size_t>(std::count(s.begin(), s.end(), u'\\')); };
  auto reference = [](std::vector<String> items, size_t (*number)(StringView)) {
    std::stable_sort(items.begin(), items.end(),
                     [number](const String& a, const String& b) { return number(a) > number(b); });
    return items;
  };
  const std::vector<std::vector<String>> cases = {
      {},
      {u"a"},
      {u"ab", u"cd", u"ef", u"gh"},
      {u"aaa", u"bb", u"c", u""},
      {u"", u"c", u"bb", u"aaa"},
      {u"x", u"yy", u"z", u"ww", u"v", u"uuu", u"t"},
      {u"C:\\a\\b", u"C:\\a", u"C:\\c\\d", u"C:\\a\\b\\c", u"C:\\e"},
  };
  for (const auto& items : cases) {
    for (auto number : {+length, +depth}) {
      std::vector<String> sorted = items;
      SortByNumberDescending(sorted, number);
      EXPECT_EQ(sorted, reference(items, number));
    }
  }
  for (size_t n = 0; n <= 70; ++n) {
    std::vector<String> items;
    for (size_t i = 0; i < n; ++i) items.push_back(String((i * 7) % 5, u'a') + FromUInt(i));  // many equal lengths
    std::vector<String> sorted = items;
    SortByNumberDescending(sorted, length);
    EXPECT_EQ(sorted, reference(items, length)) << n;
  }
}


TEST(ArrayBounds, OutsideIsFatalWithTheDocumentedMessage) {
  EXPECT_EQ(ToUtf8(ArrayIndexMessage("int", 5, 2)), "Vector<int>[5]\r\nmax_index = 2");
  Array<int> a{1, 2, 3};
  EXPECT_EQ(a[2], 3);
  // Forked so that the process-wide once-only fatal mark of this process stays clear.
  EXPECT_EXIT(
      {
        SetFatalHandler([](const String& m) {
          fprintf(stderr, "%s", ToUtf8(m).c_str());
          TerminateNow(1);
        });
        (void)a[3];
      },
      ::testing::ExitedWithCode(1), "Vector<int>\\[3\\]\r\nmax_index = 2");
  EXPECT_EXIT(
      {
        SetFatalHandler([](const String& m) {
          fprintf(stderr, "%s", ToUtf8(m).c_str());
          TerminateNow(1);
        });
        (void)a[-1];
      },
      ::testing::ExitedWithCode(1), "Vector<int>\\[-1\\]");
}

TEST(FatalHandling, SecondFatalWhileReportingAndNoHandlerExitMinusOne) {
  EXPECT_EXIT(Fatal(u"before any handler"), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        SetFatalHandler([](const String&) { Fatal(u"again"); });
        Fatal(u"first");
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(Session, XorShift64StarMatchesItsDefinition) {
  XorShift64Star zero(0);
  // Zero state is replaced by the fixed constant before the first step.
  uint64_t x = XorShift64Star::kZeroStateReplacement;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  EXPECT_EQ(zero.Next(), x * 0x2545F4914F6CDD1DULL);
  XorShift64Star a(0), b(0);
  uint64_t s = DrawSession(a, 1000);
  EXPECT_EQ(s >> 63, 0u);
  b.Advance(1000);
  EXPECT_EQ(s, b.Next() & 0x7FFFFFFFFFFFFFFFULL);
}

}  // namespace
}  // namespace bv
