// The [display] table on its way into the installation data: the picture must be a bitmap
// the installer can show, and the title size in points becomes the engine's scale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../fixtures/bmp_fixture.h"
#include "builder/project.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

struct ProjectDir {
  fs::path dir;
  ProjectDir() {
    dir = fs::temp_directory_path() /
          ("bv-display-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~ProjectDir() { fs::remove_all(dir); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  bool Load(const std::string& display, Project& project, std::string& error) {
    std::ofstream(dir / "p.toml") << "[product]\nname = \"Acme\"\n[display]\n" << display;
    return LoadProject((dir / "p.toml").string(), project, error);
  }
};

TEST(BuilderDisplay, ThePictureMustBeABitmapTheInstallerCanShow) {
  ProjectDir d;
  std::vector<uint8_t> good = bvfixtures::MakeBmp(8, 8, 8);
  // Keeps only the first 60 bytes of a valid bitmap, so the file's header promises more data than
  // it holds.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R',
                              0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,    0,   0,   0,   0};
  // Byte 30 is the compression field of the bitmap info header (14-byte file header plus 16 bytes
  // into the info header). Setting it to 1 asks for RLE8 compression, which the loader must refuse
  // even though every other byte matches the good file.
  std::vector<uint8_t> rle = good;
  rle[30] = 1;
  d.Write("good.bmp", good);
  d.Write("cut.bmp", cut);
  d.Write("picture.png", png);
  d.Write("rle.bmp", rle);
  {
    Project project;
    std::string error;
    ASSERT_TRUE(d.Load("bitmap = \"good.bmp\"\nbitmap-size = 40\n", project, error)) << error;
    // The bitmap's bytes are stored unchanged, not converted.
    EXPECT_EQ(project.record.background_bitmap, good);
    // Giving a picture sets bit 0x8000 of the product flags as well as filling the bitmap field.
    EXPECT_TRUE(project.record.product_flags & 0x8000);
    EXPECT_EQ(project.record.bitmap_tpi, 0xFFFFFFFFu);  // no palette entry is see-through by default
  }
  {
    Project project;
    std::string error;
    // The value of "bitmap-resolution" lands unchanged in `bitmap_tpi`, replacing the all-ones
    // default.
    ASSERT_TRUE(d.Load("bitmap = \"good.bmp\"\nbitmap-resolution = 3\n", project, error)) << error;
    EXPECT_EQ(project.record.bitmap_tpi, 3u);
  }
  for (const char* file : {"cut.bmp", "picture.png", "rle.bmp"}) {
    Project project;
    std::string error;
    EXPECT_FALSE(d.Load(std::string("bitmap = \"") + file + "\"\n", project, error)) << file;
    EXPECT_NE(error.find("p.toml:4: display.bitmap: not a bitmap file the installer can show"), std::string::npos)
        << error;
  }
}

TEST(BuilderDisplay, TitleSizeInPointsBecomesTheEnginesScale) {
  ProjectDir d;
  // `error` is shared by both loads; it is only printed when a load fails.
  Project sized, plain;
  std::string error;
  ASSERT_TRUE(d.Load("title-size = 52\n", sized, error)) << error;
  // The engine's scale is the title size divided by 26 points, so "title-size = 52" gives a scale
  // of 2.0.
  EXPECT_DOUBLE_EQ(sized.record.title_size * 26, 52);
  ASSERT_TRUE(d.Load("title = \"T\"\n", plain, error)) << error;
  // Without "title-size" the scale defaults to 32/26, which is a 32-point title.
  EXPECT_DOUBLE_EQ(plain.record.title_size * 26, 32);
}

}  // namespace
}  // namespace bv
