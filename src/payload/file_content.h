// A file's content as the writer takes it: in pieces from the first byte on, so that a
// large file need not be in memory whole. The pieces may come straight from the archive's
// decoder; the content then checks the file's checksum after its last byte.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bv {

class FileContent {
 public:
  virtual ~FileContent() = default;
  virtual uint64_t size() const = 0;
  // The next piece: true with `n` bytes at `data`, valid until the next call (n == 0 at the
  // end, once the content has been found sound). False when the content could not be read
  // or is damaged: what was taken of it must not be used, and nothing more comes.
  virtual bool Next(const uint8_t*& data, size_t& n) = 0;
  // Starts again at the first byte; false when the content cannot be given again.
  virtual bool Rewind() = 0;
  // True when the content is known to be sound before its first piece is taken; false when
  // damage may only show part-way (then a file it replaces is kept until it has all come).
  virtual bool SoundBeforeWriting() const { return true; }
};

// Content held in memory.
class MemoryContent : public FileContent {
 public:
  MemoryContent(const void* data, uint64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Next(const uint8_t*& data, size_t& n) override {
    constexpr uint64_t kPiece = 1 << 20;
    uint64_t left = size_ - at_;
    n = static_cast<size_t>(left < kPiece ? left : kPiece);
    data = data_ + at_;
    at_ += n;
    return true;
  }
  bool Rewind() override {
    at_ = 0;
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t at_ = 0;
};

}  // namespace bv
