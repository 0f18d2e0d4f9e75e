#include "payload/checksum.h"

#include <lzma.h>

#include <algorithm>

namespace bv {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  // liblzma's CRC-32 (the same polynomial and form as zlib's), already in the engine for the
  // xz checks. Fed in pieces so that the length fits any size_t.
  while (size > 0) {
    size_t piece = std::min<size_t>(size, 0x40000000);
    crc = lzma_crc32(data, piece, crc);
    data += piece;
    size -= piece;
  }
  return crc;
}

}  // namespace bv
