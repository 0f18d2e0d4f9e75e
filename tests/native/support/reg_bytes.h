// Registry data as Wine's registry files hold it, for the tests of `verify`'s reader.
#pragma once
#include <string>

namespace bvtest {

// A string value's data: UTF-16LE with its terminating zero.
inline std::string RegSzBytes(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out + std::string(2, '\0');
}

}  // namespace bvtest
