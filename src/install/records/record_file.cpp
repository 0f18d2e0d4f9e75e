/*
 * Implements the in-memory RecordFile and two whole-file helpers built on OpenRecordFile.
 */
#include "install/records/record_file.h"

#include <algorithm>
#include <cstring>

#include "core/text_forms.h"

namespace bv {

bool MemoryFile::Size(uint64_t& size) {
  size = bytes_.size();
  return true;
}

bool MemoryFile::ReadAt(uint64_t offset, void* buffer, size_t n, size_t& got) {
  got = 0;
  if (fail_reads) return false;
  // An offset at or past the end is a successful read of 0 bytes.
  if (offset >= bytes_.size()) return true;
  got = std::min<uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, got);
  return true;
}

bool MemoryFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fail_writes) return false;
  // Writing past the end grows the file and fills the gap with zero bytes.
  if (bytes_.size() < offset + n) bytes_.resize(offset + n);
  std::memcpy(bytes_.data() + offset, data, n);
  return true;
}

bool ReadWholeFile(const String& path, std::string& bytes, int& status) {
  bytes.clear();
  std::unique_ptr<RecordFile> f = OpenRecordFile(path, FileOpenMode::kRead, status);
  if (!f) return false;
  uint64_t size = 0;
  if (!f->Size(size)) {
    status = kFileReadFailed;
    return false;
  }
  // Files over 1 GiB (0x40000000 bytes) are refused.
  if (size > 0x40000000) {
    status = kFileTooLarge;
    return false;
  }
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    size_t got = 0;
    if (!f->ReadAt(done, bytes.data() + done, size - done, got)) {
      status = kFileReadFailed;
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  // A zero-length read ends early, so the result holds only the bytes actually read.
  bytes.resize(done);
  status = kFileOk;
  return true;
}

int WriteWholeFile(const String& path, std::string_view bytes) {
  int status = kFileOk;
  std::unique_ptr<RecordFile> f = OpenRecordFile(path, FileOpenMode::kCreateTruncate, status);
  if (!f) return status;
  // Empty bytes leave a created, empty file.
  if (!bytes.empty() && !f->WriteAt(0, bytes.data(), bytes.size())) return kFileWriteFailed;
  return kFileOk;
}

}  // namespace bv
