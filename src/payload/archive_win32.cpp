// Opening the archive of this executable's installation data and popping its records.
#include <windows.h>

#include <memory>

#include "core/fatal.h"
#include "core/win32/wide.h"
#include "payload/archive.h"
#include "payload/container.h"

namespace bv {
namespace {

struct OpenedArchive {
  Bytes buffer;  // file placement: the stored archive read from the file
  std::unique_ptr<ArchiveReader> reader;
};
OpenedArchive* g_archive = nullptr;

}  // namespace

void OpenArchive(uint8_t placement, bool compressed) {
  Payload& p = CurrentPayload();
  g_archive = new OpenedArchive();
  const uint8_t* archive = nullptr;
  size_t length = 0;
  if (placement == 0) {
    // Inside the mapped section, from the archive's start to the header's archive end.
    size_t end = static_cast<size_t>(p.header.archive_end);
    if (end < p.archive_start || end > p.section_size) CorruptError(46);
    archive = p.section_data + p.archive_start;
    length = end - p.archive_start;
  } else {
    HANDLE file = static_cast<HANDLE>(PayloadFile());
    uint64_t position = static_cast<uint64_t>(p.section.raw_offset) + p.archive_start;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
    uint64_t found = file_size > position ? file_size - position : 0;
    if (found != static_cast<uint64_t>(p.header.archive_size)) CorruptError(46);
    length = static_cast<size_t>(found);
    g_archive->buffer.resize(length);
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(position);
    bool ok = SetFilePointerEx(file, pos, nullptr, FILE_BEGIN) != 0;
    size_t done = 0;
    while (ok && done < length) {
      DWORD piece = length - done > 0x1000000 ? 0x1000000 : static_cast<DWORD>(length - done);
      DWORD got = 0;
      ok = ReadFile(file, g_archive->buffer.data() + done, piece, &got, nullptr) && got == piece;
      done += got;
    }
    if (!ok)
      Fatal(u"Error code 2: failed to read archive data\r\nsize=" + FromUInt(length) + u" pos=" + FromUInt(position));
    archive = g_archive->buffer.data();
  }
  if (int corrupt = CheckArchive(archive, length, p.header.archive_size, p.header.archive_checksum))
    CorruptError(corrupt);
  g_archive->reader = std::make_unique<ArchiveReader>(archive, length, p.header.Scrambling(), compressed);
}

void NextArchiveRecord(size_t index, ArchiveRecord& record, void (*on_block)()) {
  const Payload& p = CurrentPayload();
  ArchiveReader& reader = *g_archive->reader;
  Bytes bytes;
  while (!reader.PopRecord(bytes)) {
    if (on_block) on_block();
    if (int corrupt = reader.NextBlock()) CorruptError(corrupt);
  }
  int32_t size = index < p.header.entry_sizes.size() ? p.header.entry_sizes[index] : -1;
  if (int corrupt = ParseArchiveRecord(bytes, size, record)) CorruptError(corrupt);
}

void CloseArchive() {
  delete g_archive;
  g_archive = nullptr;
}

}  // namespace bv
