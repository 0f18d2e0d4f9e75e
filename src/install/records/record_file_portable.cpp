// Native stand-in of the record files: stdio with UTF-8 paths.
#include <cerrno>
#include <cstdio>

#include "core/text_forms.h"
#include "install/records/record_file.h"

namespace bv {
namespace {

// Owns the FILE* and closes it on destruction; every operation seeks first, because one stdio
// position is shared by reads, writes and Size.
class StdioFile : public RecordFile {
 public:
  explicit StdioFile(FILE* f) : f_(f) {}
  ~StdioFile() override { std::fclose(f_); }
  bool Size(uint64_t& size) override {
    // Leaves the position at the end; the next read or write seeks again.
    if (fseeko(f_, 0, SEEK_END) != 0) return false;
    off_t end = ftello(f_);
    if (end < 0) return false;
    size = static_cast<uint64_t>(end);
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, size_t n, size_t& got) override {
    got = 0;
    if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    got = std::fread(buffer, 1, n, f_);
    // A short read at end of file succeeds with got below n; only the stream error flag counts as
    // failure.
    return !std::ferror(f_);
  }
  bool WriteAt(uint64_t offset, const void* data, size_t n) override {
    if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    // Flushes after each write, so a failed flush also fails the write.
    return std::fwrite(data, 1, n, f_) == n && std::fflush(f_) == 0;
  }

 private:
  FILE* f_;
};

// Maps errno to a file status code; unlisted values give kFileUnknownError.
int StatusOfErrno(int e) {
  switch (e) {
    case ENOENT: return kFileNotFound;
    case EACCES: case EPERM: return kFileAccessDenied;
    case EISDIR: return kFileIsFolder;
    case EMFILE: case ENFILE: return kFileTooManyOpen;
    case ENAMETOOLONG: case EINVAL: return kFileBadName;
    default: return kFileUnknownError;
  }
}

}  // namespace

std::unique_ptr<RecordFile> OpenRecordFile(const String& path, FileOpenMode mode, int& status) {
  const std::string name = ToUtf8(path);
  FILE* f = nullptr;
  switch (mode) {
    case FileOpenMode::kRead: f = std::fopen(name.c_str(), "rb"); break;
    case FileOpenMode::kReadWriteKeep:
      f = std::fopen(name.c_str(), "r+b");
      // "r+b" fails on a missing file; only ENOENT leads to "w+b", which creates the file.
      if (!f && errno == ENOENT) f = std::fopen(name.c_str(), "w+b");
      break;
    case FileOpenMode::kCreateTruncate: f = std::fopen(name.c_str(), "wb"); break;
  }
  if (!f) {
    status = StatusOfErrno(errno);
    return nullptr;
  }
  status = kFileOk;
  return std::make_unique<StdioFile>(f);
}

std::unique_ptr<RecordFile> CreateTemporaryRecordFile() {
  // The tmpfile stream is removed when closed or when the program ends normally.
  FILE* f = std::tmpfile();
  return f ? std::make_unique<StdioFile>(f) : nullptr;
}

}  // namespace bv
