/*
 * Implements the 16-round Blowfish cipher on blocks held as two 32-bit halves. The constructor
 * copies the initial P and S tables and mixes the key into them; after that the tables stay fixed,
 * so the block methods are const. EncryptBlock and DecryptBlock run the rounds, and the ECB
 * routines move each 8-byte block through them as big-endian halves.
 */
#include "payload/blowfish.h"

#include <cstring>

namespace bv {
namespace {

uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

Blowfish::Blowfish(const uint8_t* key, size_t key_length) {
  std::memcpy(p_, kBlowfishInitialP, sizeof(p_));
  std::memcpy(s_, kBlowfishInitialS, sizeof(s_));
  // The modulo below needs a nonzero length, so an empty key keeps the initial tables.
  if (key_length == 0) return;
  size_t k = 0;
  for (uint32_t& p : p_) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      // Key bytes wrap around: with an 8-byte key, p_[0] takes bytes 0..3, p_[1] takes bytes 4..7,
      // and p_[2] takes bytes 0..3 again.
      word = (word << 8) | key[k];
      k = (k + 1) % key_length;
    }
    p ^= word;
  }
  // The chain starts from an all-zero block, and each encryption uses the tables replaced so far,
  // so P must be filled before the S boxes.
  uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptBlock(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      EncryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i + 1];
    l ^= F(r);
  }
  left = r ^ p_[17];
  right = l ^ p_[16];
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Applies the subkeys in reverse order (17 down to 2, then 0 and 1), which undoes EncryptBlock.
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i - 1];
    l ^= F(r);
  }
  left = r ^ p_[0];
  right = l ^ p_[1];
}

void Blowfish::EncryptEcb(uint8_t* data, size_t size) const {
  // The condition i + 8 <= size skips a trailing partial block: for size 20, bytes 0..15 are
  // processed and the last 4 are left as they are.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint32_t l = LoadBe32(data + i), r = LoadBe32(data + i + 4);
    EncryptBlock(l, r);
    StoreBe32(data + i, l);
    StoreBe32(data + i + 4, r);
  }
}

void Blowfish::DecryptEcb(uint8_t* data, size_t size) const {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint32_t l = LoadBe32(data + i), r = LoadBe32(data + i + 4);
    DecryptBlock(l, r);
    StoreBe32(data + i, l);
    StoreBe32(data + i + 4, r);
  }
}

}  // namespace bv
