#include "payload/scramble.h"

#include "payload/blowfish.h"

namespace bv {

void XorScramble(uint8_t* data, size_t size, uint32_t word) {
  const uint8_t w[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                        static_cast<uint8_t>(word >> 24)};
  // A whole little-endian word XORed with `word` is its four bytes XORed with w[0..3]; the
  // tail of one to three bytes takes w[0], w[1], w[2] in the same way.
  for (size_t i = 0; i < size; ++i) data[i] ^= w[i & 3];
}

void BlowfishDescramble(Bytes& data, const std::array<uint8_t, 8>& key) {
  size_t length = data.size();
  if (length == 0 || length % 8 != 0) {
    data.clear();
    return;
  }
  Blowfish cipher(key.data(), key.size());
  cipher.DecryptEcb(data.data(), length);
  const uint8_t* t = data.data() + length - 4;
  uint32_t plain = static_cast<uint32_t>(t[0]) | (static_cast<uint32_t>(t[1]) << 8) |
                   (static_cast<uint32_t>(t[2]) << 16) | (static_cast<uint32_t>(t[3]) << 24);
  // length >= 8 here, so length - 12 may wrap below zero: compare as plain + 12 >= length.
  if (static_cast<uint64_t>(plain) + 12 < length || plain > length - 4) {
    data.clear();
    return;
  }
  data.resize(plain);
}

void BlowfishScramble(Bytes& data, const std::array<uint8_t, 8>& key) {
  uint64_t plain = data.size();
  size_t length = static_cast<size_t>((plain + 4 + 7) / 8 * 8);
  data.resize(length, 0);
  for (int i = 0; i < 4; ++i) data[length - 4 + i] = static_cast<uint8_t>(plain >> (8 * i));
  Blowfish cipher(key.data(), key.size());
  cipher.EncryptEcb(data.data(), length);
}

void Descramble(Bytes& data, const ScrambleKey& key) {
  if (key.blowfish)
    BlowfishDescramble(data, key.key);
  else
    XorScramble(data.data(), data.size(), key.word);
}

void Scramble(Bytes& data, const ScrambleKey& key) {
  if (key.blowfish)
    BlowfishScramble(data, key.key);
  else
    XorScramble(data.data(), data.size(), key.word);
}

}  // namespace bv
