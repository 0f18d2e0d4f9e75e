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

// Decodes xz data in pieces of bounded size, so that a block need not be held whole in its
// decoded form.
class XzPieceDecoder {
 public:
  XzPieceDecoder() = default;
  XzPieceDecoder(const XzPieceDecoder&) = delete;
  XzPieceDecoder& operator=(const XzPieceDecoder&) = delete;
  ~XzPieceDecoder();
  // Starts on `stored` (concatenated streams accepted), which is kept until the end.
  bool Begin(Bytes stored);
  // The next piece of at most `limit` bytes: 1 with a piece, 0 at the end of the data (and
  // `piece` empty), -1 on a decoder error (nothing more comes).
  int Next(Bytes& piece, size_t limit);
  bool active() const { return active_; }

 private:
  void End();
  Bytes stored_;
  void* stream_ = nullptr;  // lzma_stream
  bool active_ = false;
};

// Encodes as one xz stream with a CRC-32 check. `preset` is 0..9, optionally with
// kXzExtreme. With `x86`, the x86 branch filter goes before LZMA2: it turns the relative
// addresses of calls and jumps in machine code into absolute ones, which repeat more often
// (any xz decoder undoes it). The output depends only on the input and the arguments.
constexpr uint32_t kXzExtreme = 0x80000000u;
bool XzEncode(const uint8_t* data, size_t size, uint32_t preset, Bytes& out, bool x86 = false);

}  // namespace bv
