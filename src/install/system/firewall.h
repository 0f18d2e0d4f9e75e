// Firewall exceptions for the product's programs and ports.
#pragma once

namespace bv {

void AddFirewallExceptions();

}  // namespace bv
