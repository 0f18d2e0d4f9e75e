// Firewall exceptions for the product's programs and ports, added after the file
// associations and recorded for the uninstaller.
#pragma once

namespace bv {

// Adds the exceptions of the settings' firewall text (a text without four fields on every
// line is corrupt installation data, 90). Every outcome is logged; none stops the run.
void AddFirewallExceptions();

}  // namespace bv
