// The firewall text of the installation data: one exception a line, four fields separated
// by ";":
//
//   <port number or program path>;<name>;<protocols>;<stays>
//
// Field 1 is a port when it is a decimal number (up to 65535), otherwise a program path
// (variables allowed; relative to the installation folder). Field 2 is the exception's
// name, empty for the product's name. Field 3 is a number: for ports, bit 0 opens TCP and
// bit 1 UDP. Field 4 holding a "1" keeps the exception when the product is uninstalled.
// Lines end at CR, LF, CR LF or LF CR; empty lines carry no exception.
//
// The same reader checks the text in the builder and in the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

constexpr uint32_t kFirewallTcp = 0x1;
constexpr uint32_t kFirewallUdp = 0x2;

struct FirewallEntry {
  bool is_port = false;
  uint16_t port = 0;       // when is_port
  String program;          // field 1 as written, when not a port
  String name;             // may be empty
  uint32_t protocols = 0;  // field 3
  bool stays = false;      // field 4 holds "1"
  String line;             // the line as read, without its line end
};

// Splits `text` into its entries. False when a line does not have exactly four fields;
// `bad_line` (1-based, counting every line end) then names it and `entries` holds the
// lines before it.
bool ParseFirewallList(StringView text, std::vector<FirewallEntry>& entries, size_t* bad_line = nullptr);

// Field 1 read as a port number: only decimal digits, 1 to 5 of them, at most 65535.
bool FirewallPortField(StringView field, uint16_t& port);

// The line the uninstaller reads back for an entry: field 1 in the 8-bit path form, the
// name in UTF-8, the other fields as they stand.
std::string FirewallRecordLine(const FirewallEntry& entry);

}  // namespace bv
