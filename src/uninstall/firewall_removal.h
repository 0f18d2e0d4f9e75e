// Removal of the firewall exceptions that the installation added and recorded ([Firewall]
// lines of the uninstall data: "port or program;name;protocols;stays").
#pragma once
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

// One recorded line read back: false when it does not have four fields.
struct FirewallRemoval {
  bool is_port = false;
  uint16_t port = 0;
  bool tcp = false, udp = false;
  String program;  // field 1 decoded from the 8-bit path form, variables not expanded
};
bool ReadFirewallRecordLine(const std::string& line, FirewallRemoval& out);

// Removes the exceptions of `lines`: a port for the protocols its line names, a program as
// the absolute path it was added with. Lines without four fields are skipped. A removal
// the firewall refuses (or a firewall that cannot be reached) is counted, not reported:
// the exception may already be gone, and the rest of the uninstallation goes on.
struct FirewallRemovalOutcome {
  int attempted = 0;  // removals asked of the firewall (a port with both protocols: two)
  int refused = 0;    // of those, refused; all of them when the firewall cannot be reached
};
FirewallRemovalOutcome RemoveFirewallExceptions(const std::vector<std::string>& lines);

}  // namespace bv
