/*
 * Turns a UTF-8 string into a quoted JSON literal, escaping quotes, backslashes and control
 * characters; all other bytes pass through, so multibyte UTF-8 stays as it is.
 */
#include "builder/json_text.h"

#include <cstdio>

namespace bv {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace bv
