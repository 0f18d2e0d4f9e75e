// The archive: record queue, block reader with its corrupt numbers, record parsing,
// destination resolution, and the builder's packing read back by the engine's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <lzma.h>

#include "builder/archive_writer.h"
#include "builder/installer_writer.h"
#include "install/files/file_phase.h"
#include "payload/archive.h"
#include "payload/archive_record.h"
#include "payload/checksum.h"
#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "payload/xz.h"
#include "synthetic_engine.h"

#include "pattern_bytes.h"

namespace bv {
namespace {

using bvtest::Pattern;

// Prefixes content with its length as a 4-byte little-endian field, which is the framing
// RecordQueue and the archive reader split records by. For example, 10 bytes of content become 14
// bytes, starting 0A 00 00 00. The copy is skipped for empty content because an empty vector's
// data() may be null, and memcpy must not get a null pointer even with a zero count.
Bytes Framed(const Bytes& content) {
  Bytes out(4 + content.size());
  WriteLe32(out.data(), static_cast<uint32_t>(content.size()));
  if (!content.empty()) std::memcpy(out.data() + 4, content.data(), content.size());
  return out;
}

TEST(RecordQueue, RecordsSpanChunksAndUsedChunksAreReleased) {
  // The stream is a 14-byte first frame followed by a 3004-byte second frame, 3018 bytes in all.
  // The second length field occupies bytes 14 to 17, so cuts 15, 16 and 17 split it, and cuts 1
  // and 3 split the first length field.
  Bytes stream = Framed(Pattern(10, 1));
  Bytes second = Framed(Pattern(3000, 2));
  stream.insert(stream.end(), second.begin(), second.end());
  // Cut at every place, including inside the second length field.
  for (size_t cut : {1, 3, 5, 14, 15, 16, 17, 100, 3000}) {
    RecordQueue q;
    // The first part can complete no record at all (cut 1) or only the first one (cut 14 and
    // beyond). Either way the second Append must finish what is left, so both pop loops are
    // needed.
    q.Append(Bytes(stream.begin(), stream.begin() + cut));
    Bytes record;
    std::vector<Bytes> popped;
    while (q.Pop(record)) popped.push_back(record);
    q.Append(Bytes(stream.begin() + cut, stream.end()));
    while (q.Pop(record)) popped.push_back(record);
    ASSERT_EQ(popped.size(), 2u) << cut;
    EXPECT_EQ(popped[0], Pattern(10, 1)) << cut;
    EXPECT_EQ(popped[1], Pattern(3000, 2)) << cut;
    EXPECT_EQ(q.ChunkCount(), 0u) << cut;  // every chunk consumed and released
  }
}

// The second test shows that release happens per chunk, not only once the queue is empty.
TEST(RecordQueue, AChunkIsReleasedWhenItsLastByteIsTaken) {
  RecordQueue q;
  // a is 104 bytes and b is 54. Popping the first record takes all of a, so one chunk is left and
  // 54 bytes are queued.
  Bytes a = Framed(Pattern(100)), b = Framed(Pattern(50));
  q.Append(a);
  q.Append(b);
  Bytes record;
  ASSERT_TRUE(q.Pop(record));
  EXPECT_EQ(q.ChunkCount(), 1u);
  EXPECT_EQ(q.QueuedBytes(), b.size());
}

// Builds a stored archive of the given decoded blocks.
Bytes Archive(const std::vector<Bytes>& blocks, const ScrambleKey& key, bool compress) {
  // Each block is copied as is, or replaced by its xz encoding when compress is set. FrameArchive
  // then frames the stored blocks under the key, so a reader built with the same key and compress
  // flag sees the given blocks decoded.
  std::vector<Bytes> stored;
  for (const Bytes& b : blocks) {
    Bytes s = b;
    if (compress) XzEncode(b.data(), b.size(), 1, s);
    stored.push_back(s);
  }
  return FrameArchive(stored, key);
}

TEST(ArchiveReader, ReadsRecordsAcrossBlocksWithBothMethods) {
  // Record sizes run 0, 37, ..., 703, which with framing makes 80 + 37 * 190 = 7110 bytes. Cut
  // every 300 bytes, that gives 24 blocks, so records and length fields fall across block borders
  // throughout.
  Bytes stream;
  for (int i = 0; i < 20; ++i) {
    Bytes r = Framed(Pattern(static_cast<size_t>(i * 37), static_cast<uint32_t>(i)));
    stream.insert(stream.end(), r.begin(), r.end());
  }
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < stream.size(); at += 300)
    blocks.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 300));
  // All four combinations of scrambling method and compression must give the same records from the
  // same blocks.
  for (bool blowfish : {false, true}) {
    for (bool compress : {false, true}) {
      ScrambleKey key{blowfish, 0x12345678, {1, 2, 3, 4, 5, 6, 7, 8}};
      Bytes archive = Archive(blocks, key, compress);
      ArchiveReader reader(archive.data(), archive.size(), key, compress);
      for (int i = 0; i < 20; ++i) {
        Bytes record;
        ASSERT_EQ(reader.NextRecord(record), 0) << i;
        EXPECT_EQ(record, Pattern(static_cast<size_t>(i * 37), static_cast<uint32_t>(i)));
      }
      EXPECT_EQ(reader.remaining(), 0u);
      Bytes more;
      // Once every record has been taken, the reader reports 63 rather than an empty record.
      EXPECT_EQ(reader.NextRecord(more), 63);  // the archive ends first
    }
  }
}

// Reads every record through NextPiece, as the engine's decoding thread hands them over.
int RecordsByPieces(ArchiveReader& reader, size_t limit, std::vector<Bytes>& records, size_t* largest = nullptr,
                    int* block_starts = nullptr) {
  // Whole records are popped before the next piece is asked for. That way the records completed by
  // the last piece are collected on the loop after it, before NextPiece fails. The loop has no
  // other exit, so a full read returns the reader's end number (63 in the tests) and a damaged one
  // returns its corrupt number.
  RecordQueue queue;
  for (;;) {
    Bytes record;
    while (queue.Pop(record)) records.push_back(record);
    Bytes piece;
    bool start = false;
    if (int failed = reader.NextPiece(piece, limit, &start)) return failed;
    if (largest) *largest = std::max(*largest, piece.size());
    // start is set on the first piece of each block, so block_starts counts blocks no matter how
    // finely they are cut.
    if (block_starts && start) ++*block_starts;
    queue.Append(std::move(piece));
  }
}

TEST(ArchiveReader, PiecesGiveTheSameRecordsInBoundedSizes) {
  // Each of the 3 blocks holds 4 records of 700 * i + b bytes, for example 0, 700, 1400 and 2100
  // in block 0. The records never cross a block border here, so the expected list is simply their
  // order.
  std::vector<Bytes> expected, blocks;
  for (int b = 0; b < 3; ++b) {
    Bytes block;
    for (int i = 0; i < 4; ++i) {
      expected.push_back(Pattern(static_cast<size_t>(700 * i + b), static_cast<uint32_t>(b * 10 + i)));
      Bytes r = Framed(expected.back());
      block.insert(block.end(), r.begin(), r.end());
    }
    blocks.push_back(block);
  }
  for (bool compress : {false, true}) {
    // A limit of 1 forces one-byte pieces. A limit of 1 MiB lets a whole block through in one
    // piece.
    for (size_t limit : {size_t(1), size_t(100), size_t(1 << 20)}) {
      ScrambleKey key{false, 0x31415926, {}};
      Bytes archive = Archive(blocks, key, compress);
      ArchiveReader reader(archive.data(), archive.size(), key, compress);
      std::vector<Bytes> records;
      size_t largest = 0;
      int starts = 0;
      EXPECT_EQ(RecordsByPieces(reader, limit, records, &largest, &starts), 63) << compress << limit;
      EXPECT_EQ(records, expected) << compress << " " << limit;
      // The number of block starts must be 3 at every limit, so cutting a block into pieces never
      // counts it as a new block.
      EXPECT_EQ(starts, 3);
      // Compressed or stored, blocks come in pieces of the limit.
      EXPECT_LE(largest, limit);
    }
  }
}

// A record's data can be taken from the queue in place, and read a second time by a
// reader of its own that starts at the block named by the queue's origin and skips to it:
// how the engine writes a large file as it is decoded and starts again when it must.
TEST(ArchiveReader, DataFoundAgainFromItsOrigin) {
  Bytes stream;
  std::vector<Bytes> expected;
  for (int i = 0; i < 6; ++i) {
    // Record sizes are 900, 2600, ..., 9400. With framing that makes 30924 bytes, which becomes 16
    // blocks of up to 2000 bytes.
    expected.push_back(Pattern(static_cast<size_t>(900 + 1700 * i), static_cast<uint32_t>(i + 7)));
    Bytes r = Framed(expected.back());
    stream.insert(stream.end(), r.begin(), r.end());
  }
  std::vector<Bytes> blocks;
  for (size_t at = 0; at < stream.size(); at += 2000)  // length fields split as they fall
    blocks.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 2000));
  for (bool compress : {false, true}) {
    ScrambleKey key{false, 0x600DF00D, {}};
    Bytes archive = Archive(blocks, key, compress);
    ArchiveReader reader(archive.data(), archive.size(), key, compress);
    RecordQueue queue;
    // Each piece is appended with its origin: the block it came from and its offset within that
    // block's decoded bytes. FrontOrigin relies on that origin later.
    auto fill = [&] {
      Bytes piece;
      if (reader.NextPiece(piece, 333) != 0) return false;
      queue.Append(std::move(piece), reader.piece_block(), reader.piece_offset());
      return true;
    };
    for (size_t i = 0; i < expected.size(); ++i) {
      uint32_t length = 0;
      while (!queue.PopLength(length)) ASSERT_TRUE(fill()) << compress << i;
      ASSERT_EQ(length, expected[i].size());
      while (queue.ChunkCount() == 0) ASSERT_TRUE(fill());
      uint64_t block = 0, offset = 0;
      // For example, record 2's length field starts at decoded byte 3508, so its data starts at
      // 3512. That is block 1 (bytes 2000 to 3999) at offset 1512.
      ASSERT_TRUE(queue.FrontOrigin(block, offset));
      // The first pass, in place.
      Bytes taken;
      while (taken.size() < length) {
        while (queue.ChunkCount() == 0) ASSERT_TRUE(fill());
        // The loop relies on Front lowering n to what the front chunk holds. With pieces of at
        // most 333 bytes, a record of 900 bytes or more is taken in several steps.
        size_t n = length - taken.size();
        const uint8_t* at = queue.Front(n);
        taken.insert(taken.end(), at, at + n);
        queue.Drop(n);
      }
      EXPECT_EQ(taken, expected[i]) << compress << i;
      // The second, from the origin.
      ArchiveReader again(archive.data(), archive.size(), key, compress);
      // The fresh reader starts at the named block. Everything decoded before offset is skipped,
      // which shows the origin alone is enough to find the data again.
      again.Seek(static_cast<size_t>(block));
      Bytes decoded;
      while (decoded.size() < offset + length) {
        Bytes piece;
        ASSERT_EQ(again.NextPiece(piece, 500), 0) << compress << i;
        decoded.insert(decoded.end(), piece.begin(), piece.end());
      }
      EXPECT_EQ(Bytes(decoded.begin() + static_cast<ptrdiff_t>(offset),
                      decoded.begin() + static_cast<ptrdiff_t>(offset + length)),
                expected[i])
          << compress << i;
    }
    // The last block ends where the last record ends, so nothing is left queued.
    EXPECT_EQ(queue.ChunkCount(), 0u);
  }
}

TEST(ArchiveReader, PiecesStopAtADamagedBlockAfterTheGoodOnes) {
  ScrambleKey key{false, 0x0BADF00D, {}};
  Bytes first = Framed(Pattern(3000, 1)), second = Framed(Pattern(3000, 2));
  Bytes archive = Archive({first, second}, key, true);
  // Damage the second block's xz data and give it a matching stored checksum.
  size_t second_at = 8 + ReadLe32(archive.data());
  archive[second_at + 8 + 30] ^= 0x40;
  uint32_t length = ReadLe32(archive.data() + second_at);
  // The checksum is recomputed over the damaged data. The check passes, so the failure must come
  // from xz decoding, which the test expects as 60.
  WriteLe32(archive.data() + second_at + 4, Crc32(archive.data() + second_at + 8, length));
  ArchiveReader reader(archive.data(), archive.size(), key, true);
  std::vector<Bytes> records;
  // The first block's single 3004-byte frame is whole before the second block is reached, even at
  // 512-byte pieces.
  EXPECT_EQ(RecordsByPieces(reader, 512, records), 60);
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0], Pattern(3000, 1));  // the good block's record came through whole
  Bytes more;
  EXPECT_NE(reader.NextPiece(more, 512), 0);  // and nothing more comes after the failure
}

TEST(ArchiveReader, EachDamagedBlockHasItsNumber) {
  ScrambleKey key{false, 0xA5A5A5A5, {}};
  // A single compressed block, framed the same way, which every row damages in its own way.
  Bytes good = Archive({Framed(Pattern(500))}, key, true);
  struct Row {
    const char* what;
    std::function<void(Bytes&)> damage;
    int number;
  } rows[] = {
      {"length 0", [](Bytes& a) { WriteLe32(a.data(), 0); }, 61},
      {"length negative", [](Bytes& a) { WriteLe32(a.data(), 0xFFFFFFF0); }, 61},
      {"length past the end", [](Bytes& a) { WriteLe32(a.data(), ReadLe32(a.data()) + 1); }, 63},
      {"checksum", [](Bytes& a) { a[4] ^= 1; }, 62},
      {"data (checksum fixed)",
       [](Bytes& a) {
         a[8 + 20] ^= 0x40;
         // The block fills the rest of the archive, so the checksum covers size minus the 8 header
         // bytes.
         WriteLe32(a.data() + 4, Crc32(a.data() + 8, a.size() - 8));
       },
       60},
      {"fewer than 8 bytes", [](Bytes& a) { a.resize(6); }, 63},
  };
  for (const Row& r : rows) {
    Bytes a = good;
    r.damage(a);
    ArchiveReader reader(a.data(), a.size(), key, true);
    Bytes record;
    EXPECT_EQ(reader.NextRecord(record), r.number) << r.what;
  }
  // Blowfish data whose plain-length rule fails decodes to nothing: corrupt 60.
  ScrambleKey bf{true, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
  Bytes stored = Pattern(16);
  Bytes a = FrameArchive({}, bf);
  // The frame is built by hand with a valid checksum, so the decode step is the only one that can
  // fail.
  Bytes frame(8);
  WriteLe32(frame.data(), 16);
  WriteLe32(frame.data() + 4, Crc32(stored.data(), stored.size()));
  frame.insert(frame.end(), stored.begin(), stored.end());
  ArchiveReader reader(frame.data(), frame.size(), bf, false);
  Bytes record;
  EXPECT_EQ(reader.NextRecord(record), 60);
}

TEST(ArchiveReader, WholeArchiveChecks) {
  // CheckArchive takes the expected size and CRC of the whole archive. A size mismatch gives 46
  // and a checksum mismatch gives 55.
  Bytes a = Pattern(100);
  uint32_t crc = Crc32(a.data(), a.size());
  EXPECT_EQ(CheckArchive(a.data(), a.size(), 100, crc), 0);
  EXPECT_EQ(CheckArchive(a.data(), a.size(), 99, crc), 46);
  EXPECT_EQ(CheckArchive(a.data(), a.size(), 100, crc ^ 1), 55);
}

// A source over memory that counts what is read and can fail from a given offset on, as a
// file whose read breaks off would.
class CountingSource : public ArchiveSource {
 public:
  // fail_from defaults to SIZE_MAX, so the source never fails unless told to. data_ is a
  // reference, so the Bytes passed in must outlive the source.
  CountingSource(const Bytes& data, size_t fail_from = SIZE_MAX) : data_(data), fail_from_(fail_from) {}
  size_t size() const override { return data_.size(); }
  bool Read(size_t offset, uint8_t* out, size_t n) override {
    // Any read whose end would pass fail_from fails whole, and nothing is counted for it.
    if (offset + n > fail_from_) return false;
    largest_ = std::max(largest_, n);
    read_ += n;
    std::memcpy(out, data_.data() + offset, n);
    return true;
  }
  // largest_ is the biggest single read and read_ the total, which the tests compare with window
  // sizes.
  size_t largest_ = 0, read_ = 0;

 private:
  const Bytes& data_;
  size_t fail_from_;
};

TEST(ArchiveReader, ThroughASourceReadsOnlyOneBlockAtATime) {
  std::vector<Bytes> blocks;
  Bytes stream;
  for (int i = 0; i < 8; ++i) {
    // There are 8 blocks, each a single 5004-byte frame, so every NextRecord needs a new block.
    Bytes r = Framed(Pattern(5000, static_cast<uint32_t>(i)));
    blocks.push_back(r);
  }
  ScrambleKey key{false, 0x5a5a5a5a, {}};
  Bytes archive = Archive(blocks, key, true);
  CountingSource source(archive);
  // The last argument is the window size. The check reads the archive in 512-byte steps instead of
  // all at once.
  ASSERT_EQ(CheckArchive(source, static_cast<int32_t>(archive.size()), Crc32(archive.data(), archive.size()), 512),
            0);
  EXPECT_EQ(source.largest_, 512u);  // the whole-archive check goes through a small window
  // This is reset so that the bound below measures only the reader's reads.
  source.largest_ = 0;
  ArchiveReader reader(source, key, true);
  for (int i = 0; i < 8; ++i) {
    Bytes record;
    ASSERT_EQ(reader.NextRecord(record), 0) << i;
    EXPECT_EQ(record, Pattern(5000, static_cast<uint32_t>(i)));
  }
  EXPECT_LE(source.largest_, kBlockWindow);  // a window at a time, never the whole
}

TEST(ArchiveReader, ASourceThatFailsIsNotTakenForCorruptData) {
  ScrambleKey key{false, 7, {}};
  Bytes archive = Archive({Framed(Pattern(100)), Framed(Pattern(100, 2))}, key, false);
  uint32_t crc = Crc32(archive.data(), archive.size());
  struct Case {
    size_t fail_from;
    int check, first, second;
  } cases[] = {
      {SIZE_MAX, 0, 0, 0},
      {archive.size() - 1, kArchiveReadFailed, 0, kArchiveReadFailed},  // the second block's data
      {4, kArchiveReadFailed, kArchiveReadFailed, kArchiveReadFailed},  // the first length field
  };
  for (const Case& c : cases) {
    CountingSource source(archive, c.fail_from);
    EXPECT_EQ(CheckArchive(source, static_cast<int32_t>(archive.size()), crc, 64), c.check) << c.fail_from;
    ArchiveReader reader(source, key, false);
    Bytes record;
    EXPECT_EQ(reader.NextRecord(record), c.first) << c.fail_from;
    if (c.first == 0) {
      EXPECT_EQ(reader.NextRecord(record), c.second) << c.fail_from;
    }
  }
  CountingSource whole(archive);
  // Through a source, a wrong size and a wrong checksum give the same 46 and 55 as the in-memory
  // check.
  EXPECT_EQ(CheckArchive(whole, static_cast<int32_t>(archive.size()) - 1, crc), 46);
  EXPECT_EQ(CheckArchive(whole, static_cast<int32_t>(archive.size()), crc ^ 1), 55);
}

// Sets every field to a value that is not empty. The shortcut icon is set only when
// HasShortcutIcon says the flags call for it, and the package option only for kKindPackage, so the
// record matches what the writer and parser keep. The 77 data bytes match the size the tests pass
// to ParseArchiveRecord.
ArchiveRecord SampleRecord(uint32_t kind = 0, uint32_t flags = 0) {
  ArchiveRecord r;
  r.name = "sub\\file.txt";
  r.kind = kind;
  r.flags = flags;
  r.attributes = 0x20;
  r.date = {2024, 3, 5, 7, 4, 9};
  r.info = "1.2.3.4";
  if (r.HasShortcutIcon()) r.shortcut_icon = u"icon.ico";
  r.shortcut_arguments = "--x";
  r.destination = u"";
  r.start_in = "%InstallDir%";
  if (kind == kKindPackage) r.package_option = 3;
  r.data = Pattern(77);
  r.data_checksum = Crc32(r.data.data(), r.data.size());
  return r;
}

TEST(ArchiveRecordTest, RoundTripsWithTheConditionalFields) {
  // Each kind and flags pair goes through SampleRecord, so the conditional fields differ between
  // rows, and each must survive writing and parsing unchanged.
  for (auto [kind, flags] : {std::pair{0u, 0u}, {0u, 1u}, {0u, 2u}, {11u, 0x80u}, {4u, 0x20u}}) {
    ArchiveRecord r = SampleRecord(kind, flags);
    Bytes bytes = WriteArchiveRecord(r);
    ArchiveRecord back;
    ASSERT_EQ(ParseArchiveRecord(bytes, 77, back), 0) << kind << " " << flags;
    EXPECT_EQ(back, r);
  }
  // A record with no data and a zero checksum parses with size 0 and comes back with empty data.
  ArchiveRecord empty = SampleRecord();
  empty.data.clear();
  empty.data_checksum = 0;
  Bytes bytes = WriteArchiveRecord(empty);
  ArchiveRecord back;
  EXPECT_EQ(ParseArchiveRecord(bytes, 0, back), 0);
  EXPECT_TRUE(back.data.empty());
}

// The fields read alone, as the engine does for a large record, give what the whole
// record gives; fields that run past the head are refused.
TEST(ArchiveRecordTest, FieldsAloneAsInTheWholeRecord) {
  ArchiveRecord r;
  r.name = "dir\\big.bin";
  r.kind = kKindPackage;
  r.flags = kFileDesktopShortcut;
  r.info = "1.2";
  r.shortcut_icon = u"icon.ico";
  r.destination = u"%InstallDir%\\x\\";
  r.package_option = 3;
  r.data = Pattern(40);
  Bytes whole = WriteArchiveRecord(r);
  Bytes head = WriteArchiveRecordHead(r);
  ArchiveRecord fields;
  // data_at starts at 99 so that the test proves the parser writes it.
  size_t data_at = 99;
  ASSERT_EQ(ParseArchiveRecordHead(head, fields, data_at), 0);
  EXPECT_EQ(data_at, head.size());
  ArchiveRecord parsed;
  ASSERT_EQ(ParseArchiveRecord(whole, 40, parsed), 0);
  parsed.data.clear();
  // The checksum is copied across because only the fields are compared. The data is cleared on the
  // whole-record side for the same reason.
  fields.data_checksum = parsed.data_checksum;
  EXPECT_EQ(fields, parsed);
  Bytes cut(head.begin(), head.end() - 1);
  // A head one byte short gives 100, the number for a field running past the end.
  EXPECT_EQ(ParseArchiveRecordHead(cut, fields, data_at), 100);
  Bytes nameless = head;
  // Dropping as many leading bytes as the name has gives 70, the same number as an empty name in
  // the table below.
  nameless.erase(nameless.begin(), nameless.begin() + static_cast<ptrdiff_t>(r.name.size()));
  EXPECT_EQ(ParseArchiveRecordHead(nameless, fields, data_at), 70);
}

TEST(ArchiveRecordTest, EachDamageHasItsNumber) {
  struct Row {
    const char* what;
    std::function<void(ArchiveRecord&)> change;
    int32_t size;
    int number;
  } rows[] = {
      {"empty name", [](ArchiveRecord& r) { r.name.clear(); }, 77, 70},
      {"kind 3", [](ArchiveRecord& r) { r.kind = 3; }, 77, 110},
      {"kind 2", [](ArchiveRecord& r) { r.kind = 2; }, 77, 110},
      {"kind 13", [](ArchiveRecord& r) { r.kind = 13; }, 77, 110},
      {"negative size", [](ArchiveRecord&) {}, -1, 71},
      {"size above 1 GiB", [](ArchiveRecord&) {}, 0x40000001, 72},
      {"size larger than the record", [](ArchiveRecord&) {}, 78, 100},
  };
  for (const Row& row : rows) {
    ArchiveRecord r = SampleRecord();
    row.change(r);
    Bytes bytes = WriteArchiveRecord(r);
    ArchiveRecord back;
    EXPECT_EQ(ParseArchiveRecord(bytes, row.size, back), row.number) << row.what;
  }
  ArchiveRecord r = SampleRecord();
  Bytes bytes = WriteArchiveRecord(r);
  // With the stored data checksum left as it was, a changed data byte also gives 100.
  bytes[bytes.size() - 10] ^= 1;  // a data byte
  ArchiveRecord back;
  EXPECT_EQ(ParseArchiveRecord(bytes, 77, back), 100);
  for (size_t cut = 0; cut < 40; ++cut) {  // cut short anywhere in the fields
    Bytes whole = WriteArchiveRecord(SampleRecord());
    Bytes shorter(whole.begin(), whole.begin() + static_cast<long>(cut));
    ArchiveRecord out;
    int n = ParseArchiveRecord(shorter, 77, out);
    // A cut anywhere in the fields gives 70 or 100, never success and never another number.
    EXPECT_TRUE(n == 100 || n == 70) << cut;
  }
}

// Stands in for the engine's variable expansion, giving the same folders as the context below. A
// destination with %SharedDir% therefore resolves under shared_dir.
String Expand(const String& s) {
  String out = s;
  ReplaceAll(out, u"%SharedDir%", u"C:\\Common\\Acme");
  ReplaceAll(out, u"%InstallDir%", u"C:\\Apps\\Notes");
  return out;
}

TEST(Destinations, ResolveByDestinationFlagsAndKind) {
  DestinationContext c;
  c.install_dir = u"C:\\Apps\\Notes";
  c.shared_dir = u"C:\\Common\\Acme";
  c.fonts_dir = u"C:\\windows\\Fonts";
  c.system_dir = u"C:\\windows\\system32";
  c.uninstall_dir = u"C:\\Apps\\Notes\\uninst";
  c.expand = &Expand;
  struct Row {
    uint32_t kind, flags;
    const char16_t* destination;
    const char16_t* path;
    bool in_install;
  } rows[] = {
      {0, 0, u"", u"C:\\Apps\\Notes\\sub\\file.txt", true},
      {1, 0, u"", u"C:\\Common\\Acme\\sub\\file.txt", false},
      {4, 0, u"", u"C:\\windows\\Fonts\\sub\\file.txt", false},
      {5, 0, u"", u"C:\\Apps\\Notes\\sub\\file.txt", true},
      {6, 0, u"", u"C:\\windows\\system32\\sub\\file.txt", false},
      {7, 0, u"", u"C:\\windows\\system32\\sub\\file.txt", false},
      {8, 0, u"", u"C:\\windows\\system32\\sub\\file.txt", false},
      {12, 0, u"", u"C:\\Apps\\Notes\\sub\\file.txt", true},
      // a destination folder lands the file under its own name; a file path is complete
      {0, 0, u"%SharedDir%\\Sub\\", u"C:\\Common\\Acme\\Sub\\file.txt", true},
      {0, 0, u"%SharedDir%\\Sub\\other.dll", u"C:\\Common\\Acme\\Sub\\other.dll", true},
      {0, 0, u"%SharedDir%\\Sub\\\\", u"C:\\Common\\Acme\\Sub\\file.txt", true},
      {0, 0, u"data\\", u"C:\\Apps\\Notes\\data\\file.txt", true},
      {1, 0, u"data\\", u"C:\\Common\\Acme\\data\\file.txt", true},
      {0, 0, u"renamed.txt", u"C:\\Apps\\Notes\\renamed.txt", true},
      // the uninstall-data folder, whatever the kind; the font is still a font
      {4, 0x40, u"", u"C:\\Apps\\Notes\\uninst\\sub\\file.txt", false},
      {0, 0x40, u"", u"C:\\Apps\\Notes\\uninst\\sub\\file.txt", true},
  };
  for (const Row& r : rows) {
    ArchiveRecord record = SampleRecord(r.kind, r.flags);
    record.destination = r.destination;
    Destination d;
    ASSERT_EQ(ResolveDestination(record, c, d), 0);
    EXPECT_EQ(ToUtf8(d.path), ToUtf8(r.path)) << r.kind << " " << ToUtf8(r.destination);
    EXPECT_EQ(d.in_install_folder, r.in_install) << r.kind << " " << ToUtf8(r.destination);
  }
  ArchiveRecord bad = SampleRecord(3);
  Destination d;
  EXPECT_EQ(ResolveDestination(bad, c, d), 110);
}

TEST(Destinations, PortableSharedFiles) {
  DestinationContext c;
  c.install_dir = u"D:\\Portable\\Notes";
  c.shared_dir = u"D:\\Portable\\Common";
  // The portable case sets no expand function, and each of its rows avoids variables in the path
  // it keeps.
  c.portable = true;
  c.portable_shared_path = u"D:\\Portable\\Shared";
  struct Row {
    const char16_t* destination;
    const char16_t* path;
  } rows[] = {
      {u"lib\\", u"D:\\Portable\\Shared\\lib\\file.txt"},       // relative with a folder
      {u"lib.dll", u"D:\\Portable\\Common\\sub\\file.txt"},     // no backslash: dropped
      {u"C:\\abs\\", u"D:\\Portable\\Common\\sub\\file.txt"},   // absolute: dropped
      {u"%X%\\lib\\", u"D:\\Portable\\Common\\sub\\file.txt"},  // variable: dropped
  };
  for (const Row& r : rows) {
    ArchiveRecord record = SampleRecord(1);
    record.destination = r.destination;
    Destination d;
    ASSERT_EQ(ResolveDestination(record, c, d), 0);
    EXPECT_EQ(ToUtf8(d.path), ToUtf8(r.path)) << ToUtf8(r.destination);
  }
}

TEST(FilePhase, ProgressAndFontList) {
  // The file phase runs from 28 to 83. Five of ten files gives 59, and zero of zero gives 28
  // instead of dividing by zero.
  EXPECT_EQ(FilePhaseProgress(0, 10), 28);
  EXPECT_EQ(FilePhaseProgress(5, 10), 59);
  EXPECT_EQ(FilePhaseProgress(9, 10), 83);
  EXPECT_EQ(FilePhaseProgress(0, 0), 28);
  // Each font entry is the quoted name and the quoted file name, each followed by a space.
  EXPECT_EQ(FontListEntry(u"Acme Sans", u"acme.ttf"), u"\"Acme Sans\" \"acme.ttf\" ");
}

std::vector<ArchiveEntry> ManyEntries() {
  std::vector<ArchiveEntry> entries;
  // Six entries of mixed size, from 0 bytes to 200000. Overwriting the first half of each with a
  // short repeating run makes part of every larger file compress and part resist it.
  for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(65536), size_t(200000), size_t(3)}) {
    ArchiveEntry e;
    e.record = SampleRecord();
    e.record.name = "f" + std::to_string(entries.size());
    e.record.data = Pattern(size, static_cast<uint32_t>(size));
    for (size_t i = 0; i < size / 2; ++i) e.record.data[i] = static_cast<uint8_t>(i % 11);
    entries.push_back(e);
  }
  // Then come 2000 records of 0 to 49 bytes, so many length fields fall near block ends. That
  // gives 2006 entries in all.
  for (int i = 0; i < 2000; ++i) {
    ArchiveEntry e;
    e.record = SampleRecord();
    e.record.name = "small\\" + std::to_string(i);
    e.record.data = Pattern(static_cast<size_t>(i % 50), static_cast<uint32_t>(i));
    entries.push_back(e);
  }
  return entries;
}

TEST(ArchiveWriter, SameBytesForAnyThreadCountAndNoSplitLengthField) {
  std::vector<ArchiveEntry> entries = ManyEntries();
  ArchiveOptions options;
  options.block_size = 4096 + 3;  // odd, so that length fields often meet a block's end
  options.xz_preset = 1;
  BuiltArchive one, two, four;
  std::string error;
  options.threads = 1;
  ASSERT_TRUE(BuildArchive(entries, options, one, error)) << error;
  options.threads = 2;
  ASSERT_TRUE(BuildArchive(entries, options, two, error)) << error;
  options.threads = 4;
  ASSERT_TRUE(BuildArchive(entries, options, four, error)) << error;
  // The packing must not depend on the thread count. Blocks built by 1, 2 and 4 threads must match
  // byte for byte.
  EXPECT_EQ(one.blocks, two.blocks);
  EXPECT_EQ(one.blocks, four.blocks);
  EXPECT_GT(one.blocks.size(), 50u);

  // Walk the decoded stream: every length field lies inside one block.
  std::vector<size_t> ends;
  Bytes stream;
  for (const Bytes& b : one.blocks) {
    Bytes plain;
    ASSERT_TRUE(XzDecode(b.data(), b.size(), plain));
    EXPECT_LE(plain.size(), options.block_size);
    stream.insert(stream.end(), plain.begin(), plain.end());
    // ends holds the cumulative decoded size after each block, which marks where each block ends
    // in the stream.
    ends.push_back(stream.size());
  }
  size_t at = 0, record = 0;
  while (at < stream.size()) {
    // A length field at byte 4097 of a 4099-byte block would cover 4097 to 4100 and cross the end
    // at 4099. The writer must never leave a field like that.
    for (size_t end : ends) EXPECT_FALSE(at < end && at + 4 > end) << "length split at " << at;
    at += 4 + ReadLe32(stream.data() + at);
    ++record;
  }
  EXPECT_EQ(record, entries.size());
}

// A program's first bytes: the MZ header pointing at a PE header for `machine`.
Bytes ProgramBytes(size_t size, uint16_t machine, uint32_t seed) {
  // The PE header offset is stored at 0x3C. The PE signature is placed at 0x80, and the machine
  // field follows it at 0x84. The rest of the bytes are pattern.
  Bytes b = Pattern(size, seed);
  b[0] = 'M';
  b[1] = 'Z';
  WriteLe32(b.data() + 0x3C, 0x80);
  std::memcpy(b.data() + 0x80, "PE\0\0", 4);
  WriteLe16(b.data() + 0x84, machine);
  return b;
}

// The filters of the first block of an xz stream.
std::vector<lzma_vli> XzFilters(const Bytes& xz) {
  std::vector<lzma_vli> ids;
  // An xz stream header takes 12 bytes, so the first block header starts at byte 12. Its first
  // byte encodes the header's size, which is why 13 bytes are needed.
  if (xz.size() < 13) return ids;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 0;
  block.check = LZMA_CHECK_CRC32;
  block.filters = filters;
  block.header_size = lzma_block_header_size_decode(xz[12]);
  if (xz.size() < 12 + block.header_size || lzma_block_header_decode(&block, nullptr, xz.data() + 12) != LZMA_OK)
    return ids;
  // liblzma ends the decoded chain with LZMA_VLI_UNKNOWN and allocates each filter's options, so
  // they are freed here. A failed decode returns no ids, which the test below treats as an error.
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    ids.push_back(filters[i].id);
    free(filters[i].options);
  }
  return ids;
}

TEST(ArchiveWriter, BlocksOfProgramsGetTheBranchFilter) {
  struct Row {
    const char* what;
    Bytes data;
    bool program;
  } rows[] = {
      {"i386", ProgramBytes(5000, 0x14C, 1), true},
      {"x86-64", ProgramBytes(5000, 0x8664, 2), true},
      {"ARM64", ProgramBytes(5000, 0xAA64, 3), false},
      {"MZ without PE", [] { Bytes b = ProgramBytes(5000, 0x14C, 4); b[0x80] = 'X'; return b; }(), false},
      {"PE header past the end", [] { Bytes b = ProgramBytes(0x84, 0x14C, 5); return b; }(), false},
      {"text", Pattern(5000, 6), false},
  };
  // Only i386 and x86-64 programs count. ARM64, a missing PE signature, a file too short to hold
  // the machine field, and plain bytes do not.
  for (const Row& r : rows) EXPECT_EQ(IsX86Program(r.data.data(), r.data.size()), r.program) << r.what;

  // Blocks of 16 KiB: a block takes the filter when programs fill more than half of it.
  // Every block decodes to its bytes.
  std::vector<ArchiveEntry> entries(3);
  entries[0].record.name = "app.exe";
  entries[0].record.data = ProgramBytes(20000, 0x14C, 7);
  entries[1].record.name = "readme.txt";
  entries[1].record.data = Pattern(40000, 8);
  entries[2].record.name = "lib.dll";
  entries[2].record.data = ProgramBytes(30000, 0x8664, 9);
  ArchiveOptions options;
  options.block_size = 16384;
  options.xz_preset = 1;
  BuiltArchive built;
  std::string error;
  ASSERT_TRUE(BuildArchive(entries, options, built, error)) << error;
  std::vector<bool> filtered;
  Bytes stream;
  for (const Bytes& b : built.blocks) {
    std::vector<lzma_vli> ids = XzFilters(b);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), LZMA_FILTER_LZMA2);
    // A filtered block's chain is the x86 branch filter followed by LZMA2. Any other chain counts
    // as unfiltered.
    filtered.push_back(ids.size() == 2 && ids[0] == LZMA_FILTER_X86);
    Bytes plain;
    ASSERT_TRUE(XzDecode(b.data(), b.size(), plain));
    stream.insert(stream.end(), plain.begin(), plain.end());
  }
  // app.exe: block 0 and a fifth of 1; readme.txt: the rest of 1 to two thirds of 3;
  // lib.dll: the rest of 3, then 4 and 5.
  EXPECT_EQ(filtered, (std::vector<bool>{true, false, false, false, true, true}));
  // plain_bytes must equal the decoded size of all blocks together.
  EXPECT_EQ(stream.size(), built.plain_bytes);
  size_t at = 0;
  for (const ArchiveEntry& e : entries) {
    uint32_t length = ReadLe32(stream.data() + at);
    Bytes record(stream.begin() + static_cast<long>(at) + 4, stream.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
    // A record's data must appear unchanged somewhere inside its record, whether or not its block
    // was filtered.
    EXPECT_NE(std::search(record.begin(), record.end(), e.record.data.begin(), e.record.data.end()), record.end())
        << e.record.name;
  }
}

TEST(ArchiveWriter, InstallersRoundTripInBothPlacementsAndMethods) {
  std::vector<ArchiveEntry> entries = ManyEntries();
  ArchiveOptions options;
  options.block_size = 65536;
  options.xz_preset = 1;
  BuiltArchive built;
  std::string error;
  ASSERT_TRUE(BuildArchive(entries, options, built, error)) << error;
  // Both placements and both scrambling methods are tried on the same built archive, so any
  // difference comes from the installer writing and reading.
  for (uint8_t placement : {0, 1}) {
    for (bool blowfish : {false, true}) {
      InstallerSpec spec;
      spec.engine = bvtest::SyntheticEngine();
      spec.master_record = Pattern(100);
      spec.blowfish = blowfish;
      spec.key = {3, 1, 4, 1, 5, 9, 2, 6};
      spec.archive_blocks = built.blocks;
      spec.entry_sizes = built.entry_sizes;
      spec.archive_placement = placement;
      Bytes installer;
      ASSERT_TRUE(WriteInstaller(spec, installer, error)) << error;
      InstallerPayload p;
      ASSERT_EQ(ReadInstallerPayload(installer.data(), installer.size(), p).kind, PayloadOutcome::kOk);
      size_t n = 0;
      int corrupt = ForEachArchiveRecord(installer.data(), installer.size(), p, placement, true,
                                         [&](size_t i, ArchiveRecord& r) {
                                           EXPECT_EQ(r.name, entries[i].record.name);
                                           EXPECT_EQ(r.data, entries[i].record.data);
                                           ++n;
                                           return true;
                                         });
      EXPECT_EQ(corrupt, 0) << int(placement) << blowfish;
      EXPECT_EQ(n, entries.size());
    }
  }
}

// Damage anywhere in the section ends in a corrupt number (or, rarely, goes unnoticed in
// padding), never in a read outside the buffers (the sanitizer build checks that).
TEST(InstallerReader, RandomDamageIsAlwaysCaught) {
  std::vector<ArchiveEntry> entries = ManyEntries();
  entries.resize(30);
  ArchiveOptions options;
  options.block_size = 8192;
  BuiltArchive built;
  std::string error;
  ASSERT_TRUE(BuildArchive(entries, options, built, error));
  for (bool blowfish : {false, true}) {
    InstallerSpec spec;
    spec.engine = bvtest::SyntheticEngine();
    spec.master_record = Pattern(300);
    spec.blowfish = blowfish;
    spec.archive_blocks = built.blocks;
    spec.entry_sizes = built.entry_sizes;
    Bytes installer;
    InstallerLayout layout;
    ASSERT_TRUE(WriteInstaller(spec, installer, error, &layout));
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so every run damages the same bytes. The low
    // bits are shifted away because they repeat over short periods.
    auto next = [&seed] {
      seed = seed * 1664525 + 1013904223;
      return seed >> 8;
    };
    int caught = 0;
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = installer;
      // The damaged byte is chosen from the section, from raw_offset up to archive_end bytes
      // further on.
      size_t at = layout.raw_offset + next() % layout.archive_end;
      // The XOR value runs from 1 to 255, so the byte always changes.
      damaged[at] ^= static_cast<uint8_t>(1 + next() % 255);
      InstallerPayload p;
      PayloadOutcome o = ReadInstallerPayload(damaged.data(), damaged.size(), p);
      int corrupt = o.kind == PayloadOutcome::kOk
                        ? ForEachArchiveRecord(damaged.data(), damaged.size(), p, 0, true,
                                               [](size_t, ArchiveRecord&) { return true; })
                        : 1;
      if (corrupt != 0) ++caught;
    }
    // Only bytes that no check covers (the stub checksum field) may pass.
    EXPECT_GE(caught, 390) << blowfish;
  }
}

}  // namespace
}  // namespace bv
