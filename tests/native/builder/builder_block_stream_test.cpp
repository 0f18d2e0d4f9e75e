// The archive writer reads each block's bytes from the files while it compresses them: the
// output is the same at any thread count, files of any size (empty, spanning several
// blocks) come out byte for byte, no more than a window of compressed blocks waits when an
// early block is slow, and a file that changes between its two readings stops the build
// with a message instead of giving a corrupt installer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "builder/archive_writer.h"
#include "builder/build.h"
#include "builder/installer_writer.h"
#include "builder/project.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"
#include "synthetic_engine.h"
#include "temp_dir.h"

#include <lzma.h>

namespace bv {
namespace {

namespace fs = std::filesystem;

using bvtest::TempDir;

Bytes Content(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = static_cast<uint8_t>(i % 7 == 0 ? seed >> 16 : (i / 64) % 251);
  }
  return b;
}

void Write(const fs::path& p, const Bytes& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

// Files of the sizes given, on disk, and one record in memory between them.
struct Payload {
  explicit Payload(std::vector<size_t> sizes) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      ArchiveEntry e;
      e.record.name = "f" + std::to_string(i);
      contents.push_back(Content(sizes[i], static_cast<uint32_t>(i + 1)));
      if (i == 2) {
        e.record.data = contents.back();  // data held by the project, not read from a file
      } else {
        e.source_path = (folder.path() / e.record.name).string();
        Write(e.source_path, contents.back());
      }
      entries.push_back(e);
    }
  }
  TempDir folder;
  std::vector<ArchiveEntry> entries;
  std::vector<Bytes> contents;
};

// The records of the decoded blocks: each record's data and whether its checksum holds.
void ExpectRecords(const BuiltArchive& built, const Payload& p) {
  Bytes stream;
  for (const Bytes& b : built.blocks) {
    Bytes plain;
    ASSERT_TRUE(XzDecode(b.data(), b.size(), plain));
    stream.insert(stream.end(), plain.begin(), plain.end());
  }
  ASSERT_EQ(stream.size(), built.plain_bytes);
  size_t at = 0;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    uint32_t length = ReadLe32(stream.data() + at);
    const uint8_t* end = stream.data() + at + 4 + length;
    const Bytes& data = p.contents[i];
    ASSERT_GE(length, data.size() + 4);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), end - 4 - data.size())) << i;
    EXPECT_EQ(ReadLe32(end - 4), Crc32(data.data(), data.size())) << i;
    at += 4 + length;
  }
  EXPECT_EQ(at, stream.size());
}

TEST(BlockStream, SameBytesAtAnyThreadCountForFilesOfEverySize) {
  // Empty files, small ones, files over several blocks, a file of exactly one block.
  Payload p({0, 70000, 5000, 0, 1, 200000, 65536, 3, 0});
  ArchiveOptions options;
  options.block_size = 65536;
  options.xz_preset = 1;
  BuiltArchive reference;
  std::string error;
  for (unsigned threads : {1u, 2u, 3u}) {
    options.threads = threads;
    BuiltArchive built;
    ASSERT_TRUE(BuildArchive(p.entries, options, built, error)) << error;
    if (threads == 1) {
      reference = built;
      EXPECT_GE(built.blocks.size(), 6u);
      ExpectRecords(built, p);
    } else {
      EXPECT_EQ(built.blocks, reference.blocks) << threads << " threads";
    }
  }
  // Stored rather than compressed: the same records.
  options.compress = false;
  BuiltArchive stored;
  ASSERT_TRUE(BuildArchive(p.entries, options, stored, error)) << error;
  Bytes stream;
  for (const Bytes& b : stored.blocks) stream.insert(stream.end(), b.begin(), b.end());
  EXPECT_EQ(stream.size(), reference.plain_bytes);
}

TEST(BlockStream, ASlowEarlyBlockHoldsBackOnlyAWindowOfBlocks) {
  Payload p({900000, 10, 500000});
  ArchiveOptions options;
  options.block_size = 16384;  // about 85 blocks
  options.xz_preset = 0;
  const unsigned threads = 2;
  options.threads = threads;
  std::atomic<bool> first_done{false};
  std::atomic<size_t> furthest{0};
  options.before_encode = [&](size_t index) {
    if (index == 0) {
      // Long enough for the planner to run far ahead if nothing held it back.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      first_done = true;
      return;
    }
    if (!first_done) {
      size_t seen = furthest;
      while (index > seen && !furthest.compare_exchange_weak(seen, index)) {
      }
    }
  };
  BuiltArchive built;
  std::string error;
  ASSERT_TRUE(BuildArchive(p.entries, options, built, error)) << error;
  // Block 0 and the blocks after it in the window (one per encoder and one more); the
  // block after the window cannot be planned before block 0 has been handed on.
  EXPECT_LE(furthest.load(), size_t{threads});
  EXPECT_GT(built.blocks.size(), 50u);
  ExpectRecords(built, p);
}

TEST(BlockStream, AFileThatChangesWhileReadStopsTheBuild) {
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> change;
  } rows[] = {
      {"shrinks", [](const fs::path& f) { fs::resize_file(f, 1000); }},
      {"grows", [](const fs::path& f) { fs::resize_file(f, 40000); }},
      {"changes in place", [](const fs::path& f) {
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io.seekp(15000);
         io.put('\x5A');
         io.seekp(15001);
         io.put('\xA5');
       }},
      {"disappears", [](const fs::path& f) { fs::remove(f); }},
  };
  for (const Row& r : rows) {
    // The file lies in the first block, which is planned (the file read whole) before an
    // encoder starts on it.
    Payload p({30000, 100000});
    fs::path victim = p.entries[0].source_path;
    ArchiveOptions options;
    options.block_size = 65536;
    options.xz_preset = 0;
    options.threads = 2;
    // Changed after the planner has read it and before the encoder reads it again; of a
    // file that grows, only what was planned is read, and its checksum still holds.
    options.before_encode = [&](size_t index) {
      if (index == 0) r.change(victim);
    };
    std::string error;
    BuiltArchive built;
    bool ok = BuildArchive(p.entries, options, built, error);
    if (std::string(r.what) == "grows") {
      ASSERT_TRUE(ok) << error;
      ExpectRecords(built, p);
      continue;
    }
    EXPECT_FALSE(ok) << r.what;
    EXPECT_NE(error.find(victim.string()), std::string::npos) << r.what << ": " << error;

    // Through the whole builder into a file: no installer is left behind.
    Project project;
    project.archive.entries = p.entries;
    project.archive.options = options;
    project.record.product_flags = 0x20;
    project.record.languages = {u"English"};
    project.record.string_count = 1;
    project.record.strings = {u""};
    Write(victim, p.contents[0]);
    fs::path out = p.folder.path() / "setup.exe";
    {
      InstallerFile file;
      ASSERT_TRUE(file.Open(out.string(), error));
      error.clear();
      EXPECT_FALSE(BuildInstaller(project, bvtest::SyntheticEngine(), file, error)) << r.what;
      EXPECT_NE(error.find("changed while it was read") + error.find("cannot open"), 2 * std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(out)) << r.what;
    EXPECT_FALSE(fs::exists(out.string() + ".partial")) << r.what;
  }
}

// The dictionary an xz stream's first block was compressed with: what the installer
// allocates to decode it.
uint32_t XzDictionary(const Bytes& xz) {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.check = LZMA_CHECK_CRC32;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(xz[12]);
  if (lzma_block_header_decode(&block, nullptr, xz.data() + 12) != LZMA_OK) return 0;
  uint32_t dict = 0;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id == LZMA_FILTER_LZMA2) dict = static_cast<lzma_options_lzma*>(filters[i].options)->dict_size;
    free(filters[i].options);
  }
  return dict;
}

TEST(BlockStream, TheDictionaryIsTheLimitOrTheBlockRoundedUp) {
  struct Row {
    size_t block;
    uint32_t limit, expected;
  } rows[] = {
      {256 << 10, 64 << 10, 64 << 10},    // the limit, below the block
      {100000, 1 << 20, 128 << 10},       // the block, rounded up to a power of two
      {256 << 10, 0, 256 << 10},          // no limit: the block (the preset's is larger)
  };
  Payload p({300000});
  for (const Row& r : rows) {
    ArchiveOptions options;
    options.block_size = r.block;
    options.dictionary_size = r.limit;
    options.xz_preset = 6;
    BuiltArchive built;
    std::string error;
    ASSERT_TRUE(BuildArchive(p.entries, options, built, error)) << error;
    for (const Bytes& b : built.blocks) EXPECT_EQ(XzDictionary(b), r.expected) << r.block << " " << r.limit;
    ExpectRecords(built, p);
  }
}

}  // namespace
}  // namespace bv
