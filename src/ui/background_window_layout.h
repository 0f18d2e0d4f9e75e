// The parts of the background window that do not need a window: reading the picture's
// bitmap file, where the picture goes for each stretch mode, and where a text line goes for
// each position code. The Windows side paints what these compute.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bv {

// A bitmap file (.bmp) checked for what the painter needs: the header block and the pixel
// block lie inside the data and agree with each other.
struct BmpPicture {
  int width = 0, height = 0;      // pixels (height positive also for top-down files)
  int bits_per_pixel = 0;         // 1, 4, 8, 16, 24 or 32
  uint32_t palette_colors = 0;    // entries of the colour table (bits 1 to 8 only)
  size_t info_offset = 0;         // the BITMAPINFO block in the file
  size_t bits_offset = 0;         // the pixel block in the file
  size_t bits_size = 0;           // bytes the pixel block needs
};

// False for anything the painter cannot draw safely: not "BM", a header other than the
// 40/108/124-byte forms or the 12-byte core form, compression other than none or bit
// fields, sizes of 0 or above 16384, bit depths other than the six, a colour table or pixel
// block that runs past the end of the data.
bool ParseBmp(const uint8_t* data, size_t size, BmpPicture& out);

// Whether a transparent palette index applies: the picture has a colour table and the index
// names one of its entries.
bool HasTransparentIndex(const BmpPicture& picture, uint32_t index);

struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PixelRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Where the picture is drawn in a client area of `client_w` x `client_h`: one rectangle,
// or for stretch mode 3 one per tile (columns and rows rounded up). Nothing for a size of 0,
// an empty picture or an empty client area. Sizes above 100 count as 100.
std::vector<PixelRect> PictureTargets(int client_w, int client_h, int picture_w, int picture_h,
                                      uint32_t size_percent, uint32_t stretch_mode);

// The top-left corner of a text line of `text_w` x `text_h` for a position code (1 to 6)
// with its shadow offset, in a client area of `client_w` x `client_h`.
struct TextOrigin {
  int x = 0, y = 0;
};
TextOrigin PlaceTextLine(int client_w, int client_h, int text_w, int text_h, int shadow, int position);

// The font height in points that a title of `scale` starts from (x26) and a copyright line
// (x16); out-of-range scales give the defaults (1) and the result stays within 6..1000.
int StartPoints(double scale, int unit);

}  // namespace bv
