// Opening the archive of this executable's installation data and popping its records.
#include <windows.h>

#include <deque>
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

// Decoding runs ahead of the file phase on a thread of its own, so that decoding the next
// bytes and writing the previous ones overlap. The thread only reads the installer file and
// decodes into memory; it never touches the system otherwise, and hands its pieces over in
// stream order through a short queue. Everything the run does (files, log lines, records,
// messages, its order) stays on the run's one thread.
constexpr size_t kPieceSize = 256 << 10;
constexpr size_t kPiecesAhead = 4;  // at most this many decoded pieces wait: about 1 MB

struct Piece {
  int result = 0;  // 0, or what NextPiece said
  bool block_start = false;
  Bytes bytes;
};

class Decoder {
 public:
  explicit Decoder(ArchiveReader& reader) : reader_(reader) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&changed_);
    thread_ = CreateThread(nullptr, 0, &Decoder::Main, this, 0, nullptr);
  }
  ~Decoder() {
    AcquireSRWLockExclusive(&lock_);
    stop_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    if (thread_) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
  }
  // The next piece in stream order; waits for the thread when it is behind.
  Piece Take() {
    if (!thread_) return Produce();  // no thread to be had: decode here
    AcquireSRWLockExclusive(&lock_);
    while (ready_.empty()) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    Piece piece = std::move(ready_.front());
    ready_.pop_front();
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    return piece;
  }

 private:
  Piece Produce() {
    Piece piece;
    piece.result = reader_.NextPiece(piece.bytes, kPieceSize, &piece.block_start);
    return piece;
  }
  static DWORD WINAPI Main(void* self) {
    static_cast<Decoder*>(self)->Run();
    return 0;
  }
  void Run() {
    for (;;) {
      AcquireSRWLockExclusive(&lock_);
      while (!stop_ && ready_.size() >= kPiecesAhead) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      bool stop = stop_;
      ReleaseSRWLockExclusive(&lock_);
      if (stop) return;
      Piece piece = Produce();
      bool last = piece.result != 0;  // an error or the archive's end: nothing follows
      AcquireSRWLockExclusive(&lock_);
      ready_.push_back(std::move(piece));
      ReleaseSRWLockExclusive(&lock_);
      WakeAllConditionVariable(&changed_);
      if (last) return;
    }
  }

  ArchiveReader& reader_;
  HANDLE thread_ = nullptr;
  SRWLOCK lock_;
  CONDITION_VARIABLE changed_;
  std::deque<Piece> ready_;
  bool stop_ = false;
};

struct OpenedArchive {
  std::unique_ptr<FileArchiveSource> source;
  std::unique_ptr<MemoryArchiveSource> mapped;  // an archive reaching past the section's file data
  std::unique_ptr<ArchiveReader> reader;
  std::unique_ptr<Decoder> decoder;  // destroyed first: its thread uses the reader
  RecordQueue queue;
  int failed = 0;  // the first failure the decoder reported; it reports nothing after it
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
    // A signature's certificate table may follow the archive: the archive ends before it.
    uint64_t found = FileArchiveLength(p.stub.data(), p.stub.size(), p.section.e_lfanew, file_size, position,
                                       static_cast<uint64_t>(p.header.archive_size));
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
  g_archive->decoder = std::make_unique<Decoder>(*g_archive->reader);
}

void NextArchiveRecord(size_t index, ArchiveRecord& record, void (*on_block)()) {
  const Payload& p = CurrentPayload();
  OpenedArchive& a = *g_archive;
  Bytes bytes;
  while (!a.queue.Pop(bytes)) {
    int corrupt = a.failed;
    if (!corrupt) {
      Piece piece = a.decoder->Take();
      if (piece.block_start && on_block) on_block();
      corrupt = a.failed = piece.result;
      if (!corrupt) a.queue.Append(std::move(piece.bytes));
    }
    if (corrupt == kArchiveReadFailed) ReadFailed();
    if (corrupt) CorruptError(corrupt);
  }
  int32_t size = index < p.header.entry_sizes.size() ? p.header.entry_sizes[index] : -1;
  if (int corrupt = ParseArchiveRecord(bytes, size, record)) CorruptError(corrupt);
}

void CloseArchive() {
  if (g_archive) g_archive->decoder.reset();
  delete g_archive;
  g_archive = nullptr;
}

}  // namespace bv
