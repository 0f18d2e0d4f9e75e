// The proposed installation folder against Wine's real folders: a relative folder lands in
// the program-files folder of the product's bitness, variables are expanded, "<os>" is the
// Windows folder.
#include <gtest/gtest.h>

#include "install/run/settings.h"
#include "install/run/settings_system.h"

namespace bv {
namespace {

TEST(SettingsSystem, ProposedFolderFollowsTheProductsBitness) {
  struct Row {
    uint8_t bitness;
    const char16_t* stored;
    const char* expected;
  } rows[] = {
      {0, u"Acme", "C:\\Program Files (x86)\\Acme"},
      {2, u"Acme", "C:\\Program Files (x86)\\Acme"},
      {1, u"Acme", "C:\\Program Files\\Acme"},
      {0, u"<os>\\Acme", "C:\\windows\\Acme"},
      {0, u"%SystemDrive%\\Acme", "C:\\Acme"},
      {0, u"HKLM\\Software\\Acme\\Path", "HKLM\\Software\\Acme\\Path"},
  };
  for (const Row& r : rows) {
    InstallPathContext context = SystemInstallPathContext(r.bitness);
    context.product_name = u"Acme";
    String path = ResolveDefaultInstallPath(r.stored, context);
    EXPECT_STRCASEEQ(ToUtf8(path).c_str(), r.expected) << ToUtf8(r.stored) << " bitness " << int(r.bitness);
  }
}

}  // namespace
}  // namespace bv
