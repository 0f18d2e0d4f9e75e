// Blowfish (16 rounds, 64-bit blocks) for the Blowfish scrambling of the installation data.
// Blocks are two 32-bit halves; callers that work on bytes take each half big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bv {

// The standard initial tables (hexadecimal digits of pi), in blowfish_constants.cpp.
extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

class Blowfish {
 public:
  // Runs the standard key schedule; `key_length` is 1..56 bytes (the installation data
  // uses 8). A zero-length key leaves the initial tables in place.
  Blowfish(const uint8_t* key, size_t key_length);

  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // ECB over whole 8-byte blocks, each block as two big-endian halves. `size` must be a
  // multiple of 8; a remainder is left as it is.
  void EncryptEcb(uint8_t* data, size_t size) const;
  void DecryptEcb(uint8_t* data, size_t size) const;

 private:
  uint32_t F(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
  }
  uint32_t p_[18];
  uint32_t s_[4][256];
};

}  // namespace bv
