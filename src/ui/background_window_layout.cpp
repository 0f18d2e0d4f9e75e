/*
 * Checks a bitmap file's headers and works out, in integer arithmetic alone, the rectangles a
 * picture is drawn into and the corner a text line starts from. ParseBmp fills a BmpPicture with
 * offsets that the painter then uses directly on the file's bytes. PictureTargets and
 * PlaceTextLine turn a client size into coordinates, and StartPoints clamps a font size. The
 * functions share no state.
 */
#include "ui/background_window_layout.h"

#include <cmath>

namespace bv {
namespace {

// Little-endian reads with no bounds check, so callers first make sure the bytes exist; the top
// byte is cast so the shift cannot reach int's sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr int kMaxSide = 16384;

// Rounds half up for a >= 0 and b > 0: 1366 x 75 / 100 = 1024.5 becomes (204900 + 100) / 200 =
// 1025.
int RoundDiv(int64_t a, int64_t b) { return static_cast<int>((2 * a + b) / (2 * b)); }

PixelRect Centred(int client_w, int client_h, int w, int h) {
  PixelRect r;
  r.left = (client_w - w) / 2;
  r.top = (client_h - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

// The largest rectangle of the picture's proportions inside w x h.
void FitAspect(int& w, int& h, int picture_w, int picture_h) {
  // Cross-products in 64 bits decide which side shrinks: a 1000x500 box and a 400x300 picture give
  // 300000 > 200000, so w becomes 500 x 400 / 300, rounded to 667.
  if (static_cast<int64_t>(w) * picture_h > static_cast<int64_t>(h) * picture_w)
    w = RoundDiv(static_cast<int64_t>(h) * picture_w, picture_h);
  else
    h = RoundDiv(static_cast<int64_t>(w) * picture_h, picture_w);
}

}  // namespace

bool ParseBmp(const uint8_t* data, size_t size, BmpPicture& out) {
  out = BmpPicture();
  // A 14-byte file header plus the smallest (12-byte) info header must be present before any field
  // is read.
  if (!data || size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t bits_offset = U32(data + 10);
  const uint8_t* info = data + 14;
  uint32_t header = U32(info);
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = 0, used_colors = 0;
  size_t palette_entry = 4;
  // The core form has 16-bit fields, a signed height and 3-byte colour table entries.
  if (header == 12) {
    width = U16(info + 4);
    height = static_cast<int16_t>(U16(info + 6));
    planes = U16(info + 8);
    bits = U16(info + 10);
    palette_entry = 3;
  } else if (header == 40 || header == 108 || header == 124) {
    // The longer header must lie wholly inside the data before fields up to offset 32 are read.
    if (size < 14 + header) return false;
    width = static_cast<int32_t>(U32(info + 4));
    height = static_cast<int32_t>(U32(info + 8));
    planes = U16(info + 12);
    bits = U16(info + 14);
    compression = U32(info + 16);
    used_colors = U32(info + 32);
  } else {
    return false;
  }
  if (planes != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // None, or bit fields (16 and 32 bits only).
  if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) return false;
  // A negative height marks a top-down file; from here on the height is kept positive.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  size_t table = 0;
  if (bits <= 8) {
    // A used-colour count of 0 means the full table of 2^bits entries.
    uint32_t max_colors = 1u << bits;
    if (used_colors > max_colors) return false;
    out.palette_colors = used_colors ? used_colors : max_colors;
    table = out.palette_colors * palette_entry;
  } else if (compression == 3 && header == 40) {
    // With the 108- and 124-byte forms the masks lie inside the header itself.
    table = 12;  // the three masks follow the 40-byte header
  }
  size_t info_end = 14 + static_cast<size_t>(header) + table;
  if (info_end > size) return false;
  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, 12 bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t need = stride * static_cast<size_t>(height);
  // bits_offset > size is tested before size - bits_offset so that the subtraction cannot wrap.
  if (bits_offset < info_end || bits_offset > size || size - bits_offset < need) return false;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.bits_per_pixel = static_cast<int>(bits);
  out.info_offset = 14;
  out.bits_offset = bits_offset;
  out.bits_size = need;
  return true;
}

bool HasTransparentIndex(const BmpPicture& picture, uint32_t index) {
  return picture.bits_per_pixel <= 8 && picture.palette_colors > 0 && index < picture.palette_colors;
}

std::vector<PixelRect> PictureTargets(int client_w, int client_h, int picture_w, int picture_h,
                                      uint32_t size_percent, uint32_t stretch_mode) {
  std::vector<PixelRect> out;
  if (size_percent == 0 || picture_w <= 0 || picture_h <= 0 || client_w <= 0 || client_h <= 0) return out;
  if (size_percent > 100) size_percent = 100;
  if (stretch_mode == 3) {
    // Columns and rows round up, so edge tiles run past the client: 1000 px with a 300-px picture
    // gives 4 columns ending at 1200.
    int columns = (client_w + picture_w - 1) / picture_w, rows = (client_h + picture_h - 1) / picture_h;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        out.push_back({c * picture_w, r * picture_h, (c + 1) * picture_w, (r + 1) * picture_h});
    return out;
  }
  int w = RoundDiv(static_cast<int64_t>(client_w) * size_percent, 100);
  int h = RoundDiv(static_cast<int64_t>(client_h) * size_percent, 100);
  if (stretch_mode == 2) {
    // Mode 2 scales by the largest whole factor that fits both ways (a 900x700 box and a 300x200
    // picture give min(3, 3) = 3, so 900x600); below 1 it falls back to a proportional fit.
    int factor = w / picture_w < h / picture_h ? w / picture_w : h / picture_h;
    if (factor >= 1) {
      w = picture_w * factor;
      h = picture_h * factor;
    } else {
      FitAspect(w, h, picture_w, picture_h);
    }
  } else if (stretch_mode == 1) {
    FitAspect(w, h, picture_w, picture_h);
  }
  // Other modes keep the box as is, stretched regardless of proportions; centring rounds odd
  // differences down.
  out.push_back(Centred(client_w, client_h, w, h));
  return out;
}

TextOrigin PlaceTextLine(int client_w, int client_h, int text_w, int text_h, int shadow, int position) {
  // Margins are 0.5% of the width and 0.25% of the height, and the shadow offset moves both band
  // edges inward.
  int margin_x = client_w / 200, margin_y = client_h / 400;
  int band_left = margin_x + shadow, band_right = client_w - (margin_x + shadow);
  TextOrigin o;
  // Codes 1 and 4 go left, 3 and 6 go right, and any other code is centred; codes 4 and up sit at
  // the bottom. For 1000x800 with text 300x40, shadow 4 and code 5: the band is 9..991, x = 9 +
  // (982 - 300) / 2 = 350, y = 800 - 40 - 4 - 2 = 754.
  switch (position) {
    case 1:
    case 4: o.x = band_left; break;
    case 3:
    case 6: o.x = band_right - text_w; break;
    default: o.x = band_left + (band_right - band_left - text_w) / 2; break;
  }
  o.y = position >= 4 ? client_h - text_h - shadow - margin_y : margin_y;
  return o;
}

int StartPoints(double scale, int unit) {
  // The negated test also catches NaN along with zero and negative values; a scale of 1.5 with
  // unit 26 gives 39.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  double points = scale * unit;
  if (points < 6) return 6;
  if (points > 1000) return 1000;
  return static_cast<int>(points);
}

}  // namespace bv
