// Opening the archive of this executable's installation data and popping its records.
#include <windows.h>

#include <memory>

#include "core/fatal.h"
#include "core/win32/wide.h"
#include "payload/archive.h"
#include "payload/container.h"

namespace bv {
namespace {

// The stored archive read from the installer's file at `base`.
class FileArchiveSource : public ArchiveSource {
 public:
  FileArchiveSource(HANDLE file, uint64_t base, size_t size) : file_(file), base_(base), size_(size) {}
  size_t size() const override { return size_; }
  bool Read(size_t offset, uint8_t* out, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    uint64_t at = base_ + offset;
    while (n > 0) {
      DWORD piece = n > 0x1000000 ? 0x1000000 : static_cast<DWORD>(n);
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(file_, out, piece, &got, &where) || got != piece) {
        failed_at_ = at;
        return false;
      }
      out += piece;
      at += piece;
      n -= piece;
    }
    return true;
  }
  uint64_t failed_at() const { return failed_at_; }

 private:
  HANDLE file_;
  uint64_t base_;
  size_t size_;
  uint64_t failed_at_ = 0;
};

struct OpenedArchive {
  std::unique_ptr<FileArchiveSource> source;
  std::unique_ptr<MemoryArchiveSource> mapped;  // an archive reaching past the section's file data
  std::unique_ptr<ArchiveReader> reader;
};
OpenedArchive* g_archive = nullptr;

[[noreturn]] void ReadFailed() {
  const FileArchiveSource& source = *g_archive->source;
  Fatal(u"Error code 2: failed to read archive data\r\nsize=" + FromUInt(source.size()) + u" pos=" +
        FromUInt(source.failed_at()));
}

}  // namespace

void OpenArchive(uint8_t placement, bool compressed) {
  Payload& p = CurrentPayload();
  g_archive = new OpenedArchive();
  HANDLE file = static_cast<HANDLE>(PayloadFile());
  uint64_t position = static_cast<uint64_t>(p.section.raw_offset) + p.archive_start;
  size_t length = 0;
  if (placement == 0) {
    // Inside the section, from the archive's start to the header's archive end. The bytes
    // are those of the mapped section; reading them from the file keeps them out of memory.
    size_t end = static_cast<size_t>(p.header.archive_end);
    if (end < p.archive_start || end > p.section_size) CorruptError(46);
    length = end - p.archive_start;
  } else {
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
    uint64_t found = file_size > position ? file_size - position : 0;
    if (found != static_cast<uint64_t>(p.header.archive_size)) CorruptError(46);
    length = static_cast<size_t>(found);
  }
  g_archive->source = std::make_unique<FileArchiveSource>(file, position, length);
  ArchiveSource* source = g_archive->source.get();
  if (placement == 0 && p.archive_start + length > p.section.raw_size) {
    // The loader fills the section beyond its file data with zeros; only the image has them.
    g_archive->mapped = std::make_unique<MemoryArchiveSource>(p.section_data + p.archive_start, length);
    source = g_archive->mapped.get();
  }
  int checked = CheckArchive(*source, p.header.archive_size, p.header.archive_checksum);
  if (checked == kArchiveReadFailed) ReadFailed();
  if (checked) CorruptError(checked);
  g_archive->reader = std::make_unique<ArchiveReader>(*source, p.header.Scrambling(), compressed);
}

void NextArchiveRecord(size_t index, ArchiveRecord& record, void (*on_block)()) {
  const Payload& p = CurrentPayload();
  ArchiveReader& reader = *g_archive->reader;
  Bytes bytes;
  while (!reader.PopRecord(bytes)) {
    if (on_block) on_block();
    int corrupt = reader.NextBlock();
    if (corrupt == kArchiveReadFailed) ReadFailed();
    if (corrupt) CorruptError(corrupt);
  }
  int32_t size = index < p.header.entry_sizes.size() ? p.header.entry_sizes[index] : -1;
  if (int corrupt = ParseArchiveRecord(bytes, size, record)) CorruptError(corrupt);
}

void CloseArchive() {
  delete g_archive;
  g_archive = nullptr;
}

}  // namespace bv
