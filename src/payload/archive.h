// The stored archive: a sequence of blocks, each
//   i32      block length L   (> 0, else corrupt 61; no more than what remains, else 63)
//   u32      CRC-32 of the L stored bytes (else corrupt 62)
//   L bytes  scrambled like the master block; xz-compressed when ProductFlags bit 0x20
// The decoded blocks form one byte stream of records, each a u32 length and that many
// bytes. The builder never splits a record's length field across two blocks; the reader
// nevertheless reads one that is split, since nothing is lost by it.
//
// Blocks are decoded on demand and handed out in pieces of bounded size; a piece is
// released as soon as its last byte has been taken. The stored bytes come from an
// ArchiveSource through a small window (BlockReader): the engine reads them from its file
// rather than touching the mapped image, so the installer's pages never become part of its
// working set, and no stored or decoded block is ever held whole. What a block costs while
// it is decoded is the window, the decoder's dictionary and the pieces waiting.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "payload/scramble.h"
#include "payload/xz.h"

namespace bv {

// The queue of decoded chunks from which records are popped.
class RecordQueue {
 public:
  // `block` and `offset` say where the chunk was decoded (see FrontOrigin).
  void Append(Bytes chunk, uint64_t block = 0, uint64_t offset = 0);
  // Moves queued bytes into the record being collected; true when a whole record is in
  // `record` (its content, without the length). False when the queue ran dry first: append
  // the next block and call again (what was collected so far is kept).
  bool Pop(Bytes& record);
  // Bytes queued and not yet taken (for tests and memory checks).
  size_t QueuedBytes() const;
  size_t ChunkCount() const { return chunks_.size(); }

  // For a reader that takes a record's bytes itself rather than whole (not mixed with Pop
  // within one record): the next record's length field, true once all four bytes were
  // there (what was taken is kept until then) ...
  bool PopLength(uint32_t& length);
  // ... then up to `n` bytes from the front, copied to `out` (appended), or looked at in
  // place: Front gives up to `n` contiguous queued bytes (n is set to how many; null when
  // none is queued), Drop releases them. A chunk is released when its last byte is taken.
  size_t Take(uint8_t* out, size_t n);
  size_t TakeInto(Bytes& out, size_t n);
  const uint8_t* Front(size_t& n) const;
  void Drop(size_t n);
  // Where the front byte was decoded: the stored position of its block in the archive
  // and its offset in the block's decoded bytes, as given to Append. False when empty.
  bool FrontOrigin(uint64_t& block, uint64_t& offset) const;
  // Keeps up to `keep` chunks whose last byte was taken rather than releasing them, for the
  // producer to fill again (TakeSpent): buffers of a few hundred kilobytes that come and go
  // while small lasting allocations are made beside them would leave the heap in pieces
  // that it cannot give back.
  void KeepSpent(size_t keep) { keep_ = keep; }
  bool TakeSpent(Bytes& chunk);

 private:
  struct Origin {
    uint64_t block;
    uint64_t offset;
  };
  void PopFront();

  std::deque<Bytes> chunks_;
  std::deque<Origin> origins_;  // one per chunk
  size_t read_pos_ = 0;  // in the front chunk
  uint8_t length_bytes_[4] = {};
  size_t length_have_ = 0;
  bool collecting_ = false;
  uint32_t length_ = 0;
  Bytes pending_;
  size_t keep_ = 0;
  std::vector<Bytes> spent_;
};

// Where the stored archive's bytes come from.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual size_t size() const = 0;
  // Copies `n` bytes from `offset` (offset + n <= size()) into `out`; false when they could
  // not be read.
  virtual bool Read(size_t offset, uint8_t* out, size_t n) = 0;
};

// An archive held in memory; `data` must outlive the source.
class MemoryArchiveSource : public ArchiveSource {
 public:
  MemoryArchiveSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const override { return size_; }
  bool Read(size_t offset, uint8_t* out, size_t n) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// NextBlock/NextRecord result when the source could not be read (not a corrupt number).
constexpr int kArchiveReadFailed = -1;

// A stored block found in the archive and not read yet.
struct StoredBlock {
  size_t position = 0;  // archive offset of its length field
  size_t length = 0;    // of the stored bytes behind the two fields
  uint32_t checksum = 0;
};

// The window through which stored bytes are read.
constexpr size_t kBlockWindow = 64 << 10;

class Blowfish;

// Reads one stored block at a time through a window of a few kilobytes and hands out its
// decoded bytes. The block is read twice: once for its checksum, which must hold before
// anything of it is decoded, and again to descramble and decode it window by window. The
// XOR method works on any byte range given its offset in the block; the Blowfish method is
// ECB on 8-byte blocks, and its plain length lies in the last of them, which is decrypted
// first so that the block's plain length and its rules are known before the rest is read.
class BlockReader {
 public:
  // `window` is rounded down to a multiple of 8 (at least 8).
  BlockReader(ArchiveSource& source, const ScrambleKey& key, bool compressed, size_t window = kBlockWindow);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Checks `block` before any of it is decoded: 62 when its checksum differs, 60 when it
  // cannot be Blowfish data (a length that is not a multiple of 8, a plain length outside
  // the trailer rule, or no plain bytes at all), kArchiveReadFailed; 0 when decoding may
  // begin.
  int Begin(const StoredBlock& block);
  // The block's next decoded bytes, at most `limit`: 0 with them in `piece`, or with
  // `piece` empty once the block has no more; 60 when it does not decode, or
  // kArchiveReadFailed. After the end or a failure nothing more comes until Begin.
  int Next(Bytes& piece, size_t limit);
  bool active() const { return active_; }
  // The most bytes asked of the source at once (for tests).
  size_t largest_read() const { return largest_read_; }

 private:
  bool Read(size_t offset, uint8_t* out, size_t n);
  // The next stored bytes into the window, descrambled: 0 or kArchiveReadFailed.
  int Fill();
  int Fail(int failed);

  ArchiveSource& source_;
  ScrambleKey key_;
  bool compressed_;
  size_t window_size_;
  Bytes window_;
  std::unique_ptr<Blowfish> cipher_;
  XzStreamDecoder xz_;
  StoredBlock block_;
  size_t read_ = 0;          // stored bytes of the block read by the second pass
  uint64_t plain_left_ = 0;  // plain bytes not yet in the window
  size_t win_at_ = 0, win_len_ = 0;
  bool in_window_ = false;   // the whole block is still in the window from the first pass
  bool active_ = false;
  size_t largest_read_ = 0;
};

class ArchiveReader {
 public:
  // `archive` (`size` bytes) must stay valid while the reader is used.
  ArchiveReader(const uint8_t* archive, size_t size, const ScrambleKey& key, bool compressed);
  // Reads through `source`, which must outlive the reader.
  ArchiveReader(ArchiveSource& source, const ScrambleKey& key, bool compressed);

  // Reads, checks and decodes the next block into the queue whole: 0, or 61, 62, 63 or 60,
  // or kArchiveReadFailed. (For readers that have the memory; the engine takes pieces.)
  int NextBlock();
  // The archive's decoded byte stream in pieces of at most `limit` bytes, for a consumer
  // with a queue of its own (the reader's queue is not used): 0 with the next piece, else
  // the corrupt number or kArchiveReadFailed of the block the piece would come from (63
  // when the archive has no more). `block_start` tells that the piece is a block's first.
  // A block's decoding error shows after the pieces decoded before it: every record's
  // data carries its own checksum, so nothing damaged is installed from them. After a
  // failure every call gives it again.
  int NextPiece(Bytes& piece, size_t limit, bool* block_start = nullptr);
  // Where the last piece came from: its block's stored position (archive offset of the
  // block's length field) and the piece's offset in the block's decoded bytes.
  uint64_t piece_block() const { return piece_block_; }
  uint64_t piece_offset() const { return piece_offset_; }
  // Makes the next block the one stored at `position` (a block's length field), for a
  // reader that decodes part of the archive a second time. Only before the first read.
  void Seek(size_t position) { pos_ = position; }
  // The next record's bytes when the queue holds the rest of it; false when a block must be
  // loaded first (what was collected is kept).
  bool PopRecord(Bytes& record) { return queue_.Pop(record); }
  // The next record's bytes, loading blocks as needed: 0, or the corrupt number of the
  // block that failed (63 when the archive ends before the record does). `blocks_loaded`
  // counts the blocks this call had to load.
  int NextRecord(Bytes& record, int* blocks_loaded = nullptr);

  // For decoders that work on several blocks at once: ClaimBlock finds the next block and
  // moves past it without reading it (0, or 61, 63 or kArchiveReadFailed); a BlockReader of
  // the decoder's own (over source(), key() and compressed()) then reads it, and may run
  // beside others for different blocks when the source's Read may.
  int ClaimBlock(StoredBlock& block);
  ArchiveSource& source() { return *source_; }
  const ScrambleKey& key() const { return key_; }
  bool compressed() const { return compressed_; }

  const RecordQueue& queue() const { return queue_; }
  size_t remaining() const { return source_->size() - pos_; }
  const BlockReader& blocks() const { return blocks_; }

 private:
  MemoryArchiveSource memory_{nullptr, 0};
  ArchiveSource* source_;
  size_t pos_ = 0;
  ScrambleKey key_;
  bool compressed_;
  RecordQueue queue_;
  BlockReader blocks_;
  int failed_ = 0;             // the failure NextPiece gave: it stays
  uint64_t block_at_ = 0;      // stored position of the block being decoded
  uint64_t decoded_ = 0;       // its bytes decoded so far
  uint64_t piece_block_ = 0;
  uint64_t piece_offset_ = 0;
};

// What the archive must look like before any block is read: 46 when its length differs
// from the header's archive size, 55 when its checksum differs; 0 when sound.
int CheckArchive(const uint8_t* archive, size_t length, int32_t archive_size, uint32_t archive_checksum);
// The same through a source, read in pieces of `window` bytes; kArchiveReadFailed when the
// source could not be read.
int CheckArchive(ArchiveSource& source, int32_t archive_size, uint32_t archive_checksum, size_t window = kBlockWindow);

}  // namespace bv
