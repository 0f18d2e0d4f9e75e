// The [Firewall] lines of the uninstall data read back for removal.
#include <gtest/gtest.h>

#include "uninstall/firewall_removal.h"

namespace bv {
namespace {

// Exactly four semicolon fields are accepted. A first field that reads as a port is a port, and
// the third field picks TCP (1), UDP (2), both (3) or neither (0). Anything else, 70000 included,
// is a program path kept as written. Three or five fields, an empty first field or an empty line
// are refused.
TEST(FirewallRecordLines, PortsProgramsAndDamagedLines) {
  const struct {
    const char* line;
    bool ok, is_port;
    int port;
    bool tcp, udp;
    const char16_t* program;
  } rows[] = {
      {"8765;Acme sharing;1;0", true, true, 8765, true, false, u""},
      {"8766;Acme discovery;2;0", true, true, 8766, false, true, u""},
      {"8767;;3;0", true, true, 8767, true, true, u""},
      {"8768;none;0;0", true, true, 8768, false, false, u""},
      {"%InstallDir%\\notes.exe;Acme Notes sync;0;0", true, false, 0, false, false, u"%InstallDir%\\notes.exe"},
      {"bin\\sync.exe;;1;0", true, false, 0, false, false, u"bin\\sync.exe"},
      {"70000;too big;1;0", true, false, 0, false, false, u"70000"},  // not a port: a program name
      {"8765;three fields;1", false, false, 0, false, false, u""},
      {"8765;five;1;0;x", false, false, 0, false, false, u""},
      {";empty first;1;0", false, false, 0, false, false, u""},
      {"", false, false, 0, false, false, u""},
  };
  for (const auto& row : rows) {
    FirewallRemoval r;
    ASSERT_EQ(ReadFirewallRecordLine(row.line, r), row.ok) << row.line;
    // A refused line leaves nothing to compare, so only accepted rows check the fields.
    if (!row.ok) continue;
    EXPECT_EQ(r.is_port, row.is_port) << row.line;
    EXPECT_EQ(r.port, row.port) << row.line;
    EXPECT_EQ(r.tcp, row.tcp) << row.line;
    EXPECT_EQ(r.udp, row.udp) << row.line;
    EXPECT_EQ(r.program, String(row.program)) << row.line;
  }
}

}  // namespace
}  // namespace bv
