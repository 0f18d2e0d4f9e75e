// The payload container: checksums, both scrambling methods, xz, the section header, the
// PE section writer and the uninstaller image. Writer and reader meet in each test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "builder/installer_writer.h"
#include "builder/pe_section_writer.h"
#include "payload/blowfish.h"
#include "payload/checksum.h"
#include "payload/container.h"
#include "payload/payload_reader.h"
#include "payload/scramble.h"
#include "payload/setup_header.h"
#include "payload/xz.h"
#include "synthetic_engine.h"

#include <lzma.h>

#include "pattern_bytes.h"

namespace bv {
namespace {

// Turns a hex string into bytes two digits at a time. The loop stops when fewer than two
// characters remain, so an odd trailing digit is dropped, and "4EF9" gives {0x4E, 0xF9}.
Bytes FromHex(const char* hex) {
  Bytes out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

using bvtest::Pattern;

// Checks four things: the standard CRC-32 check value for "123456789", that an empty input gives
// zero, and that passing the checksum of the first four bytes as the third argument and then
// feeding the last five yields the checksum of all nine.
TEST(Crc32Test, MatchesTheStandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  // continuing over two pieces gives the checksum of the whole
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text) + 4, 5, Crc32(reinterpret_cast<const uint8_t*>(text), 4)),
            0xCBF43926u);
}

// Eric Young's published vectors: key, plain, cipher.
struct BlowfishVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Each published vector below runs once through EncryptsAndDecrypts.
class BlowfishVectors : public ::testing::TestWithParam<BlowfishVector> {};

// Each vector is a single 8-byte block. Encrypting in place must give the expected cipher text,
// and decrypting in place must restore the plain text, so both directions share the key schedule
// built in the constructor.
TEST_P(BlowfishVectors, EncryptsAndDecrypts) {
  const BlowfishVector& v = GetParam();
  Bytes key = FromHex(v.key), block = FromHex(v.plain);
  Blowfish cipher(key.data(), key.size());
  cipher.EncryptEcb(block.data(), block.size());
  EXPECT_EQ(block, FromHex(v.cipher));
  cipher.DecryptEcb(block.data(), block.size());
  EXPECT_EQ(block, FromHex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(Published, BlowfishVectors,
                         ::testing::Values(BlowfishVector{"0000000000000000", "0000000000000000", "4EF997456198DD78"},
                                           BlowfishVector{"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
                                           BlowfishVector{"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
                                           BlowfishVector{"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
                                           BlowfishVector{"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
                                           BlowfishVector{"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
                                           BlowfishVector{"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
                                           BlowfishVector{"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
                                           BlowfishVector{"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
                                           BlowfishVector{"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"}));

// Spot-checks the first and last of the 18 P entries and opposite corners of the four 256-entry S
// boxes. A wrong table would also break every vector above, but this test points at the table
// directly.
TEST(BlowfishTables, AreTheDigitsOfPi) {
  EXPECT_EQ(kBlowfishInitialP[0], 0x243F6A88u);
  EXPECT_EQ(kBlowfishInitialP[17], 0x8979FB1Bu);
  EXPECT_EQ(kBlowfishInitialS[0][0], 0xD1310BA6u);
  EXPECT_EQ(kBlowfishInitialS[3][255], 0x3AC372E6u);
}

// The key word is applied little-endian, so the bytes repeat 11 22 33 44, and the three-byte tail
// of a 7-byte buffer takes 11 22 33. XOR with the same word a second time restores the zeros,
// which is why the same call also descrambles.
TEST(XorScrambling, TailBytesTakeTheLowBytesOfTheWordInOrder) {
  Bytes data(7, 0);
  XorScramble(data.data(), data.size(), 0x44332211);
  EXPECT_EQ(data, (Bytes{0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33}));
  XorScramble(data.data(), data.size(), 0x44332211);
  EXPECT_EQ(data, Bytes(7, 0));
}

// The fixed 8-byte key shared by the Blowfish scrambling, header and trailer tests.
const std::array<uint8_t, 8> kKey = {1, 2, 3, 4, 5, 6, 7, 8};

// The stored length is padded to a multiple of 8 with room for a 4-byte trailer. For example, n=4
// gives 8 (n+4), while n=5 needs 9 and rounds up to 16 (n+11), so n+4 and n+11 are the bounds.
// Lengths 0 to 25 cover empty input and both sides of several block boundaries.
TEST(BlowfishScrambling, RoundTripsEveryLengthAroundABlock) {
  for (size_t n = 0; n <= 25; ++n) {
    Bytes plain = Pattern(n, static_cast<uint32_t>(n));
    Bytes stored = plain;
    BlowfishScramble(stored, kKey);
    EXPECT_EQ(stored.size() % 8, 0u) << n;
    EXPECT_GE(stored.size(), n + 4) << n;
    EXPECT_LE(stored.size(), n + 11) << n;
    BlowfishDescramble(stored, kKey);
    EXPECT_EQ(stored, plain) << n;
  }
}

// A stored buffer of `length` bytes whose trailer claims `plain` bytes.
Bytes WithTrailer(size_t length, uint32_t plain) {
  // Fills the buffer with filler bytes, writes the claimed plain length little-endian into the
  // last four bytes, then encrypts the whole buffer block by block, as the descrambler would find
  // it.
  Bytes b(length, 0xAB);
  WriteLe32(b.data() + length - 4, plain);
  Blowfish(kKey.data(), kKey.size()).EncryptEcb(b.data(), b.size());
  return b;
}

// Descrambling accepts a trailer length only from length-12 to length-4, floored at zero, so for 8
// bytes the accepted range is 0 to 4. 0xFFFFFFFF lies above every range.
TEST(BlowfishScrambling, PlainLengthTrailerRule) {
  struct Row {
    size_t length;
    uint32_t plain;
    bool accepted;
  } rows[] = {
      {16, 4, true},    // length - 12
      {16, 12, true},   // length - 4
      {16, 3, false},   // below length - 12
      {16, 13, false},  // above length - 4
      {8, 0, true},
      {8, 4, true},
      {8, 5, false},
      {24, 0xFFFFFFFF, false},
  };
  // An accepted trailer cuts the buffer to the claimed length; a rejected one leaves it empty.
  for (const Row& r : rows) {
    Bytes b = WithTrailer(r.length, r.plain);
    BlowfishDescramble(b, kKey);
    EXPECT_EQ(b.size(), r.accepted ? r.plain : 0u) << r.length << " " << r.plain;
  }
  // Lengths that are zero or not a multiple of 8 cannot be whole blocks, so they are rejected and
  // come out empty.
  for (size_t bad : {0, 7, 9, 15}) {
    Bytes b = Pattern(bad);
    BlowfishDescramble(b, kKey);
    EXPECT_TRUE(b.empty()) << bad;
  }
}

// Runs sizes from one byte to 200000 bytes at preset 1. The first half of each plain buffer cycles
// 0..6 and compresses well, while the second half stays pattern noise.
TEST(Xz, RoundTripsAcrossInputPieces) {
  for (size_t n : {size_t(1), size_t(16384), size_t(200000)}) {
    Bytes plain = Pattern(n);
    // half compressible, half noise, so that the stored form spans several input pieces
    for (size_t i = 0; i < n / 2; ++i) plain[i] = static_cast<uint8_t>(i % 7);
    Bytes packed, unpacked;
    ASSERT_TRUE(XzEncode(plain.data(), plain.size(), 1, packed));
    ASSERT_TRUE(XzDecode(packed.data(), packed.size(), unpacked));
    EXPECT_EQ(unpacked, plain);
  }
}

// Decoding no input succeeds and clears an output that held one byte. Two streams placed back to
// back decode to their joined contents, "ab" then "c".
TEST(Xz, EmptyInputDecodesToNothingAndStreamsConcatenate) {
  Bytes out = {1};
  EXPECT_TRUE(XzDecode(nullptr, 0, out));
  EXPECT_TRUE(out.empty());
  Bytes a, b;
  Bytes pa = {'a', 'b'}, pb = {'c'};
  XzEncode(pa.data(), pa.size(), 6, a);
  XzEncode(pb.data(), pb.size(), 6, b);
  a.insert(a.end(), b.begin(), b.end());
  // XzDecodeInPlace replaces the packed contents of the buffer with the decoded bytes.
  ASSERT_TRUE(XzDecodeInPlace(a));
  EXPECT_EQ(a, (Bytes{'a', 'b', 'c'}));
}

// What a decoder of `packed` has allocated once it has read the stream's headers.
uint64_t DecoderMemory(const Bytes& packed) {
  // Creates a stream decoder with no memory limit and no flags, so lzma_memusage reports what the
  // stream headers ask for rather than a capped amount.
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_stream_decoder(&strm, UINT64_MAX, 0), LZMA_OK);
  Bytes out(1 << 20);
  strm.next_in = packed.data();
  strm.avail_in = packed.size();
  strm.next_out = out.data();
  strm.avail_out = 1;  // one byte out: far enough to have set up the dictionary
  // The expected result is LZMA_OK, not LZMA_STREAM_END: with room for only one output byte the
  // stream can start but cannot finish.
  EXPECT_EQ(lzma_code(&strm, LZMA_RUN), LZMA_OK);
  // Memory use is read before lzma_end, which frees the decoder state.
  uint64_t used = lzma_memusage(&strm);
  lzma_end(&strm);
  return used;
}

// Each case bounds decoder memory just above the block size: 5000 bytes stays under 1 MiB, 300000
// under 2 MiB, and 3 MiB under 6 MiB. All of these are below the 8 MiB dictionary that preset 6
// asks for.
TEST(Xz, TheDecoderNeedsADictionaryNoLargerThanTheBlock) {
  // Preset 6 asks for an 8 MiB dictionary; a block smaller than that never needs it all,
  // and the engine would otherwise allocate it for every block it decodes.
  struct Case {
    size_t size;
    uint64_t below;
  } cases[] = {{5000, 1u << 20}, {300000, 2u << 20}, {3u << 20, 6u << 20}};
  for (const Case& c : cases) {
    Bytes plain = Pattern(c.size), packed, unpacked;
    // Half of each block cycles 0..12 so it compresses; the rest stays noise.
    for (size_t i = 0; i < c.size / 2; ++i) plain[i] = static_cast<uint8_t>(i % 13);
    ASSERT_TRUE(XzEncode(plain.data(), plain.size(), 6, packed));
    EXPECT_LT(DecoderMemory(packed), c.below) << c.size;
    ASSERT_TRUE(XzDecode(packed.data(), packed.size(), unpacked));
    EXPECT_EQ(unpacked, plain);
  }
}

// Tests three failures: one byte missing from the end, one flipped bit in the middle, and six
// bytes that are not an xz stream at all.
TEST(Xz, DamagedOrTruncatedDataFails) {
  Bytes plain = Pattern(5000), packed;
  XzEncode(plain.data(), plain.size(), 6, packed);
  Bytes truncated(packed.begin(), packed.end() - 1);
  EXPECT_FALSE(XzDecodeInPlace(truncated));
  // A failed in-place decode leaves the buffer empty rather than holding packed or partial data.
  EXPECT_TRUE(truncated.empty());
  Bytes damaged = packed;
  damaged[damaged.size() / 2] ^= 0x10;
  EXPECT_FALSE(XzDecodeInPlace(damaged));
  Bytes garbage = {'n', 'o', 't', ' ', 'x', 'z'};
  EXPECT_FALSE(XzDecodeInPlace(garbage));
}

// Components compare as numbers. Missing components count as zero, so "45" equals "45.0.0", and
// leading zeros vanish in "045.00". "4.50" is below "45.0" because 4 < 45, the empty string is
// below "45.0", and trailing text ("45.0a") sorts higher. Results are -1, 0 or 1.
TEST(DottedVersions, CompareNumerically) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  } rows[] = {
      {"45.0", "45.0", 0}, {"45", "45.0", 0}, {"45.0.0", "45.0", 0}, {"045.00", "45.0", 0},
      {"44.9", "45.0", -1}, {"45.1", "45.0", 1}, {"100.0", "45.0", 1}, {"", "45.0", -1},
      {"45.0a", "45.0", 1}, {"4.50", "45.0", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(CompareDottedVersions(r.a, r.b), r.expected) << r.a;
}

// A header with `n` entries followed by a master block of `master` bytes.
Bytes HeaderBytes(const SetupHeader& h) {
  // Writes the header, then appends master_size filler bytes of 0x5A, so the parser finds the
  // master block it expects directly behind the header.
  Bytes b = WriteSetupHeader(h);
  b.resize(b.size() + h.master_size, 0x5A);
  return b;
}

// The entry sizes include both ends of the allowed range, 0 and kMaxEntrySize, and every archive
// field gets a distinct value so a round trip can check each one.
SetupHeader SampleHeader() {
  SetupHeader h;
  h.product_flags2 = 0x22;
  h.master_size = 10;
  h.master_checksum = 0xDEADBEEF;
  h.stub_checksum = 0x01020304;
  h.archive_end = 100;
  h.archive_size = 60;
  h.archive_checksum = 0x0BADF00D;
  h.entry_sizes = {0, 5, kMaxEntrySize};
  return h;
}

// Runs once with the XOR method and once with the Blowfish flag and key set.
TEST(SetupHeaderTest, RoundTripsBothMethods) {
  for (bool blowfish : {false, true}) {
    SetupHeader h = SampleHeader();
    if (blowfish) {
      h.product_flags2 |= kFlags2Blowfish;
      h.key = kKey;
    }
    Bytes b = HeaderBytes(h);
    SetupHeader r;
    HeaderParse p = ParseSetupHeader(b.data(), b.size(), r);
    ASSERT_EQ(p.outcome, HeaderParse::kOk);
    // The 10-byte master block sits at the end of b, so it starts at size-10 and the archive
    // starts right after it.
    EXPECT_EQ(p.master_offset, b.size() - 10);
    EXPECT_EQ(p.archive_start, b.size());
    EXPECT_EQ(r.product_flags2, h.product_flags2);
    EXPECT_EQ(r.master_checksum, h.master_checksum);
    EXPECT_EQ(r.stub_checksum, h.stub_checksum);
    EXPECT_EQ(r.archive_end, 100);
    EXPECT_EQ(r.archive_size, 60);
    EXPECT_EQ(r.archive_checksum, h.archive_checksum);
    EXPECT_EQ(r.entry_sizes, h.entry_sizes);
    EXPECT_EQ(r.key, h.key);
  }
}

// Section offsets of the fixed fields after the 4-byte magic and "45.0\0".
constexpr size_t kFlags2At = 9, kMasterSizeAt = 13, kArchiveEndAt = 25, kCountAt = 29, kArchiveSizeAt = 33,
                 kEntriesAt = 41;

// Each row overwrites one little-endian word in a fresh copy of a valid header and expects
// kCorrupt with that row's number. Master size 11 fails because only 10 master bytes follow.
// kEntriesAt+8 is the third entry, whose valid kMaxEntrySize becomes just over 1 GiB.
TEST(SetupHeaderTest, EachDamagedFieldHasItsNumber) {
  struct Row {
    const char* what;
    size_t offset;
    uint32_t value;
    int number;
  } rows[] = {
      {"magic", 0, 0xA4F23DE4, 20},
      {"master size 0", kMasterSizeAt, 0, 22},
      {"master size 52,428,800", kMasterSizeAt, 0x3200000, 22},
      {"master size past the section", kMasterSizeAt, 11, 22},
      {"archive end -1", kArchiveEndAt, 0xFFFFFFFF, 45},
      {"entry count -1", kCountAt, 0xFFFFFFFF, 27},
      {"entry count too large for the section", kCountAt, 1000, 27},
      {"archive size -1", kArchiveSizeAt, 0xFFFFFFFF, 29},
      {"entry size -1", kEntriesAt, 0xFFFFFFFF, 28},
      {"entry size above 1 GiB", kEntriesAt + 8, 0x40000001, 28},
      {"Blowfish key past the section", kFlags2At, 0x1000, 22},
  };
  for (const Row& r : rows) {
    Bytes b = HeaderBytes(SampleHeader());
    // Only this one word changes, so the reported number comes from that field's check.
    WriteLe32(b.data() + r.offset, r.value);
    SetupHeader out;
    HeaderParse p = ParseSetupHeader(b.data(), b.size(), out);
    EXPECT_EQ(p.outcome, HeaderParse::kCorrupt) << r.what;
    EXPECT_EQ(p.corrupt_number, r.number) << r.what;
  }
}

// Every proper prefix of a valid header plus master block, from empty to one byte short, must
// parse as corrupt.
TEST(SetupHeaderTest, CutShortHeadersAreCorruptNotOverread) {
  Bytes b = HeaderBytes(SampleHeader());
  for (size_t n = 0; n < b.size(); ++n) {
    Bytes cut(b.begin(), b.begin() + n);  // exact size: sanitizers catch a read past it
    SetupHeader out;
    HeaderParse p = ParseSetupHeader(cut.data(), cut.size(), out);
    EXPECT_EQ(p.outcome, HeaderParse::kCorrupt) << n;
  }
}

// The engine reads the header from its file in two steps: a first piece, then as many
// bytes as the piece's fields declare. That length is exactly what a parse needs.
TEST(SetupHeaderTest, DeclaredLengthIsWhatTheParseNeeds) {
  // With 5000 entries the entry table alone exceeds a 4096-byte first piece, and 300 master bytes
  // follow it. The declared length must therefore come from the fixed fields, not from what the
  // piece holds.
  for (bool blowfish : {false, true}) {
    SetupHeader h = SampleHeader();
    h.entry_sizes.assign(5000, 7);  // a table longer than the first piece
    h.master_size = 300;
    if (blowfish) {
      h.product_flags2 |= kFlags2Blowfish;
      h.key = kKey;
    }
    Bytes b = HeaderBytes(h);
    const size_t whole = b.size();
    b.resize(whole + 50, 0x11);  // the archive behind it
    // Tries pieces from the first entry offset up to the whole buffer including the archive. Below
    // whole the parse is corrupt, yet length always reports whole, so a caller can read the rest
    // and parse again. The extra archive bytes do not change the length.
    for (size_t piece : {kEntriesAt, size_t{4096}, whole - 1, whole, b.size()}) {
      SetupHeader out;
      HeaderParse p = ParseSetupHeader(b.data(), piece, out);
      EXPECT_EQ(p.outcome, piece >= whole ? HeaderParse::kOk : HeaderParse::kCorrupt) << blowfish << " " << piece;
      EXPECT_EQ(p.length, whole) << blowfish << " " << piece;
    }
  }
  // Cut before the entry count: no length to read by.
  Bytes b = HeaderBytes(SampleHeader());
  SetupHeader out;
  // One byte short of the entry table, the parse reports length 0, which gives the caller nothing
  // to read by.
  EXPECT_EQ(ParseSetupHeader(b.data(), kEntriesAt - 1, out).length, 0u);
}

// Versions that differ numerically from 45.0 give kVersionMismatch and still hand back the version
// found. "45" equals 45.0 numerically, so it parses fine.
TEST(SetupHeaderTest, OtherVersionsAreAMismatch) {
  for (const char* v : {"44.0", "45.1", "", "46"}) {
    SetupHeader h = SampleHeader();
    h.engine_version = v;
    Bytes b = HeaderBytes(h);
    SetupHeader out;
    EXPECT_EQ(ParseSetupHeader(b.data(), b.size(), out).outcome, HeaderParse::kVersionMismatch) << v;
    EXPECT_EQ(out.engine_version, v);
  }
  SetupHeader h = SampleHeader();
  h.engine_version = "45";
  Bytes b = HeaderBytes(h);
  SetupHeader out;
  EXPECT_EQ(ParseSetupHeader(b.data(), b.size(), out).outcome, HeaderParse::kOk);
}

TEST(ContainerMessages, CorruptAndVersionTexts) {
  // An empty template selects the default text. It starts with the corrupt sentence and ends with
  // two CRLFs and the code; "\r\n\r\nError code: 47" is 18 characters.
  String m = CorruptMessage(47, u"");
  EXPECT_EQ(m.substr(0, 37), u"This installation program is corrupt.");
  EXPECT_EQ(m.substr(m.size() - 18), u"\r\n\r\nError code: 47");
  // A non-empty template replaces the default text, with %d filled in by the number.
  EXPECT_EQ(CorruptMessage(25, u"Broken (%d)"), u"Broken (25)");
  // The mismatch text names the expected 45.0 and the version found in the header.
  EXPECT_EQ(VersionMismatchMessage("44.0"),
            u"The installer version (45.0) does not match the version of Brevandor Setup (44.0).  Close all "
            u"applications and reinstall Brevandor Setup.");
}

// With a second argument of 0 or 0x800B0100, only codes 0, 4 to 11, 13 and 17 pass. With
// 0x800B010A, every code from 0 to 20 passes.
TEST(ContainerMessages, SignatureResultRule) {
  for (int code = 0; code <= 20; ++code) {
    bool passes = code == 0 || (code >= 4 && code <= 11) || code == 13 || code == 17;
    EXPECT_EQ(SignatureResultPasses(code, 0), passes) << code;
    EXPECT_EQ(SignatureResultPasses(code, 0x800B0100), passes) << code;
    EXPECT_TRUE(SignatureResultPasses(code, 0x800B010A)) << code;
  }
}

// Describes a valid installer. Its 3000-byte master record is half a repeating 0..12 cycle, there
// are two archive blocks of 100 and 33 bytes from different seeds, and the entry sizes include a
// zero. The engine defaults to the synthetic one but can be swapped for a real build.
InstallerSpec SampleSpec(bool blowfish, Bytes engine = bvtest::SyntheticEngine()) {
  InstallerSpec spec;
  spec.engine = std::move(engine);
  spec.master_record = Pattern(3000);
  for (size_t i = 0; i < 1500; ++i) spec.master_record[i] = static_cast<uint8_t>(i % 13);
  spec.product_flags2 = 0x20;
  spec.blowfish = blowfish;
  spec.key = kKey;
  spec.archive_blocks = {Pattern(100, 7), Pattern(33, 8)};
  spec.entry_sizes = {10, 0, 20};
  return spec;
}

// The writer's layout and the reader's result must agree on archive start and end, on the
// archive's CRC-32, and on the stub checksum recomputed from the finished file.
TEST(InstallerWriter, RoundTripsThroughTheReaderWithBothMethods) {
  for (bool blowfish : {false, true}) {
    InstallerSpec spec = SampleSpec(blowfish);
    Bytes installer;
    std::string error;
    InstallerLayout layout;
    ASSERT_TRUE(WriteInstaller(spec, installer, error, &layout)) << error;
    InstallerPayload p;
    PayloadOutcome o = ReadInstallerPayload(installer.data(), installer.size(), p);
    ASSERT_EQ(o.kind, PayloadOutcome::kOk) << o.corrupt_number;
    EXPECT_EQ(p.master_record, spec.master_record);
    EXPECT_EQ(p.header.UsesBlowfish(), blowfish);
    EXPECT_EQ(p.header.product_flags2 & 0x20, 0x20u);
    EXPECT_EQ(p.header.entry_sizes, spec.entry_sizes);
    EXPECT_EQ(p.archive_start, layout.archive_start);
    EXPECT_EQ(static_cast<size_t>(p.header.archive_end), layout.archive_end);
    // the archive lies where the header says, with its checksum
    const uint8_t* archive = installer.data() + layout.raw_offset + p.archive_start;
    EXPECT_EQ(Crc32(archive, p.header.archive_size), p.header.archive_checksum);
    EXPECT_EQ(p.header.stub_checksum,
              StubChecksum(installer.data(), installer.size(), layout.e_lfanew, layout.raw_offset));
  }
}

// With archive_placement 1 the archive ends exactly at the end of the file. Its size and checksum
// include any padding between archive_start and that end.
TEST(InstallerWriter, FilePlacementCountsThePaddingIntoTheArchive) {
  InstallerSpec spec = SampleSpec(false);
  spec.archive_placement = 1;
  Bytes installer;
  std::string error;
  InstallerLayout layout;
  ASSERT_TRUE(WriteInstaller(spec, installer, error, &layout)) << error;
  EXPECT_EQ(layout.raw_offset + layout.archive_start + layout.header.archive_size, installer.size());
  EXPECT_EQ(Crc32(installer.data() + layout.raw_offset + layout.archive_start, layout.header.archive_size),
            layout.header.archive_checksum);
}

// The synthetic engine gets the new section as its fifth entry, index 4. The section data sits
// directly behind the engine's bytes at virtual address 0x5000, with its raw size rounded to
// 0x1000.
TEST(PeSectionWriter, SectionIsAlignedAndTheUninstallerImageIsTheEngine) {
  Bytes engine = bvtest::SyntheticEngine();
  Bytes installer;
  std::string error;
  InstallerLayout layout;
  ASSERT_TRUE(WriteInstaller(SampleSpec(false, engine), installer, error, &layout)) << error;
  SetupSectionLocation loc = LocateSetupSection(installer.data(), installer.size());
  ASSERT_EQ(loc.outcome, SetupSectionLocation::kFound);
  EXPECT_EQ(loc.entry_index, 4u);
  EXPECT_EQ(loc.raw_offset, engine.size());
  EXPECT_EQ(loc.virtual_address, 0x5000u);
  EXPECT_EQ(loc.raw_size % 0x1000, 0u);
  EXPECT_EQ(installer.size(), loc.raw_offset + loc.raw_size);
  const uint8_t* pe = installer.data() + loc.e_lfanew;
  // Offset 0x50 from the PE signature is the optional header's SizeOfImage, which grows to the new
  // section's end. Offset 0x20 is SizeOfInitializedData, expected as 0x400 plus the raw size.
  EXPECT_EQ(ReadLe32(pe + 0x50), 0x5000u + loc.raw_size);
  EXPECT_EQ(ReadLe32(pe + 0x20), 0x400u + loc.raw_size);
  Bytes stub(installer.begin(), installer.begin() + loc.raw_offset);
  // Stripping the section from the stub, with nothing behind it, must give back the engine byte
  // for byte.
  EXPECT_EQ(MakeUninstallerImage(stub, nullptr, 0, loc), engine);
}

TEST(PeSectionWriter, RemovingAMiddleSectionMovesTheLaterEntries) {
  // An installer whose .setup entry is not the last (as another tool might make it):
  // the entries behind it move up with their raw offsets lowered, data behind is appended.
  Bytes engine = bvtest::SyntheticEngine(5, 2);
  // This first lookup only finds where the section table lies. Entry 3 is then renamed so that a
  // .setup section sits in the middle of the table.
  SetupSectionLocation before = LocateSetupSection(engine.data(), engine.size());
  uint32_t table = before.section_table;
  uint8_t* e3 = engine.data() + table + 3 * 0x28;
  // Section names are 8 bytes, padded with zeros.
  std::memcpy(e3, ".setup\0\0", 8);
  SetupSectionLocation loc = LocateSetupSection(engine.data(), engine.size());
  ASSERT_EQ(loc.outcome, SetupSectionLocation::kFound);
  Bytes stub(engine.begin(), engine.begin() + loc.raw_offset);
  // Everything after the .setup data is passed as the data behind it, which gets appended to the
  // image.
  size_t behind = loc.raw_offset + loc.raw_size;
  Bytes image = MakeUninstallerImage(stub, engine.data() + behind, engine.size() - behind, loc);
  // The image is 0x200 bytes shorter, the raw data of the removed section.
  EXPECT_EQ(image.size(), engine.size() - 0x200);
  // Offset 6 past e_lfanew is the file header's NumberOfSections, which drops from 5 to 4.
  EXPECT_EQ(ReadLe16(image.data() + loc.e_lfanew + 6), 4);
  const uint8_t* moved = image.data() + table + 3 * 0x28;
  EXPECT_EQ(moved[1], 'e');
  // Offset 0x14 in a 0x28-byte section entry is PointerToRawData. The moved entry's value is
  // lowered by the 0x200 bytes removed ahead of it.
  EXPECT_EQ(ReadLe32(moved + 0x14), ReadLe32(engine.data() + table + 4 * 0x28 + 0x14) - 0x200);
  EXPECT_EQ(image[ReadLe32(moved + 0x14)], 5);  // section 'e' data (filled with 5) is there
  // The freed last slot in the table is zeroed.
  EXPECT_EQ(Bytes(image.begin() + table + 4 * 0x28, image.begin() + table + 5 * 0x28), Bytes(0x28, 0));
}

TEST(PeSectionWriter, RefusesEnginesItCannotExtend) {
  // Offset 0x54 from e_lfanew is SizeOfHeaders. Setting it to the PE signature and file header
  // (0x18), the PE32 optional header (0xE0) and four 0x28-byte entries leaves no slot for a fifth
  // entry.
  Bytes full = bvtest::SyntheticEngine(4, 0);
  // SizeOfHeaders exactly covers the table: no room (the rounding leaves some; fill it)
  WriteLe32(full.data() + 0x80 + 0x54, 0x80 + 0x18 + 0xE0 + 4 * 0x28);
  Bytes out;
  std::string error;
  EXPECT_FALSE(AppendSetupSection(full, Bytes(10), out, error));
  EXPECT_NE(error.find("no free room"), std::string::npos) << error;

  // A file that already carries a .setup section is refused.
  Bytes twice;
  ASSERT_TRUE(AppendSetupSection(bvtest::SyntheticEngine(), Bytes(10), twice, error));
  EXPECT_FALSE(AppendSetupSection(twice, Bytes(10), out, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;

  // Zero bytes are not a PE image, so they are refused.
  Bytes not_pe(4096, 0);
  EXPECT_FALSE(AppendSetupSection(not_pe, Bytes(10), out, error));
}

// Reads a damaged installer and returns the corrupt number, or -1 for a mismatch.
int ReadDamaged(Bytes installer) {
  // Any outcome that is neither corrupt nor a mismatch, kOk included, maps to 0.
  InstallerPayload p;
  PayloadOutcome o = ReadInstallerPayload(installer.data(), installer.size(), p);
  if (o.kind == PayloadOutcome::kVersionMismatch) return -1;
  return o.kind == PayloadOutcome::kCorrupt ? o.corrupt_number : 0;
}

TEST(InstallerReader, DamageAtEachPlaceGivesItsNumber) {
  for (bool blowfish : {false, true}) {
    Bytes installer;
    std::string error;
    InstallerLayout layout;
    ASSERT_TRUE(WriteInstaller(SampleSpec(blowfish), installer, error, &layout));
    // The section starts at this file offset, and every patch offset below counts from it, as in
    // the header tests.
    size_t s = layout.raw_offset;
    auto patched = [&](size_t at, uint32_t v) {
      Bytes b = installer;
      WriteLe32(b.data() + s + at, v);
      return b;
    };
    EXPECT_EQ(ReadDamaged(installer), 0);
    // The master size checks give the same numbers as in the header parser when reached through
    // the PE section.
    EXPECT_EQ(ReadDamaged(patched(kMasterSizeAt, 0)), 22);
    EXPECT_EQ(ReadDamaged(patched(kMasterSizeAt, 52428800)), 22);
    Bytes v = installer;
    // Offset 5 is the second digit of "45.0", which starts right after the 4-byte magic.
    v[s + 5] = '4';  // "44.0"
    EXPECT_EQ(ReadDamaged(v), -1);
    // a wrong master checksum: with XOR it also descrambles wrongly (47), with Blowfish the
    // record decodes and its checksum fails (25)
    Bytes c = patched(17, layout.header.master_checksum ^ 1);
    EXPECT_EQ(ReadDamaged(c), blowfish ? 25 : 47);
    Bytes flipped = installer;
    // Flips one bit in the middle of the stored master record. Depending on where it lands, it
    // shows up as a bad descramble or a bad checksum.
    flipped[s + layout.master_offset + layout.header.master_size / 2] ^= 0x04;
    int n = ReadDamaged(flipped);
    EXPECT_TRUE(n == 25 || n == 47) << n;
    Bytes no_raw = installer;
    SetupSectionLocation loc = LocateSetupSection(installer.data(), installer.size());
    // Clearing the entry's PointerToRawData leaves the section without data, which gives 9.
    WriteLe32(no_raw.data() + loc.section_table + loc.entry_index * 0x28 + 0x14, 0);
    EXPECT_EQ(ReadDamaged(no_raw), 9);
  }
}

TEST(InstallerWriter, RealEngineRoundTripsAndItsUninstallerImageIsExact) {
  // Needs a built engine under the source tree and skips otherwise, so the suite still runs
  // without one.
  std::ifstream in(std::string(BV_SOURCE_DIR) + "/build/bin/brevandor-engine.exe", std::ios::binary);
  if (!in) GTEST_SKIP() << "no engine built";
  Bytes engine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes installer;
  std::string error;
  InstallerLayout layout;
  // Uses Blowfish and a real engine. The reader's section location, not the writer's layout,
  // drives the image rebuild.
  ASSERT_TRUE(WriteInstaller(SampleSpec(true, engine), installer, error, &layout)) << error;
  InstallerPayload p;
  ASSERT_EQ(ReadInstallerPayload(installer.data(), installer.size(), p).kind, PayloadOutcome::kOk);
  Bytes stub(installer.begin(), installer.begin() + p.section.raw_offset);
  EXPECT_TRUE(MakeUninstallerImage(stub, nullptr, 0, p.section) == engine);
}

// Writing twice to the same path must leave only the second contents and no ".partial" file
// behind.
TEST(InstallerWriter, AtomicWriteReplacesTheTarget) {
  std::string path = ::testing::TempDir() + "bv_atomic_test.bin";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, Bytes{1, 2, 3}, error)) << error;
  ASSERT_TRUE(WriteFileAtomically(path, Bytes{4, 5}, error)) << error;
  std::ifstream in(path, std::ios::binary);
  Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, (Bytes{4, 5}));
  std::ifstream partial(path + ".partial");
  EXPECT_FALSE(partial.good());
  // Removes the file so that reruns start without it.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace bv
