#include "core/array.h"

#include <cstdio>

#include "core/fatal.h"

namespace bv {

String ArrayIndexMessage(const char* type_name, long long index, long long max_index) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Vector<%s>[%lld]\r\nmax_index = %lld", type_name, index, max_index);
  return FromUtf8(buf);
}

void ArrayIndexFatal(const char* type_name, long long index, long long max_index) {
  Fatal(ArrayIndexMessage(type_name, index, max_index));
}

}  // namespace bv
