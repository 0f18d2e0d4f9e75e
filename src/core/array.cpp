/*
 * Formats the message for a bounds-checked array index that is out of range and hands it to Fatal,
 * which reports it once and ends the process.
 */
#include "core/array.h"


#include "core/fatal.h"
#include "core/text_format.h"

namespace bv {

String ArrayIndexMessage(const char* type_name, long long index, long long max_index) {
  return FromUtf8(Format8("Vector<%s>[%lld]\r\nmax_index = %lld", type_name, index, max_index));
}

void ArrayIndexFatal(const char* type_name, long long index, long long max_index) {
  Fatal(ArrayIndexMessage(type_name, index, max_index));
}

}  // namespace bv
