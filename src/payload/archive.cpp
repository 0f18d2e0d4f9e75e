#include "payload/archive.h"

#include <algorithm>
#include <cstring>

#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"

namespace bv {

void RecordQueue::Append(Bytes chunk, uint64_t block, uint64_t offset) {
  if (chunk.empty()) return;
  chunks_.push_back(std::move(chunk));
  origins_.push_back({block, offset});
}

void RecordQueue::PopFront() {
  chunks_.pop_front();
  origins_.pop_front();
  read_pos_ = 0;
}

bool RecordQueue::PopLength(uint32_t& length) {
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
  if (offset > size_ || n > size_ - offset) return false;
  if (n) std::memcpy(out, data_ + offset, n);
  return true;
}

ArchiveReader::ArchiveReader(const uint8_t* archive, size_t size, const ScrambleKey& key, bool compressed)
    : memory_(archive, size), source_(&memory_), key_(key), compressed_(compressed) {}

ArchiveReader::ArchiveReader(ArchiveSource& source, const ScrambleKey& key, bool compressed)
    : source_(&source), key_(key), compressed_(compressed) {}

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
  pos_ += 8 + block.length;
  return 0;
}

int ArchiveReader::ReadBlock(const StoredBlock& stored, Bytes& block) {
  block.assign(stored.length, 0);
  if (!source_->Read(stored.position + 8, block.data(), block.size())) return kArchiveReadFailed;
  if (Crc32(block.data(), block.size()) != stored.checksum) return 62;
  Descramble(block, key_);
  // Blowfish data that breaks the plain-length rule comes out empty: a block that holds
  // nothing cannot be right, and going on would only misread the records behind it.
  if (block.empty()) return 60;
  return 0;
}

int ArchiveReader::LoadBlock(Bytes& block) {
  StoredBlock stored;
  if (int failed = ClaimBlock(stored)) return failed;
  return ReadBlock(stored, block);
}

int ArchiveReader::NextBlock() {
  Bytes block;
  if (int failed = LoadBlock(block)) return failed;
  if (compressed_ && !XzDecodeInPlace(block)) return 60;
  queue_.Append(std::move(block));
  return 0;
}

int ArchiveReader::NextPiece(Bytes& piece, size_t limit, bool* block_start) {
  if (block_start) *block_start = false;
  for (;;) {
    if (pieces_.active()) {
      int got = pieces_.Next(piece, limit);
      if (got == 1) {
        piece_block_ = block_at_;
        piece_offset_ = decoded_;
        decoded_ += piece.size();
        return 0;
      }
      if (got < 0) return 60;
    }
    Bytes block;
    size_t at = pos_;
    if (int failed = LoadBlock(block)) return failed;
    block_at_ = at;
    decoded_ = 0;
    if (block_start) *block_start = true;
    if (!compressed_) {
      piece.swap(block);  // stored as it is: nothing to gain from cutting it
      piece_block_ = block_at_;
      piece_offset_ = 0;
      return 0;
    }
    if (!pieces_.Begin(std::move(block))) return 60;
    // A block that decodes to nothing is passed over, as the whole-block reader does.
  }
}

int ArchiveReader::NextRecord(Bytes& record, int* blocks_loaded) {
  if (blocks_loaded) *blocks_loaded = 0;
  while (!queue_.Pop(record)) {
    if (int corrupt = NextBlock()) return corrupt;
    if (blocks_loaded) ++*blocks_loaded;
  }
  return 0;
}

int CheckArchive(const uint8_t* archive, size_t length, int32_t archive_size, uint32_t archive_checksum) {
  if (archive_size < 0 || length != static_cast<size_t>(archive_size)) return 46;
  if (Crc32(archive, length) != archive_checksum) return 55;
  return 0;
}

int CheckArchive(ArchiveSource& source, int32_t archive_size, uint32_t archive_checksum, size_t window) {
  size_t length = source.size();
  if (archive_size < 0 || length != static_cast<size_t>(archive_size)) return 46;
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
