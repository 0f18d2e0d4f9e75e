// The block reader: stored blocks read through a small window, checked before they are
// decoded, descrambled and decoded window by window, whatever the block's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "payload/archive.h"
#include "payload/blowfish.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/scramble.h"
#include "payload/xz.h"

#include "pattern_bytes.h"

namespace bv {
namespace {

using bvtest::Pattern;

const ScrambleKey kXor{false, 0x9E3779B9, {}};
const ScrambleKey kBlowfish{true, 0, {7, 6, 5, 4, 3, 2, 1, 0}};

// One framed block: length, checksum of the stored bytes, the stored bytes.
Bytes Frame(const Bytes& stored) {
  Bytes out(8);
  WriteLe32(out.data(), static_cast<uint32_t>(stored.size()));
  WriteLe32(out.data() + 4, Crc32(stored.data(), stored.size()));
  out.insert(out.end(), stored.begin(), stored.end());
  return out;
}

// The stored form of `plain`: compressed when asked, then scrambled.
Bytes Stored(const Bytes& plain, const ScrambleKey& key, bool compressed) {
  Bytes s = plain;
  if (compressed) XzEncode(plain.data(), plain.size(), 1, s);
  Scramble(s, key);
  return s;
}

// Blowfish data of `length` bytes (a multiple of 8) whose trailer claims `plain` bytes.
Bytes BlowfishWithTrailer(size_t length, uint32_t plain, const Bytes& data) {
  Bytes b(length, 0);
  std::memcpy(b.data(), data.data(), std::min(data.size(), length));
  WriteLe32(b.data() + length - 4, plain);
  Blowfish(kBlowfish.key.data(), kBlowfish.key.size()).EncryptEcb(b.data(), length);
  return b;
}

// A source over memory that records its reads and can fail at its `fail_at`-th read (1 is
// the first), as a file whose read breaks off would.
class Source : public ArchiveSource {
 public:
  explicit Source(const Bytes& data, int fail_at = 0) : data_(data), fail_at_(fail_at) {}
  size_t size() const override { return data_.size(); }
  bool Read(size_t offset, uint8_t* out, size_t n) override {
    if (++reads_ == fail_at_ || offset > data_.size() || n > data_.size() - offset) return false;
    largest_ = std::max(largest_, n);
    bytes_ += n;
    std::memcpy(out, data_.data() + offset, n);
    return true;
  }
  int reads_ = 0;
  size_t largest_ = 0, bytes_ = 0;

 private:
  const Bytes& data_;
  int fail_at_;
};

// Everything the reader gives, in pieces of at most `limit`: 0 (the archive's end is
// reached, 63 from the reader) or the failure. `pieces` counts them.
int ReadAll(ArchiveReader& reader, size_t limit, Bytes& out, int* pieces = nullptr) {
  for (;;) {
    Bytes piece;
    int failed = reader.NextPiece(piece, limit);
    if (failed == 63 && reader.remaining() == 0) return 0;
    if (failed) return failed;
    EXPECT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), limit);
    out.insert(out.end(), piece.begin(), piece.end());
    if (pieces) ++*pieces;
  }
}

// Blocks shorter than, equal to and longer than the window, and lengths on either side of
// its multiples, come out whole through every window, with both methods, stored and
// compressed; the source is never asked for more than a window at once.
TEST(BlockReader, EveryLengthThroughEveryWindow) {
  const size_t lengths[] = {1, 3, 4, 5, 7, 8, 9, 56, 57, 60, 61, 63, 64, 65, 127, 128, 129, 1000, 4096, 4100, 20000};
  const size_t windows[] = {8, 64, 100, 4096, kBlockWindow};
  for (bool blowfish : {false, true}) {
    const ScrambleKey& key = blowfish ? kBlowfish : kXor;
    for (bool compressed : {false, true}) {
      for (size_t length : lengths) {
        Bytes plain = Pattern(length, static_cast<uint32_t>(length));
        // Two blocks, so that a block's window does not run into the next.
        Bytes archive = Frame(Stored(plain, key, compressed));
        Bytes second = Frame(Stored(Pattern(77, 5), key, compressed));
        archive.insert(archive.end(), second.begin(), second.end());
        Bytes expected = plain;
        Bytes tail = Pattern(77, 5);
        expected.insert(expected.end(), tail.begin(), tail.end());
        for (size_t window : windows) {
          std::string what = std::string(blowfish ? "blowfish" : "xor") + (compressed ? " xz" : " stored") +
                             " length " + std::to_string(length) + " window " + std::to_string(window);
          Source source(archive);
          ArchiveReader reader(source, key, compressed);
          // The reader's own window is the default; read each block again through this one.
          BlockReader blocks(source, key, compressed, window);
          Bytes out;
          StoredBlock stored;
          while (reader.ClaimBlock(stored) == 0) {
            ASSERT_EQ(blocks.Begin(stored), 0) << what;
            for (;;) {
              Bytes piece;
              ASSERT_EQ(blocks.Next(piece, 50), 0) << what;
              if (piece.empty()) break;
              EXPECT_LE(piece.size(), 50u) << what;
              out.insert(out.end(), piece.begin(), piece.end());
            }
          }
          EXPECT_EQ(out, expected) << what;
          size_t rounded = std::max<size_t>(8, window / 8 * 8);
          EXPECT_LE(blocks.largest_read(), rounded) << what;
          EXPECT_LE(source.largest_, std::max<size_t>(rounded, 8)) << what;
        }
      }
    }
  }
}

// A block larger than the window is read twice (checksum, then decoding), a smaller one
// once; never more, and never whole.
TEST(BlockReader, ReadsALargeBlockTwiceThroughTheWindow) {
  Bytes plain = Pattern(300000, 3);  // incompressible: the stored block is larger still
  for (bool blowfish : {false, true}) {
    const ScrambleKey& key = blowfish ? kBlowfish : kXor;
    Bytes archive = Frame(Stored(plain, key, true));
    Source source(archive);
    ArchiveReader reader(source, key, true);
    Bytes out;
    EXPECT_EQ(ReadAll(reader, 256 << 10, out), 0);
    EXPECT_EQ(out, plain);
    size_t stored = archive.size() - 8;
    EXPECT_LE(source.largest_, kBlockWindow);
    // The fields, two passes, and the Blowfish trailer's last 8 bytes read on their own.
    EXPECT_EQ(source.bytes_, 8 + 2 * stored + (blowfish ? 8 : 0)) << blowfish;
  }
  Bytes small = Frame(Stored(Pattern(1000), kXor, true));
  Source source(small);
  ArchiveReader reader(source, kXor, true);
  Bytes out;
  EXPECT_EQ(ReadAll(reader, 4096, out), 0);
  EXPECT_EQ(source.bytes_, small.size());  // the window kept the block from the first pass
}

// Each damaged block has its number, in this order: the length (61, 63) before anything
// is read, the checksum (62) before anything is decoded (even when the data would not
// decode either), then the Blowfish trailer and the decoder (60).
TEST(BlockReader, DamageAndItsNumberInOrder) {
  Bytes plain = Pattern(150000, 9);
  Bytes good_xz = Stored(plain, kXor, true);
  Bytes sixteen = Pattern(16, 4);
  struct Row {
    const char* what;
    ScrambleKey key;
    bool compressed;
    Bytes archive;
    int number;
    size_t plain = 0;  // for the sound rows
  };
  auto with = [](Bytes stored, size_t flip, bool fix_checksum) {
    Bytes framed = Frame(stored);
    framed[8 + flip] ^= 0x40;
    if (fix_checksum) WriteLe32(framed.data() + 4, Crc32(framed.data() + 8, framed.size() - 8));
    return framed;
  };
  // The plain xz bytes cut short, or followed by bytes that are no stream, scrambled again.
  Bytes xz = good_xz;
  Scramble(xz, kXor);
  Bytes truncated_xz(xz.begin(), xz.end() - 20);
  Bytes trailing_xz = xz;
  trailing_xz.insert(trailing_xz.end(), 8, 0x5A);
  Scramble(truncated_xz, kXor);
  Scramble(trailing_xz, kXor);
  const size_t large = kBlockWindow + 64;  // Blowfish data longer than the window
  Row rows[] = {
      {"length 0", kXor, true, [] { Bytes a(16, 0); return a; }(), 61},
      {"length negative", kXor, true, [&] { Bytes a = Frame(good_xz); WriteLe32(a.data(), 0x80000000u); return a; }(), 61},
      {"length past the end", kXor, true, [&] { Bytes a = Frame(good_xz); a.pop_back(); return a; }(), 63},
      {"fields cut short", kXor, true, Bytes{1, 0, 0, 0, 9}, 63},
      {"checksum, data sound", kXor, true, with(good_xz, 100000, false), 62},
      {"checksum, and the data would not decode", kXor, true, with(good_xz, 0, false), 62},
      {"data in the first window (checksum fixed)", kXor, true, with(good_xz, 0, true), 60},
      {"data after several windows (checksum fixed)", kXor, true, with(good_xz, 140000, true), 60},
      {"xz stream cut short (checksum fixed)", kXor, true, Frame(truncated_xz), 60},
      {"bytes behind the xz stream", kXor, true, Frame(trailing_xz), 60},
      {"blowfish length not a multiple of 8", kBlowfish, false, Frame(Pattern(20)), 60},
      {"blowfish plain length too small", kBlowfish, false, Frame(BlowfishWithTrailer(24, 11, sixteen)), 60},
      {"blowfish plain length too large", kBlowfish, false, Frame(BlowfishWithTrailer(24, 21, sixteen)), 60},
      {"blowfish plain length 0", kBlowfish, false, Frame(BlowfishWithTrailer(8, 0, sixteen)), 60},
      // The trailer rule's two ends are sound.
      {"blowfish plain length 12 of 24", kBlowfish, false, Frame(BlowfishWithTrailer(24, 12, sixteen)), 0, 12},
      {"blowfish plain length 20 of 24", kBlowfish, false, Frame(BlowfishWithTrailer(24, 20, sixteen)), 0, 20},
      {"blowfish bad trailer, bad checksum",
       kBlowfish, false,
       [&] { Bytes a = Frame(BlowfishWithTrailer(24, 21, sixteen)); a[4] ^= 1; return a; }(), 62},
      {"blowfish bad trailer in a block larger than the window", kBlowfish, true,
       Frame(BlowfishWithTrailer(large, 5, sixteen)), 60},
  };
  for (const Row& row : rows) {
    Source source(row.archive);
    ArchiveReader reader(source, row.key, row.compressed);
    Bytes out;
    int pieces = 0;
    EXPECT_EQ(ReadAll(reader, 4096, out, &pieces), row.number) << row.what;
    if (row.number == 0) {  // the sound ones: the bytes in front of the trailer's length
      Bytes expected = sixteen;
      EXPECT_EQ(out.size(), row.plain) << row.what;
      expected.resize(row.plain, 0);
      EXPECT_EQ(out, expected) << row.what;
      continue;
    }
    if (row.number != 60) {
      EXPECT_EQ(pieces, 0) << row.what;  // nothing of the block was decoded
    }
    Bytes more;
    EXPECT_EQ(reader.NextPiece(more, 4096), row.number) << row.what;  // and it stays so
  }
}

// A read that fails anywhere, in either pass or at the Blowfish trailer, is a read
// failure, never taken for damaged data.
TEST(BlockReader, AFailedReadIsNeverCorruptData) {
  Bytes plain = Pattern(200000, 11);
  for (bool blowfish : {false, true}) {
    const ScrambleKey& key = blowfish ? kBlowfish : kXor;
    Bytes archive = Frame(Stored(plain, key, true));
    Source counting(archive);
    {
      ArchiveReader reader(counting, key, true);
      Bytes out;
      ASSERT_EQ(ReadAll(reader, 65536, out), 0);
    }
    for (int fail_at = 1; fail_at <= counting.reads_; ++fail_at) {
      Source source(archive, fail_at);
      ArchiveReader reader(source, key, true);
      Bytes out;
      int result = ReadAll(reader, 65536, out);
      if (source.reads_ < fail_at) {
        EXPECT_EQ(result, 0) << blowfish << " " << fail_at;  // the end was found before it
        continue;
      }
      EXPECT_EQ(result, kArchiveReadFailed) << blowfish << " " << fail_at;
      EXPECT_TRUE(plain.size() >= out.size() && std::equal(out.begin(), out.end(), plain.begin()))
          << blowfish << " " << fail_at;
    }
  }
}

}  // namespace
}  // namespace bv
