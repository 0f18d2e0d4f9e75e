// The registry hives of a Wine prefix (system.reg, user.reg) as keys and values.
//
// Wine keeps each hive as text:
//   WINE REGISTRY Version 2
//   ;; All keys relative to REGISTRY\\Machine
//   #arch=win64
//
//   [Software\\Acme\\Notes] 1797128183      key path (backslashes doubled), write time
//   #time=1dd8aa7f3414f24                  write time again, finer; #class="..", #link
//   @="default value"                      REG_SZ
//   "Name"=str(2):"%SystemRoot%"           other string types: str(<type in hex>)
//   "Count"=dword:0000002a                 REG_DWORD
//   "Data"=hex:01,02,\                     REG_BINARY; a line ending in a backslash
//     03                                   goes on in the next one
//   "Big"=hex(b):2a,00,00,00,00,00,00,00   any other type: hex(<type in hex>)
// Strings escape \\ \" \n \r \t \a \b \e \f \v, control characters in octal (\0, \033)
// and every character above 127 as \x followed by up to four hexadecimal digits.
//
// The write times are not kept: a key whose sub-key came and went has a new time and the
// same content.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace bv {

constexpr uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegLink = 6, kRegMultiSz = 7,
                   kRegQword = 11;

struct RegValue {
  std::string name;   // UTF-8; empty for the default value
  uint32_t type = 0;
  std::string data;   // the bytes as the registry holds them (texts: UTF-16LE with their null)
  bool operator==(const RegValue& o) const { return type == o.type && data == o.data; }
  bool operator!=(const RegValue& o) const { return !(*this == o); }
};

struct RegKey {
  std::string path;  // UTF-8, as written (the letter case of its creation)
  bool link = false; // a symbolic link key (#link)
  std::map<std::string, RegValue> values;  // by upper-case name
};

// Keys by upper-case path (the registry compares names without regard to case).
using RegHive = std::map<std::string, RegKey>;

// Parses a hive file's text. Every key path gets `root` + "\\" in front. False, with the
// line number and what was wrong in `error`, when a line is not of the forms above: a
// snapshot that misread the registry would report what did not happen.
bool ParseWineRegistry(std::string_view text, const std::string& root, RegHive& hive, std::string& error);

// Decodes one quoted string body (between its quotes, escapes included) to UTF-16 code
// units; `end` receives the offset of the closing quote. False when there is none.
bool ParseWineRegString(std::string_view text, size_t start, std::u16string& out, size_t& end);

// Upper case for the comparison of key paths and value names (ASCII and Latin-1 letters).
std::string RegUpper(std::string_view utf8);

// A value's data for a reader: texts as text, numbers in decimal and hexadecimal, other
// data as hexadecimal bytes (at most `limit` of them).
std::string DescribeRegData(const RegValue& value, size_t limit = 64);
// "REG_SZ", "REG_DWORD", ..., or "type N".
std::string RegTypeName(uint32_t type);

}  // namespace bv
