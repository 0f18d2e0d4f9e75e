/*
 * Reads an archive made of stored blocks, each an 8-byte header (a little-endian signed length,
 * then a CRC-32) followed by that many stored bytes. ArchiveReader claims blocks one after
 * another, and BlockReader checks each block's CRC in a first pass, then decodes it window by
 * window: Blowfish ECB or a rotating XOR word, then xz when compressed. Decoded data is either
 * streamed out piece by piece with its block origin (NextPiece) or gathered whole into a
 * RecordQueue that cuts it into records, each a 4-byte little-endian length and that many bytes
 * (NextRecord).
 */
#include "payload/archive.h"

#include <algorithm>
#include <cstring>

#include "payload/blowfish.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"

namespace bv {

void RecordQueue::Append(Bytes chunk, uint64_t block, uint64_t offset) {
  // Empty chunks are never queued, so a queued front chunk always has a byte to give.
  if (chunk.empty()) return;
  chunks_.push_back(std::move(chunk));
  origins_.push_back({block, offset});
}

void RecordQueue::PopFront() {
  // Up to keep_ used chunks are kept for TakeSpent to hand back for reuse; read_pos_ restarts at 0
  // for the next chunk.
  if (spent_.size() < keep_) spent_.push_back(std::move(chunks_.front()));
  chunks_.pop_front();
  origins_.pop_front();
  read_pos_ = 0;
}

bool RecordQueue::TakeSpent(Bytes& chunk) {
  if (spent_.empty()) return false;
  chunk.swap(spent_.back());
  spent_.pop_back();
  return true;
}

bool RecordQueue::PopLength(uint32_t& length) {
  // The four length bytes may span chunks: what arrived so far stays in length_bytes_ and
  // length_have_ across calls, and false is returned until all four are there.
  length_have_ += Take(length_bytes_ + length_have_, 4 - length_have_);
  if (length_have_ < 4) return false;
  length = ReadLe32(length_bytes_);
  length_have_ = 0;
  return true;
}

size_t RecordQueue::TakeInto(Bytes& out, size_t n) {
  size_t taken = 0;
  while (taken < n && !chunks_.empty()) {
    size_t piece = n - taken;
    const uint8_t* at = Front(piece);
    out.insert(out.end(), at, at + piece);
    Drop(piece);
    taken += piece;
  }
  return taken;
}

const uint8_t* RecordQueue::Front(size_t& n) const {
  if (chunks_.empty()) {
    n = 0;
    return nullptr;
  }
  // n is clamped to what is left of the front chunk: asking for 100 with 30 unread gives n = 30.
  n = std::min(n, chunks_.front().size() - read_pos_);
  return chunks_.front().data() + read_pos_;
}

void RecordQueue::Drop(size_t n) {
  read_pos_ += n;
  if (!chunks_.empty() && read_pos_ >= chunks_.front().size()) PopFront();
}

bool RecordQueue::FrontOrigin(uint64_t& block, uint64_t& offset) const {
  if (chunks_.empty()) return false;
  block = origins_.front().block;
  // The position of the next unread byte: the chunk's recorded offset plus what of it was already
  // read.
  offset = origins_.front().offset + read_pos_;
  return true;
}

size_t RecordQueue::Take(uint8_t* out, size_t n) {
  size_t taken = 0;
  while (taken < n && !chunks_.empty()) {
    Bytes& front = chunks_.front();
    size_t piece = std::min(n - taken, front.size() - read_pos_);
    std::memcpy(out + taken, front.data() + read_pos_, piece);
    taken += piece;
    read_pos_ += piece;
    if (read_pos_ == front.size()) PopFront();  // its last byte is taken: release it now
  }
  return taken;
}

// Two stages kept across calls, the length and then the bytes in pending_; a false return keeps
// the partial record for the next call. With 6 bytes left in the front chunk and 8 in the next, a
// length of 10 takes the 6, pops that chunk, then 4, leaving read_pos_ at 4.
bool RecordQueue::Pop(Bytes& record) {
  if (!collecting_) {
    length_have_ += Take(length_bytes_ + length_have_, 4 - length_have_);
    if (length_have_ < 4) return false;
    length_ = ReadLe32(length_bytes_);
    length_have_ = 0;
    collecting_ = true;
    pending_.clear();
    // Grow with the data actually present: a damaged length must not reserve gigabytes.
    pending_.reserve(std::min<size_t>(length_, QueuedBytes()));
  }
  while (pending_.size() < length_ && !chunks_.empty()) {
    Bytes& front = chunks_.front();
    size_t piece = std::min<size_t>(length_ - pending_.size(), front.size() - read_pos_);
    pending_.insert(pending_.end(), front.begin() + read_pos_, front.begin() + read_pos_ + piece);
    read_pos_ += piece;
    if (read_pos_ == front.size()) PopFront();
  }
  if (pending_.size() < length_) return false;
  collecting_ = false;
  record.swap(pending_);
  pending_.clear();
  return true;
}

size_t RecordQueue::QueuedBytes() const {
  size_t n = 0;
  for (const Bytes& c : chunks_) n += c.size();
  return n - read_pos_;
}

bool MemoryArchiveSource::Read(size_t offset, uint8_t* out, size_t n) {
  // Written as n > size_ - offset after offset <= size_, so offset + n is never computed and
  // cannot overflow; a read of 0 bytes at the end succeeds.
  if (offset > size_ || n > size_ - offset) return false;
  if (n) std::memcpy(out, data_ + offset, n);
  return true;
}

// The window is rounded down to a multiple of 8, at least 8 (5 gives 8, 1001 gives 1000), so each
// read holds whole Blowfish blocks and read_ stays a multiple of 8.
BlockReader::BlockReader(ArchiveSource& source, const ScrambleKey& key, bool compressed, size_t window)
    : source_(source), key_(key), compressed_(compressed), window_size_(window < 8 ? 8 : window / 8 * 8) {}

BlockReader::~BlockReader() = default;

bool BlockReader::Read(size_t offset, uint8_t* out, size_t n) {
  largest_read_ = std::max(largest_read_, n);
  return source_.Read(block_.position + 8 + offset, out, n);
}

int BlockReader::Fail(int failed) {
  active_ = false;
  return failed;
}

int BlockReader::Begin(const StoredBlock& block) {
  active_ = false;
  block_ = block;
  size_t length = block.length;
  // The first pass: the checksum of the stored bytes, before anything is decoded.
  if (window_.empty()) window_.resize(window_size_);
  uint32_t crc = 0;
  for (size_t done = 0; done < length;) {
    size_t n = std::min(window_size_, length - done);
    if (!Read(done, window_.data(), n)) return kArchiveReadFailed;
    crc = Crc32(window_.data(), n, crc);
    done += n;
  }
  // A mismatch fails with 62 before anything is decrypted or decompressed.
  if (crc != block.checksum) return 62;
  in_window_ = length <= window_size_;  // then the second pass need not read again
  plain_left_ = length;
  if (key_.blowfish) {
    if (length % 8 != 0) return 60;
    uint8_t last[8];
    // The trailer is decrypted in a local copy, so a window kept for the second pass still holds
    // the stored bytes.
    if (in_window_)
      std::memcpy(last, window_.data() + length - 8, 8);
    else if (!Read(length - 8, last, 8))
      return kArchiveReadFailed;
    // Made on first need and kept for every later block.
    if (!cipher_) cipher_ = std::make_unique<Blowfish>(key_.key.data(), key_.key.size());
    cipher_->DecryptEcb(last, 8);
    // For a stored length of 24, this plain length must lie between 12 and 20.
    uint64_t plain = ReadLe32(last + 4);
    // The trailer rule: length - 12 <= plain <= length - 4.
    if (plain + 12 < length || plain + 4 > length) return 60;
    plain_left_ = plain;
  }
  // Data that holds nothing cannot be right, and going on would only misread the records
  // behind it.
  if (plain_left_ == 0) return 60;
  read_ = 0;
  win_at_ = win_len_ = 0;
  if (compressed_ && !xz_.Begin()) return 60;
  active_ = true;
  return 0;
}

int BlockReader::Fill() {
  win_at_ = win_len_ = 0;
  if (plain_left_ == 0) return 0;
  // n is what is read from storage and use is what of it is real data; bytes past plain_left_ are
  // read but never given out.
  size_t n = std::min(window_size_, block_.length - read_);
  if (in_window_) {
    in_window_ = false;  // read_ is 0 and the window holds all the block: used once
  } else if (!Read(read_, window_.data(), n)) {
    return kArchiveReadFailed;
  }
  size_t use = static_cast<size_t>(std::min<uint64_t>(n, plain_left_));
  if (key_.blowfish) {
    // Rounding use up to 8 stays within n: with Blowfish the length and read_ are multiples of 8,
    // so n is too.
    cipher_->DecryptEcb(window_.data(), (use + 7) / 8 * 8);  // read_ and n are multiples of 8
  } else {
    // Byte i of the block takes byte (i mod 4) of the word: from an offset, the word
    // rotated by as many bytes.
    unsigned shift = 8 * (read_ & 3);
    // At offset 2 the word is rotated right by 16 bits; at offset 0 it is used as is, since
    // shifting a 32-bit value by 32 is undefined.
    uint32_t word = shift ? (key_.word >> shift) | (key_.word << (32 - shift)) : key_.word;
    XorScramble(window_.data(), use, word);
  }
  read_ += n;
  win_len_ = use;
  plain_left_ -= use;
  return 0;
}

int BlockReader::Next(Bytes& piece, size_t limit) {
  piece.clear();
  if (!active_) return 0;
  piece.resize(limit);
  size_t have = 0;
  while (have < limit) {
    if (win_at_ == win_len_ && plain_left_ > 0) {
      if (int failed = Fill()) {
        piece.clear();
        return Fail(failed);
      }
    }
    size_t in_size = win_len_ - win_at_;
    if (!compressed_) {
      if (in_size == 0) {  // all given
        active_ = false;
        break;
      }
      size_t n = std::min(limit - have, in_size);
      std::memcpy(piece.data() + have, window_.data() + win_at_, n);
      win_at_ += n;
      have += n;
      continue;
    }
    const uint8_t* in = window_.data() + win_at_;
    size_t out_size = limit - have;
    // Decode leaves in in_size the input it did not take and in out_size the bytes it wrote, as
    // the next two lines use them; plain_left_ == 0 tells it no more input follows.
    int got = xz_.Decode(in, in_size, plain_left_ == 0, piece.data() + have, out_size);
    win_at_ = win_len_ - in_size;
    have += out_size;
    if (got < 0) {
      piece.clear();
      return Fail(60);
    }
    if (got == 0) {  // the data's end
      active_ = false;
      break;
    }
  }
  piece.resize(have);
  return 0;
}

// This form wraps the buffer in its own memory source; the other reads through the caller's
// source, which must outlive the reader.
ArchiveReader::ArchiveReader(const uint8_t* archive, size_t size, const ScrambleKey& key, bool compressed)
    : memory_(archive, size), source_(&memory_), key_(key), compressed_(compressed), blocks_(memory_, key, compressed) {}

ArchiveReader::ArchiveReader(ArchiveSource& source, const ScrambleKey& key, bool compressed)
    : source_(&source), key_(key), compressed_(compressed), blocks_(source, key, compressed) {}

int ArchiveReader::ClaimBlock(StoredBlock& block) {
  // Both fields must be there before the length can be judged against what follows them.
  if (remaining() < 8) return 63;
  uint8_t fields[8];
  if (!source_->Read(pos_, fields, sizeof fields)) return kArchiveReadFailed;
  int32_t length = static_cast<int32_t>(ReadLe32(fields));
  if (length <= 0) return 61;
  if (static_cast<size_t>(length) > remaining() - 8) return 63;
  block.position = pos_;
  block.length = static_cast<size_t>(length);
  block.checksum = ReadLe32(fields + 4);
  // pos_ moves past the block as soon as it is claimed, before its data is checked.
  pos_ += 8 + block.length;
  return 0;
}

int ArchiveReader::NextBlock() {
  StoredBlock stored;
  if (int failed = ClaimBlock(stored)) return failed;
  if (int failed = blocks_.Begin(stored)) return failed;
  Bytes block, piece;
  for (;;) {
    // The whole block is decoded into one chunk, in pieces of kBlockWindow * 4 bytes, until Next
    // gives an empty piece.
    if (int failed = blocks_.Next(piece, kBlockWindow * 4)) return failed;
    if (piece.empty()) break;
    block.insert(block.end(), piece.begin(), piece.end());
  }
  queue_.Append(std::move(block));
  return 0;
}

int ArchiveReader::NextPiece(Bytes& piece, size_t limit, bool* block_start) {
  if (block_start) *block_start = false;
  piece.clear();
  // An error sticks: once failed_ is set, every later call returns it without reading.
  if (failed_) return failed_;
  for (;;) {
    if (blocks_.active()) {
      if ((failed_ = blocks_.Next(piece, limit)) != 0) return failed_;
      if (!piece.empty()) {
        // The piece's block position and its offset in that block's decoded data: pieces of 100,
        // 100 and 40 bytes get offsets 0, 100 and 200.
        piece_block_ = block_at_;
        piece_offset_ = decoded_;
        decoded_ += piece.size();
        return 0;
      }
      // A block that decodes to nothing is passed over.
    }
    StoredBlock stored;
    if ((failed_ = ClaimBlock(stored)) != 0) return failed_;
    if ((failed_ = blocks_.Begin(stored)) != 0) return failed_;
    block_at_ = stored.position;
    decoded_ = 0;
    // Reports that at least one new block began before the piece returned, including blocks that
    // decoded to nothing.
    if (block_start) *block_start = true;
  }
}

int ArchiveReader::NextRecord(Bytes& record, int* blocks_loaded) {
  if (blocks_loaded) *blocks_loaded = 0;
  // A record may span blocks: blocks are loaded one at a time until the queue holds all of it, and
  // a claim past the last block fails with 63.
  while (!queue_.Pop(record)) {
    if (int corrupt = NextBlock()) return corrupt;
    if (blocks_loaded) ++*blocks_loaded;
  }
  return 0;
}

int CheckArchive(const uint8_t* archive, size_t length, int32_t archive_size, uint32_t archive_checksum) {
  // A negative expected size or a differing length fails with 46 before the CRC is computed; a CRC
  // mismatch gives 55.
  if (archive_size < 0 || length != static_cast<size_t>(archive_size)) return 46;
  if (Crc32(archive, length) != archive_checksum) return 55;
  return 0;
}

int CheckArchive(ArchiveSource& source, int32_t archive_size, uint32_t archive_checksum, size_t window) {
  size_t length = source.size();
  if (archive_size < 0 || length != static_cast<size_t>(archive_size)) return 46;
  // The buffer holds window bytes but at least 1 and at most the archive's length; for an empty
  // archive nothing is read and crc stays 0.
  Bytes piece(std::min(std::max<size_t>(window, 1), length));
  uint32_t crc = 0;
  for (size_t done = 0; done < length;) {
    size_t n = std::min(piece.size(), length - done);
    if (!source.Read(done, piece.data(), n)) return kArchiveReadFailed;
    crc = Crc32(piece.data(), n, crc);
    done += n;
  }
  return crc == archive_checksum ? 0 : 55;
}

}  // namespace bv
