// CRC-32 as zlib defines it (polynomial 0xEDB88320, initial value 0, final complement):
// the checksum of the master record, the archive, every archive block and every file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bv {

// Continues `crc` over `size` bytes; start with 0.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace bv
