// The display name of a font from its name table: a real TrueType font of the system's
// font package, a collection made of it, an OpenType header, and damaged data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "install/system/font_names.h"

namespace bv {
namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";

std::vector<uint8_t> ReadFont() {
  std::ifstream in(kFont, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

String Name(const std::vector<uint8_t>& data) { return FontDisplayName(data.data(), data.size()); }

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST(FontNames, TrueTypeFontIsNamedByItsFullName) {
  std::vector<uint8_t> font = ReadFont();
  ASSERT_GT(font.size(), 1000u) << kFont << " (fonts-dejavu-core)";
  EXPECT_EQ(Name(font), u"DejaVu Sans ExtraLight (TrueType)");
}

TEST(FontNames, OpenTypeOutlinesAndCollectionsAreNamedAsTheFontsKeyDoes) {
  std::vector<uint8_t> font = ReadFont();
  ASSERT_GT(font.size(), 1000u);
  std::vector<uint8_t> otf = font;
  Put32(otf, 0, 0x4F54544F);  // "OTTO"
  EXPECT_EQ(Name(otf), u"DejaVu Sans ExtraLight (OpenType)");

  // A collection of the same font twice: a 20-byte header, the fonts' offsets shifted.
  std::vector<uint8_t> ttc(20, 0);
  Put32(ttc, 0, 0x74746366);  // "ttcf"
  Put32(ttc, 4, 0x00010000);
  Put32(ttc, 8, 2);
  Put32(ttc, 12, 20);
  Put32(ttc, 16, 20);
  std::vector<uint8_t> shifted = font;
  const uint16_t tables = uint16_t(shifted[4] << 8 | shifted[5]);
  for (uint16_t i = 0; i < tables; ++i) {
    size_t at = 12 + size_t(i) * 16 + 8;
    uint32_t offset = uint32_t(shifted[at]) << 24 | shifted[at + 1] << 16 | shifted[at + 2] << 8 | shifted[at + 3];
    Put32(shifted, at, offset + 20);
  }
  ttc.insert(ttc.end(), shifted.begin(), shifted.end());
  EXPECT_EQ(Name(ttc), u"DejaVu Sans ExtraLight & DejaVu Sans ExtraLight (TrueType)");
}

TEST(FontNames, DamagedDataHasNoName) {
  std::vector<uint8_t> font = ReadFont();
  ASSERT_GT(font.size(), 1000u);
  EXPECT_EQ(Name({}), u"");
  EXPECT_EQ(Name(std::vector<uint8_t>(font.begin(), font.begin() + 11)), u"");
  std::vector<uint8_t> text(100, 'x');
  EXPECT_EQ(Name(text), u"");
  // Every cut of the table directory and of the data: a name or nothing, never a read
  // outside the data (the sanitizer build checks that).
  for (size_t cut = 0; cut < 600; ++cut) Name(std::vector<uint8_t>(font.begin(), font.begin() + cut));
  for (size_t cut = 600; cut < font.size(); cut += 997) Name(std::vector<uint8_t>(font.begin(), font.begin() + cut));
  // A name table that points past the end.
  std::vector<uint8_t> lying = font;
  const uint16_t tables = uint16_t(lying[4] << 8 | lying[5]);
  for (uint16_t i = 0; i < tables; ++i)
    if (lying[12 + i * 16] == 'n' && lying[13 + i * 16] == 'a') Put32(lying, 12 + i * 16 + 12, 0x7FFFFFF0);
  EXPECT_EQ(Name(lying), u"");
}

}  // namespace
}  // namespace bv
