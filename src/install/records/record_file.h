// The few file operations the record writers need, behind one small interface so that the
// byte layout of the records is built and tested the same way on every platform: the
// Windows build gives real files, the native build stdio files, tests memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/string.h"

namespace bv {

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // The current size; false when it cannot be told.
  virtual bool Size(uint64_t& size) = 0;
  // Reads up to `n` bytes at `offset`; `got` is 0 at the end. False on a read error.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t n, size_t& got) = 0;
  // Writes all `n` bytes at `offset`, growing the file. False on a write error.
  virtual bool WriteAt(uint64_t offset, const void* data, size_t n) = 0;
};

// A file in memory; reads or writes can be made to fail.
class MemoryFile : public RecordFile {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Size(uint64_t& size) override;
  bool ReadAt(uint64_t offset, void* buffer, size_t n, size_t& got) override;
  bool WriteAt(uint64_t offset, const void* data, size_t n) override;
  const std::string& bytes() const { return bytes_; }
  bool fail_reads = false;
  bool fail_writes = false;

 private:
  std::string bytes_;
};

enum class FileOpenMode {
  kRead,            // existing file, read only
  kReadWriteKeep,   // read and write, created when missing, never truncated
  kCreateTruncate,  // write, created or truncated, normal attributes
};

// Opens `path`. On failure: null, `status` holds the file status code and the system's
// last-error value is left set (to the status's system error when it was zero).
std::unique_ptr<RecordFile> OpenRecordFile(const String& path, FileOpenMode mode, int& status);
// A temporary file that disappears when it is closed (and when the process ends).
std::unique_ptr<RecordFile> CreateTemporaryRecordFile();

// Reads the whole of `path`. False with `status` set on failure.
bool ReadWholeFile(const String& path, std::string& bytes, int& status);
// Writes `bytes` to `path`, replacing any earlier file. Returns the file status code.
int WriteWholeFile(const String& path, std::string_view bytes);

}  // namespace bv
