// Stand-in until firewall exceptions are added.
#include "install/records/install_log.h"
#include "install/run/settings.h"
#include "install/system/firewall.h"

namespace bv {

void AddFirewallExceptions() {
  if (!Settings().firewall_list.empty()) LogNotPerformed("Firewall exceptions");
}

}  // namespace bv
