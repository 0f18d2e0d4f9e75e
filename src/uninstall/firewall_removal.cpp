/*
 * Reads one recorded firewall line back: the line is split at every ';', exactly four fields are
 * required, and the first field, decoded from its stored path form, is either a port or a program
 * path.
 */
#include "uninstall/firewall_removal.h"

#include "core/text_forms.h"
#include "install/system/firewall_list.h"

namespace bv {

bool ReadFirewallRecordLine(const std::string& line, FirewallRemoval& out) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(';', start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Exactly four fields with a non-empty first one; for example, "a;b;c" has three fields and is
  // rejected.
  if (fields.size() != 4 || fields[0].empty()) return false;
  out = FirewallRemoval();
  String first = DecodePath(fields[0]);
  if (FirewallPortField(first, out.port)) {
    out.is_port = true;
    uint32_t protocols = 0;
    // Only the third field's leading digits count, and reading stops at the first non-digit or
    // once the value exceeds 0xFFFF.
    for (char c : fields[2]) {
      if (c < '0' || c > '9') break;
      protocols = protocols * 10 + static_cast<uint32_t>(c - '0');
      if (protocols > 0xFFFF) break;
    }
    out.tcp = (protocols & kFirewallTcp) != 0;
    out.udp = (protocols & kFirewallUdp) != 0;
  } else {
    out.program = first;
  }
  return true;
}

}  // namespace bv
