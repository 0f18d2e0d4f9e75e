// The restore point's description: name and version, cut to what the system keeps.
#include <gtest/gtest.h>

#include "install/system/restore_point.h"

namespace bv {
namespace {

TEST(RestorePoint, DescriptionIsNameAndVersionCutTo255) {
  EXPECT_EQ(RestorePointDescription(u"Acme Notes", u"2.1"), u"Acme Notes 2.1");
  EXPECT_EQ(RestorePointDescription(u"Acme Notes", u""), u"Acme Notes");
  String long_name(250, u'n');
  String cut = RestorePointDescription(long_name, u"10.0.1");
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut, long_name + u" 10.0");
  EXPECT_EQ(RestorePointDescription(String(300, u'x'), u"1").size(), 255u);
}

}  // namespace
}  // namespace bv
