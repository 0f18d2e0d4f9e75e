#include "payload/xz.h"

#include <lzma.h>

#include <algorithm>
#include <cstdint>

namespace bv {
namespace {

constexpr size_t kInputPiece = 16384;
constexpr size_t kOutputWindow = 16384;

}  // namespace

bool XzDecode(const uint8_t* data, size_t size, Bytes& out) {
  out.clear();
  if (size == 0) return true;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  // Most blocks decode to less than three times their size: reserve once, grow rarely.
  out.reserve(size * 3 + 1024);
  uint8_t window[kOutputWindow];
  size_t fed = 0;
  bool ok = false;
  for (;;) {
    if (strm.avail_in == 0 && fed < size) {
      size_t piece = std::min(kInputPiece, size - fed);
      strm.next_in = data + fed;
      strm.avail_in = piece;
      fed += piece;
    }
    lzma_action action = fed == size ? LZMA_FINISH : LZMA_RUN;
    strm.next_out = window;
    strm.avail_out = sizeof(window);
    lzma_ret ret = lzma_code(&strm, action);
    out.insert(out.end(), window, window + (sizeof(window) - strm.avail_out));
    if (ret == LZMA_STREAM_END) {
      ok = true;
      break;
    }
    if (ret != LZMA_OK) break;  // memory, format, options, data, buffer or programming error
  }
  lzma_end(&strm);
  return ok;
}

bool XzDecodeInPlace(Bytes& buffer) {
  Bytes decoded;
  bool ok = XzDecode(buffer.data(), buffer.size(), decoded);
  if (!ok) decoded.clear();
  buffer.swap(decoded);
  return ok;
}

XzStreamDecoder::~XzStreamDecoder() { End(); }

void XzStreamDecoder::End() {
  if (!stream_) return;
  lzma_stream* strm = static_cast<lzma_stream*>(stream_);
  lzma_end(strm);
  delete strm;
  stream_ = nullptr;
}

bool XzStreamDecoder::Begin() {
  if (!stream_) {
    lzma_stream* strm = new lzma_stream;
    *strm = LZMA_STREAM_INIT;
    stream_ = strm;
  }
  // Starting again on the same stream object lets liblzma keep its dictionary when the
  // next stream asks for one of the same size.
  if (lzma_stream_decoder(static_cast<lzma_stream*>(stream_), UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
    End();
    return false;
  }
  return true;
}

int XzStreamDecoder::Decode(const uint8_t*& in, size_t& in_size, bool last, uint8_t* out, size_t& out_size) {
  if (!stream_) return -1;
  lzma_stream* strm = static_cast<lzma_stream*>(stream_);
  strm->next_in = in;
  strm->avail_in = in_size;
  strm->next_out = out;
  strm->avail_out = out_size;
  lzma_ret ret = LZMA_OK;
  // Until the output is full or the input is used up (unless it is the last: then the
  // decoder must say whether the data ends there).
  while (strm->avail_out > 0 && (strm->avail_in > 0 || last)) {
    ret = lzma_code(strm, last ? LZMA_FINISH : LZMA_RUN);
    if (ret != LZMA_OK) break;
  }
  in = strm->next_in;
  in_size = strm->avail_in;
  out_size -= strm->avail_out;
  if (ret == LZMA_STREAM_END) return 0;
  if (ret != LZMA_OK) return -1;  // memory, format, options, data, buffer or programming error
  return 1;
}

bool XzEncode(const uint8_t* data, size_t size, uint32_t preset, Bytes& out, bool x86) {
  out.clear();
  uint32_t p = (preset & 0xF) | ((preset & kXzExtreme) ? LZMA_PRESET_EXTREME : 0);
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, p)) return false;
  // A dictionary larger than the data finds nothing more, but the decoder would still have
  // to allocate all of it: the smallest power of two that holds the data is enough.
  uint32_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < size && dict < options.dict_size) dict <<= 1;
  options.dict_size = std::min(dict, options.dict_size);
  lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter* chain = x86 ? filters : filters + 1;
  out.assign(lzma_stream_buffer_bound(size), 0);
  size_t written = 0;
  if (lzma_stream_buffer_encode(chain, LZMA_CHECK_CRC32, nullptr, data, size, out.data(), &written, out.size()) !=
      LZMA_OK) {
    out.clear();
    return false;
  }
  out.resize(written);
  return true;
}

}  // namespace bv
