// libFuzzer target: the two readers of component data that meet outside input: the font
// name table reader (the builder reads any font it is given) and the firewall text reader
// (the engine reads it from installation data). Neither may read outside its input; a
// firewall text that reads must give back its own lines, and each record line must keep
// four fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/system/firewall_list.h"
#include "install/system/font_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  bv::FontDisplayName(copy.data(), copy.size());

  bv::String text(size / 2, u'\0');
  if (size >= 2) std::memcpy(text.data(), data, text.size() * 2);
  std::vector<bv::FirewallEntry> entries;
  size_t bad = 0;
  if (bv::ParseFirewallList(text, entries, &bad)) {
    for (const bv::FirewallEntry& e : entries) {
      if (text.find(e.line) == bv::String::npos) std::abort();
      std::string record = bv::FirewallRecordLine(e);
      size_t separators = 0;
      for (char c : record) separators += c == ';';
      if (separators != 3) std::abort();
    }
  } else if (bad == 0) {
    std::abort();
  }
  return 0;
}
