#include "payload/checksum.h"

#include <zlib.h>

#include <algorithm>

namespace bv {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  // zlib takes a 32-bit length; feed larger ranges in pieces.
  uLong value = crc;
  while (size > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(size, 0x40000000));
    value = crc32(value, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace bv
