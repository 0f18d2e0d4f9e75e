// The body of an HTML form post (application/x-www-form-urlencoded): name=value pairs
// joined by "&", each part percent-encoded in UTF-8.
#pragma once
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

struct FormField {
  std::string name;
  std::string value;  // UTF-8
};

std::string EncodeFormBody(const std::vector<FormField>& fields);

}  // namespace bv
