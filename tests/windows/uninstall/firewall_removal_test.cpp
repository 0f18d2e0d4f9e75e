// Firewall exceptions removed through the real firewall objects. Wine offers the objects
// but keeps no exceptions: it answers E_NOTIMPL to a port's removal and S_OK to a
// program's. The removals are asked for one per port and protocol and one per program, and
// each refusal is counted without stopping the rest.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include "install/records/record_context.h"
#include "uninstall/firewall_removal.h"

namespace bv {
namespace {

bool RunningOnWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(FirewallRemoval, EveryRecordedExceptionIsAskedForOnce) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Records().install_folder = u"C:\\BvFirewall";
  const std::vector<std::string> lines = {
      "8765;Acme sharing;3;0",           // TCP and UDP: two removals
      "8766;Acme discovery;2;0",         // UDP only
      "bin\\sync.exe;Acme sync;0;0",     // a program below the installation folder
      "8767;no protocol;0;0",            // nothing to remove
      "damaged line without fields",     // skipped
      "8768;three fields;1",             // skipped
  };
  FirewallRemovalOutcome outcome = RemoveFirewallExceptions(lines);
  EXPECT_EQ(outcome.attempted, 4);
  if (RunningOnWine())
    EXPECT_EQ(outcome.refused, 3) << "the three port removals are refused by Wine; has its firewall changed?";
  else
    EXPECT_LE(outcome.refused, outcome.attempted);

  EXPECT_EQ(RemoveFirewallExceptions({}).attempted, 0);
  EXPECT_EQ(RemoveFirewallExceptions({"x;y"}).attempted, 0);
  CoUninitialize();
}

}  // namespace
}  // namespace bv
