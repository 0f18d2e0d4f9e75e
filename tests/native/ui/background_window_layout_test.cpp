// The background picture's file check and placement, and the title's placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../fixtures/bmp_fixture.h"
#include "ui/background_window_layout.h"

namespace bv {
namespace {

using bvfixtures::MakeBmp;

// Parses into a local picture and copies it out whenever `out` is given, even on failure, so
// callers read the picture only after a true result.
bool Parses(const std::vector<uint8_t>& b, BmpPicture* out = nullptr) {
  BmpPicture p;
  bool ok = ParseBmp(b.data(), b.size(), p);
  if (out) *out = p;
  return ok;
}

// Takes the file by value and overwrites bytes from `at` on, so each row gets its own patched copy
// and `good` stays intact; `at` plus the byte count must stay within the file.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[at++] = v;
  return b;
}

// Palette 0 is expected for 24 and 32 bits, and a full table for 8, 4 and 1 bits gives 256, 16 and
// 2 entries; the 8-bit row built with 16 must report 16, not 256.
TEST(BackgroundPicture, AcceptsTheBitmapFormsItCanDraw) {
  struct Row {
    std::vector<uint8_t> file;
    int width, height, bits;
    uint32_t palette;
  } rows[] = {
      {MakeBmp(5, 3, 24), 5, 3, 24, 0},
      {MakeBmp(5, 3, 24, 0, true), 5, 3, 24, 0},  // top-down
      {MakeBmp(7, 2, 8), 7, 2, 8, 256},
      {MakeBmp(7, 2, 8, 16), 7, 2, 8, 16},        // a short colour table
      {MakeBmp(9, 4, 4), 9, 4, 4, 16},
      {MakeBmp(33, 1, 1), 33, 1, 1, 2},
      {MakeBmp(2, 2, 32, 0, false, 0, 128), 2, 2, 32, 0},
  };
  for (const Row& r : rows) {
    BmpPicture p;
    ASSERT_TRUE(Parses(r.file, &p)) << r.bits;
    EXPECT_EQ(p.width, r.width);
    EXPECT_EQ(p.height, r.height);
    EXPECT_EQ(p.bits_per_pixel, r.bits);
    EXPECT_EQ(p.palette_colors, r.palette);
    // The pixel range the parser reports must end inside the file, checked as offset plus size
    // against the buffer length.
    EXPECT_LE(p.bits_offset + p.bits_size, r.file.size());
  }
}

// Patches follow the standard BMP layout: signature at 0, pixel offset at 10, info-header size at
// 14, width 18, height 22, planes 26, bits 28, compression 30, colour count 46. "huge height"
// writes 0x10000000 rows, "pixels before the header end" points at 20, inside the 54 header bytes,
// and {0,2,0,0} asks for 512 colours, more than 8 bits can index.
TEST(BackgroundPicture, RefusesDamagedAndUnsupportedFiles) {
  std::vector<uint8_t> good = MakeBmp(6, 4, 24);
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> only_headers(good.begin(), good.begin() + 54);
  struct Row {
    const char* what;
    std::vector<uint8_t> file;
  } rows[] = {
      {"empty", {}},
      {"not BM", With(good, 0, {'P', 'K'})},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0}},
      {"pixels cut short", truncated},
      {"headers only", only_headers},
      {"unknown header size", With(good, 14, {64, 0, 0, 0})},
      {"run-length compressed", With(good, 30, {1})},
      {"JPEG inside", With(good, 30, {4})},
      {"width 0", With(good, 18, {0, 0, 0, 0})},
      {"negative width", With(good, 18, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"huge height", With(good, 22, {0, 0, 0, 0x10})},
      {"two bits per pixel", With(good, 28, {2})},
      {"two planes", With(good, 26, {2})},
      {"pixels before the header end", With(good, 10, {20, 0, 0, 0})},
      {"pixels beyond the end", With(good, 10, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"colour table too long", With(MakeBmp(2, 2, 8), 46, {0, 2, 0, 0})},
      {"colour table beyond the end", With(MakeBmp(2, 2, 8), 46, {0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Row& r : rows) EXPECT_FALSE(Parses(r.file)) << r.what;
}

// An index counts only when it is below the table size: 0 to 255 for 256 entries, up to 15 for 16,
// and none at all for a true-colour picture.
TEST(BackgroundPicture, ATransparentIndexNeedsAColourTableEntry) {
  BmpPicture eight, sixteen_entries, true_colour;
  ASSERT_TRUE(Parses(MakeBmp(2, 2, 8), &eight));
  ASSERT_TRUE(Parses(MakeBmp(2, 2, 8, 16), &sixteen_entries));
  ASSERT_TRUE(Parses(MakeBmp(2, 2, 24), &true_colour));
  EXPECT_TRUE(HasTransparentIndex(eight, 0));
  EXPECT_TRUE(HasTransparentIndex(eight, 255));
  EXPECT_FALSE(HasTransparentIndex(eight, 256));
  EXPECT_FALSE(HasTransparentIndex(eight, 0xFFFFFFFF));  // "none"
  EXPECT_TRUE(HasTransparentIndex(sixteen_entries, 15));
  EXPECT_FALSE(HasTransparentIndex(sixteen_entries, 16));
  EXPECT_FALSE(HasTransparentIndex(true_colour, 0));
}

// Joins rectangles as "left,top-right,bottom" with single spaces, so no rectangles compare as "".
std::string Rects(const std::vector<PixelRect>& rects) {
  std::string s;
  for (const PixelRect& r : rects)
    s += (s.empty() ? "" : " ") + std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
  return s;
}

// Mode 0 at size 50 boxes 800x600 into 400x300 centred at 200,150, and mode 1 fits 100x50 into
// that box as 400x200. Mode 2 takes the whole factor min(5, 3.75) = 3, so 300x240 is centred at
// 100,30, and a factor below 1 falls back to the aspect fit. Half of 101 is 50.5, which rounds to
// 51 and sits at 25. Tiles ignore the size: 250/100 and 120/50 round up to 3 each, giving nine
// tiles that spill to 300,150.
TEST(BackgroundPicture, EachStretchModePlacesThePicture) {
  struct Row {
    const char* what;
    int client_w, client_h, pic_w, pic_h;
    uint32_t size, mode;
    const char* expected;
  } rows[] = {
      {"stretched to half the window, centred", 800, 600, 100, 50, 50, 0, "200,150-600,450"},
      {"unknown modes stretch too", 800, 600, 100, 50, 50, 9, "200,150-600,450"},
      {"aspect kept: flattened", 800, 600, 100, 50, 50, 1, "200,200-600,400"},
      {"aspect kept: narrowed", 800, 600, 50, 100, 50, 1, "325,150-475,450"},
      {"whole factor: three times, centred", 300, 240, 100, 80, 100, 2, "0,0-300,240"},
      {"whole factor: three in 500x300", 500, 300, 100, 80, 100, 2, "100,30-400,270"},
      {"whole factor below 1: aspect fit", 800, 600, 1000, 500, 50, 2, "200,200-600,400"},
      {"percent rounded to the nearest pixel", 101, 101, 10, 10, 50, 0, "25,25-76,76"},
      {"size above 100 counts as 100", 200, 100, 10, 10, 250, 0, "0,0-200,100"},
      {"size 0: nothing", 800, 600, 100, 50, 0, 0, ""},
      {"tiles: rounded up", 250, 120, 100, 50, 10, 3,
       "0,0-100,50 100,0-200,50 200,0-300,50 0,50-100,100 100,50-200,100 200,50-300,100 0,100-100,150 "
       "100,100-200,150 200,100-300,150"},
      {"empty client", 0, 0, 100, 50, 50, 0, ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Rects(PictureTargets(r.client_w, r.client_h, r.pic_w, r.pic_h, r.size, r.mode)), r.expected) << r.what;
}

// Left x is 5 + 3 = 8, centre x is (1000 - 200) / 2 = 400 and right x is 1000 - 200 - 8 = 792. The
// top y stays at the margin 2, and the bottom y is 800 - 40 - 2 - 3 = 755.
TEST(BackgroundTitle, PositionCodesPlaceTheLine) {
  // 1000 x 800: margins 5 and 2; text 200 x 40 with a shadow of 3.
  struct Row {
    int position, x, y;
  } rows[] = {
      {1, 8, 2}, {2, 400, 2}, {3, 792, 2}, {4, 8, 755}, {5, 400, 755}, {6, 792, 755},
  };
  for (const Row& r : rows) {
    TextOrigin o = PlaceTextLine(1000, 800, 200, 40, 3, r.position);
    EXPECT_EQ(o.x, r.x) << r.position;
    EXPECT_EQ(o.y, r.y) << r.position;
  }
  // Without a shadow, code 5 sits centred on the bottom margin.
  TextOrigin o = PlaceTextLine(1000, 800, 200, 40, 0, 5);
  EXPECT_EQ(o.x, 400);
  EXPECT_EQ(o.y, 800 - 40 - 2);
}

// The factor times the base is rounded: 1.5 x 26 = 39. Zero, negative, NaN and infinite factors
// fall back to the base, 1e300 stops at 1000, and 0.01 x 16 = 0.16 is raised to 6.
TEST(BackgroundTitle, StartSizesKeepToTheirRange) {
  EXPECT_EQ(StartPoints(1, 26), 26);
  EXPECT_EQ(StartPoints(1.5, 26), 39);
  EXPECT_EQ(StartPoints(2, 16), 32);
  EXPECT_EQ(StartPoints(0, 26), 26);
  EXPECT_EQ(StartPoints(-3, 26), 26);
  EXPECT_EQ(StartPoints(std::nan(""), 26), 26);
  EXPECT_EQ(StartPoints(std::numeric_limits<double>::infinity(), 26), 26);
  EXPECT_EQ(StartPoints(1e300, 26), 1000);
  EXPECT_EQ(StartPoints(0.01, 16), 6);
}

}  // namespace
}  // namespace bv
