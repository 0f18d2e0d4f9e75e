// JSON output of the builder's reports (inspect --json, verify --json).
#pragma once
#include <string>

namespace bv {

// `s` (UTF-8) as a JSON string literal, quotes included.
std::string JsonString(const std::string& s);

}  // namespace bv
