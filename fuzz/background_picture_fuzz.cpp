// libFuzzer target: the background picture's bitmap check on arbitrary files. What it
// accepts must describe a header block and a pixel block that lie inside the file, and the
// placement of such a picture must stay within sane bounds for every mode and size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/background_window_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  bv::BmpPicture p;
  if (bv::ParseBmp(copy, size, p)) {
    if (p.width <= 0 || p.height <= 0 || p.bits_offset > size || p.bits_size > size - p.bits_offset) std::abort();
    // Touch both blocks so that the sanitizer checks them.
    volatile uint8_t sum = 0;
    for (size_t i = p.info_offset; i < p.bits_offset; ++i) sum = sum + copy[i];
    for (size_t i = 0; i < p.bits_size; ++i) sum = sum + copy[p.bits_offset + i];
    uint32_t percent = size ? copy[size - 1] : 0;
    for (uint32_t mode = 0; mode < 5; ++mode) {
      auto targets = bv::PictureTargets(1280, 1024, p.width, p.height, percent, mode);
      if (mode != 3 && targets.size() > 1) std::abort();
      if (targets.size() > 1280u * 1024u) std::abort();
    }
  }
  std::free(copy);
  return 0;
}
