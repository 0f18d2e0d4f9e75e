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

// Decodes xz data whose input arrives in pieces (concatenated streams accepted, no memory
// limit), so that neither the stored nor the decoded form need be held whole.
class XzStreamDecoder {
 public:
  XzStreamDecoder() = default;
  XzStreamDecoder(const XzStreamDecoder&) = delete;
  XzStreamDecoder& operator=(const XzStreamDecoder&) = delete;
  ~XzStreamDecoder();
  // Starts a new stream; the decoder's memory (its dictionary) is kept from the last one
  // when the sizes agree. False when the decoder cannot be set up.
  bool Begin();
  // Decodes from `in` (`in_size` bytes; both advanced past what was used) into `out` (up to
  // `out_size` bytes; set to how many were written). `last` tells that no input follows
  // what `in` holds. 1 while more is to come (more output, or more input wanted when
  // `in_size` came back 0), 0 at the end of the data, -1 on a decoder error.
  int Decode(const uint8_t*& in, size_t& in_size, bool last, uint8_t* out, size_t& out_size);
  // Releases the decoder and its memory.
  void End();

 private:
  void* stream_ = nullptr;  // lzma_stream
};

// Encodes as one xz stream with a CRC-32 check. `preset` is 0..9, optionally with
// kXzExtreme. With `x86`, the x86 branch filter goes before LZMA2: it turns the relative
// addresses of calls and jumps in machine code into absolute ones, which repeat more often
// (any xz decoder undoes it). The output depends only on the input and the arguments.
constexpr uint32_t kXzExtreme = 0x80000000u;
bool XzEncode(const uint8_t* data, size_t size, uint32_t preset, Bytes& out, bool x86 = false);

}  // namespace bv
