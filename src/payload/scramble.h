// Scrambling of the master block and the archive blocks, by one of two methods that
// ProductFlags2 bit 0x1000 selects:
//  - XOR: every whole 32-bit little-endian word is XORed with the scrambling word (the
//    master checksum); the one to three bytes after the last whole word are XORed, in
//    order, with the word's lowest, second and third byte. Its own inverse.
//  - Blowfish: ECB over 8-byte blocks (big-endian halves) with an 8-byte key. The plain
//    data is followed by zero padding and a 4-byte little-endian plain length P so that the
//    stored length L is a multiple of 8 and L - 12 <= P <= L - 4.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

using Bytes = std::vector<uint8_t>;

struct ScrambleKey {
  bool blowfish = false;
  uint32_t word = 0;               // XOR method: the master checksum
  std::array<uint8_t, 8> key{};    // Blowfish method
};

void XorScramble(uint8_t* data, size_t size, uint32_t word);

// Undoes Blowfish scrambling in place. A length that is not a positive multiple of 8, or a
// plain length outside the trailer rule, leaves `data` empty.
void BlowfishDescramble(Bytes& data, const std::array<uint8_t, 8>& key);
// Pads, appends the plain-length trailer and encrypts.
void BlowfishScramble(Bytes& data, const std::array<uint8_t, 8>& key);

// By the method of `key`; Descramble empties `data` when it cannot be Blowfish data.
void Descramble(Bytes& data, const ScrambleKey& key);
void Scramble(Bytes& data, const ScrambleKey& key);

}  // namespace bv
