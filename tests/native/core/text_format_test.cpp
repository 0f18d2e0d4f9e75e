// Filling the placeholders of texts from the installation data.
#include <gtest/gtest.h>

#include "core/text_format.h"

namespace bv {
namespace {

struct PlaceholderCase {
  const char16_t* format;
  std::initializer_list<StringView> values;
  const char16_t* expected;
};

TEST(FormatPlaceholders, FillsEachPlaceholderInTurn) {
  const PlaceholderCase cases[] = {
      // Two sizes: each lands in its own place (not the first in both).
      {u"need %s free %s", {u"1.5 GB", u"200 MB"}, u"need 1.5 GB free 200 MB"},
      {u"%d of %s", {u"3", u"C:\\"}, u"3 of C:\\"},
      // A value that itself holds a placeholder is not filled again.
      {u"[%s] [%s]", {u"%s", u"b"}, u"[%s] [b]"},
      // More placeholders than values: the rest stay; more values than placeholders: ignored.
      {u"%s and %s", {u"one"}, u"one and %s"},
      {u"only %s", {u"a", u"b"}, u"only a"},
      // Other conversions and a lone '%' are copied as they stand.
      {u"100% %x %%s %", {u"v"}, u"100% %x %v %"},
      {u"", {u"v"}, u""},
  };
  for (const PlaceholderCase& c : cases)
    EXPECT_EQ(ToUtf8(FormatPlaceholders(c.format, c.values)), ToUtf8(c.expected)) << ToUtf8(c.format);
}

}  // namespace
}  // namespace bv
