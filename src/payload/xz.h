// xz (liblzma) for the master record and the archive blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

using Bytes = std::vector<uint8_t>;

// Decodes `size` bytes of xz data (concatenated streams accepted, no memory limit) into
// `out`. An empty input gives an empty output. False on any decoder error; `out` then holds
// whatever was decoded before the error.
bool XzDecode(const uint8_t* data, size_t size, Bytes& out);
// The same, replacing `buffer` by its decoded form; on failure `buffer` is left empty.
bool XzDecodeInPlace(Bytes& buffer);

// Encodes as one xz stream with a CRC-32 check. `preset` is 0..9, optionally with
// kXzExtreme. The output depends only on the input and the preset.
constexpr uint32_t kXzExtreme = 0x80000000u;
bool XzEncode(const uint8_t* data, size_t size, uint32_t preset, Bytes& out);

}  // namespace bv
