// Opening the archive of this executable's installation data and popping its records.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "core/fatal.h"
#include "core/win32/wide.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/archive.h"
#include "payload/container.h"

namespace bv {
namespace {

// The stored archive read from the installer's file at `base`. Only its first `in_file`
// bytes are in the file: the loader fills a section beyond its file data with zeros, and so
// does this source.
class FileArchiveSource : public ArchiveSource {
 public:
  FileArchiveSource(HANDLE file, uint64_t base, size_t size, size_t in_file)
      : file_(file), base_(base), size_(size), in_file_(in_file < size ? in_file : size) {}
  size_t size() const override { return size_; }
  bool Read(size_t offset, uint8_t* out, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    if (offset + n > in_file_) {
      size_t from = offset > in_file_ ? offset : in_file_;
      std::fill(out + (from - offset), out + n, uint8_t(0));
      n = from - offset;
    }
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
  size_t in_file_;
  uint64_t failed_at_ = 0;
};

// Decoding runs ahead of the file phase on threads of their own, so that decoding the next
// bytes and writing the previous ones overlap (and, with more than one thread, so that the
// archive's independent blocks can be decoded on more cores): each thread takes the next
// block, decodes it into pieces and keeps at most kPiecesAhead of them waiting; the run
// takes the pieces block by block in stream order. The threads only read the installer
// file and decode into memory; they never touch the system otherwise. Everything the run
// does (files, log lines, records, messages, its order) stays on the run's one thread,
// which alone takes the pieces: the run is as single-threaded as before, only its input
// comes sooner.
// Memory: kDecoders blocks at most are in flight, each with its decoder's dictionary, the
// small window through which its stored bytes are read (BlockReader) and a bounded number
// of decoded pieces; neither a stored nor a decoded block is ever held whole.
// Pieces of 64 KB: a few of them keep the writer busy while the decoder works on, and
// larger ones only cost memory (docs/performance.md).
constexpr size_t kPieceSize = 64 << 10;
// One decoder. A second one only decodes in parallel when it may run a whole block ahead
// of the run, that is, hold up to a block of decoded pieces: with kPiecesAhead = 4 it stops
// 256 KB into its block and the two take turns (measured: no time gained, 5 MB more). With
// a block's worth of pieces, a real program payload installed in 0.7 of the time on an
// idle two-core machine, for 9 MB more memory (a second dictionary and the decoded block),
// about 1.2 times NSIS's peak; we keep the memory (docs/performance.md). The rest takes
// any number.
constexpr int kDecoders = 1;
constexpr size_t kPiecesAhead = 4;  // per block in flight: 256 KB
// Blocks claimed and not yet taken to their end by the run. With one decoder its blocks
// follow one another in its one slot, so it claims the next block as soon as it has
// decoded the last piece of the previous one, while the run is still writing it (and the
// next block's checksum pass is done meanwhile). With more, block k waits until the run
// has emptied the slot of block k - kDecoders.
constexpr uint64_t kBlocksInFlight = kDecoders == 1 ? 2 : kDecoders;
// The buffers of pieces go round between the decoders and the run rather than being
// released and allocated again (see RecordQueue::KeepSpent): as many as can be in use.
constexpr size_t kSpareBuffers = kDecoders * (kPiecesAhead + 1) + 2;

struct Piece {
  int result = 0;  // 0, or the corrupt number (or kArchiveReadFailed) that ends the stream
  bool block_start = false;  // the first the run takes since a block was loaded
  bool block_end = false;    // no piece: the block has no more
  uint64_t block = 0, offset = 0;  // where it was decoded (ArchiveReader::piece_block)
  Bytes bytes;
};

class Decoder {
 public:
  explicit Decoder(ArchiveReader& reader) : reader_(reader) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&changed_);
    for (HANDLE& thread : threads_) {
      thread = CreateThread(nullptr, 0, &Decoder::Main, this, 0, nullptr);
      if (thread) ++running_;
    }
  }
  ~Decoder() {
    AcquireSRWLockExclusive(&lock_);
    stop_ = true;
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    for (HANDLE thread : threads_) {
      if (!thread) continue;
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
  // A piece's buffer the run is done with, to be filled again.
  void GiveBack(Bytes buffer) {
    AcquireSRWLockExclusive(&lock_);
    if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(buffer));
    ReleaseSRWLockExclusive(&lock_);
  }
  // The next piece in stream order (never a block end); waits for the threads when they
  // are behind.
  Piece Take() {
    if (running_ == 0) {  // no thread to be had: decode here
      Piece piece;
      piece.result = reader_.NextPiece(piece.bytes, kPieceSize, &piece.block_start);
      piece.block = reader_.piece_block();
      piece.offset = reader_.piece_offset();
      return piece;
    }
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
      std::deque<Piece>& slot = slots_[taking_ % kDecoders];
      while (slot.empty()) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      Piece piece = std::move(slot.front());
      slot.pop_front();
      // A block that decodes to nothing is passed over; its start counts for the next.
      bool start = piece.block_start || carried_start_;
      carried_start_ = false;
      if (piece.block_end) {
        ++taking_;
        carried_start_ = start;
        WakeAllConditionVariable(&changed_);
        continue;
      }
      piece.block_start = start;
      ReleaseSRWLockExclusive(&lock_);
      WakeAllConditionVariable(&changed_);
      return piece;
    }
  }

 private:
  static DWORD WINAPI Main(void* self) {
    static_cast<Decoder*>(self)->Run();
    return 0;
  }

  // Hands a piece of block `k` over; false when the decoder is being stopped.
  bool Put(uint64_t k, Piece piece) {
    std::deque<Piece>& slot = slots_[k % kDecoders];
    AcquireSRWLockExclusive(&lock_);
    while (!stop_ && slot.size() >= kPiecesAhead) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    bool stop = stop_;
    if (!stop) slot.push_back(std::move(piece));
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&changed_);
    return !stop;
  }

  // The stream ends at block `k` with `result`; no later block is claimed.
  void Fail(uint64_t k, int result, bool block_start) {
    AcquireSRWLockExclusive(&lock_);
    ended_ = true;
    ReleaseSRWLockExclusive(&lock_);
    Piece piece;
    piece.result = result;
    piece.block_start = block_start;
    Put(k, std::move(piece));
  }

  void Run() {
    BlockReader blocks(reader_.source(), reader_.key(), reader_.compressed());
    for (;;) {
      AcquireSRWLockExclusive(&lock_);
      // A block is claimed once the run has taken all of the block that used its slot
      // before (kBlocksInFlight).
      while (!stop_ && !ended_ && claimed_ - taking_ >= kBlocksInFlight)
        SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      if (stop_ || ended_) {
        ReleaseSRWLockExclusive(&lock_);
        return;
      }
      uint64_t k = claimed_++;
      StoredBlock stored;
      int failed = reader_.ClaimBlock(stored);  // the archive's end too (63)
      if (failed) ended_ = true;
      ReleaseSRWLockExclusive(&lock_);
      if (!failed) failed = blocks.Begin(stored);  // its checksum, before any decoding
      if (failed) return Fail(k, failed, false);
      uint64_t offset = 0;
      bool delivered = false;
      for (bool first = true;; first = false) {
        Piece piece;
        AcquireSRWLockExclusive(&lock_);
        if (!spare_.empty()) {
          piece.bytes.swap(spare_.back());
          spare_.pop_back();
        }
        ReleaseSRWLockExclusive(&lock_);
        if (int failed_here = blocks.Next(piece.bytes, kPieceSize)) return Fail(k, failed_here, first);
        if (piece.bytes.empty()) break;
        piece.block_start = first;
        piece.block = stored.position;
        piece.offset = offset;
        offset += piece.bytes.size();
        delivered = true;
        if (!Put(k, std::move(piece))) return;
      }
      Piece end;
      end.block_end = true;
      end.block_start = !delivered;  // nothing came of it: its start goes to the next block
      if (!Put(k, std::move(end))) return;
    }
  }

  ArchiveReader& reader_;
  HANDLE threads_[kDecoders] = {};
  int running_ = 0;
  SRWLOCK lock_;
  CONDITION_VARIABLE changed_;
  std::deque<Piece> slots_[kDecoders];  // the pieces of block k wait in slots_[k % kDecoders]
  std::vector<Bytes> spare_;             // buffers of pieces the run is done with
  uint64_t claimed_ = 0;  // blocks claimed so far
  uint64_t taking_ = 0;   // the block the run takes pieces from
  bool carried_start_ = false;
  bool ended_ = false;  // a block failed or the archive ended: nothing more is claimed
  bool stop_ = false;
};

// A record's data up to this size is taken whole with the record (all its checks before
// anything is done with it); a larger one is handed to the writer in pieces as they are
// decoded (StreamedData), so that memory does not grow with the largest file.
constexpr size_t kWholeDataLimit = 256 << 10;
// The fields in front of the data are a few names and texts; a record that claims more in
// front of a large data part is damaged and is read whole, as a small one.
constexpr size_t kHeadLimit = 64 << 10;

class StreamedData;

struct OpenedArchive {
  std::unique_ptr<FileArchiveSource> source;
  ArchiveSource* read_from = nullptr;
  ScrambleKey key;
  bool compressed = false;
  std::unique_ptr<ArchiveReader> reader;
  std::unique_ptr<Decoder> decoder;  // destroyed first: its thread uses the reader
  RecordQueue queue;
  int failed = 0;  // the first failure the decoder reported; it reports nothing after it
  std::unique_ptr<StreamedData> streamed;  // the current record's data, when it is streamed
  // A record taken whole: its bytes stay in `record` (one buffer for all of them, for the
  // reason of RecordQueue::KeepSpent) and `whole` gives its data.
  Bytes record;
  MemoryContent whole{nullptr, 0};
  bool has_whole = false;
};
OpenedArchive* g_archive = nullptr;

[[noreturn]] void ReadFailed() {
  const FileArchiveSource& source = *g_archive->source;
  Fatal(u"Error code 2: failed to read archive data\r\nsize=" + FromUInt(source.size()) + u" pos=" +
        FromUInt(source.failed_at()));
}

[[noreturn]] void ArchiveFailed(int corrupt) {
  if (corrupt == kArchiveReadFailed) ReadFailed();
  CorruptError(corrupt);
}

// Makes sure the queue holds a byte: 0, or the decoder's failure.
int FillQueue(void (*on_block)()) {
  OpenedArchive& a = *g_archive;
  while (a.queue.ChunkCount() == 0) {
    if (a.failed) return a.failed;
    Piece piece = a.decoder->Take();
    if (piece.block_start && on_block) on_block();
    a.failed = piece.result;
    if (!a.failed) a.queue.Append(std::move(piece.bytes), piece.block, piece.offset);
    Bytes spent;
    while (a.queue.TakeSpent(spent)) a.decoder->GiveBack(std::move(spent));
  }
  return 0;
}

// Up to `n` bytes of the queue appended to `out`: 0, or the decoder's failure.
int TakeFromQueue(Bytes& out, size_t n, void (*on_block)()) {
  while (n > 0) {
    if (int failed = FillQueue(on_block)) return failed;
    n -= g_archive->queue.TakeInto(out, n);
  }
  return 0;
}

// The data of a large record, taken from the decoder's queue while the writer writes it,
// its checksum compared after its last byte. When the writer has to start again, the data
// is decoded a second time from the block in which it begins, by a reader of its own (the
// queue cannot give it twice); whatever the writer took, the queue's pass goes on to the
// record's end at FinishArchiveRecord, so the records behind it are read as always.
class StreamedData : public FileContent {
 public:
  // The data is `size` bytes, of which the first lie in `head` from `data_at` on; then
  // come the checksum and `trailing` bytes that belong to the record but mean nothing.
  // `block`/`skip`: where the data begins in the decoded archive, for a second reading.
  StreamedData(Bytes head, size_t data_at, uint64_t size, uint64_t trailing, uint64_t block, uint64_t skip)
      : head_(std::move(head)), head_at_(data_at), size_(size), trailing_(trailing), block_(block), skip_(skip) {}

  uint64_t size() const override { return size_; }
  bool SoundBeforeWriting() const override { return false; }

  bool Next(const uint8_t*& data, size_t& n) override {
    if (error_) return false;
    if (second_) return SecondNext(data, n);
    if (!QueueNext(data, n, nullptr)) return false;
    if (n) given_ = true;
    return true;
  }

  bool Rewind() override {
    if (error_) return false;
    if (!given_ && !second_) return true;  // nothing taken yet
    OpenedArchive& a = *g_archive;
    second_ = std::make_unique<ArchiveReader>(*a.read_from, a.key, a.compressed);
    second_->Seek(static_cast<size_t>(block_));
    second_piece_.clear();
    second_at_ = 0;
    second_skip_ = skip_;
    second_taken_ = 0;
    second_crc_ = 0;
    second_check_have_ = 0;
    return true;
  }

  // Takes what is left of the record from the queue: 0 when the record was sound, else the
  // failure to report.
  int Finish() {
    second_.reset();
    const uint8_t* data = nullptr;
    size_t n = 0;
    while (!error_ && QueueNext(data, n, nullptr) && n > 0) {
    }
    return error_;
  }

 private:
  // The queue's pass: the data once, its checksum, the trailing bytes.
  bool QueueNext(const uint8_t*& data, size_t& n, void (*on_block)()) {
    OpenedArchive& a = *g_archive;
    if (drop_) {
      a.queue.Drop(drop_);
      drop_ = 0;
    }
    n = 0;
    if (taken_ == size_) {
      if (!checked_) {
        Bytes tail;
        if (int failed = TakeFromQueue(tail, 4 + static_cast<size_t>(trailing_), on_block)) return Fail(failed);
        checked_ = true;
        if (ReadLe32(tail.data()) != crc_) return Fail(100);
        Bytes().swap(head_);
      }
      return true;
    }
    uint64_t left = size_ - taken_;
    if (head_at_ < head_.size()) {
      n = static_cast<size_t>(std::min<uint64_t>(head_.size() - head_at_, left));
      data = head_.data() + head_at_;
      head_at_ += n;
    } else {
      if (int failed = FillQueue(on_block)) return Fail(failed);
      n = static_cast<size_t>(std::min<uint64_t>(left, kPieceSize));
      data = a.queue.Front(n);
      drop_ = n;  // released at the next call: the writer uses the bytes in place
    }
    crc_ = Crc32(data, n, crc_);
    taken_ += n;
    return true;
  }

  // The second reading, from the data's block on.
  bool SecondNext(const uint8_t*& data, size_t& n) {
    n = 0;
    for (;;) {
      if (second_at_ == second_piece_.size()) {
        if (second_taken_ == size_ && second_check_have_ == 4) {
          if (ReadLe32(second_check_) != second_crc_) return Fail(100);
          return true;
        }
        second_at_ = 0;
        if (int failed = second_->NextPiece(second_piece_, kPieceSize)) return Fail(failed);
        continue;
      }
      size_t have = second_piece_.size() - second_at_;
      if (second_skip_ > 0) {
        size_t skip = static_cast<size_t>(std::min<uint64_t>(second_skip_, have));
        second_skip_ -= skip;
        second_at_ += skip;
        continue;
      }
      if (second_taken_ < size_) {
        n = static_cast<size_t>(std::min<uint64_t>(size_ - second_taken_, have));
        data = second_piece_.data() + second_at_;
        second_at_ += n;
        second_taken_ += n;
        second_crc_ = Crc32(data, n, second_crc_);
        return true;
      }
      while (second_check_have_ < 4 && second_at_ < second_piece_.size())
        second_check_[second_check_have_++] = second_piece_[second_at_++];
      if (second_check_have_ == 4) second_at_ = second_piece_.size();  // the rest is not needed
    }
  }

  bool Fail(int failed) {
    error_ = failed;
    return false;
  }

  Bytes head_;
  size_t head_at_;
  uint64_t size_;
  uint64_t trailing_;
  uint64_t block_, skip_;
  uint64_t taken_ = 0;  // the queue's pass
  uint32_t crc_ = 0;
  size_t drop_ = 0;
  bool checked_ = false;
  bool given_ = false;  // the writer took bytes of the queue's pass
  int error_ = 0;
  std::unique_ptr<ArchiveReader> second_;
  Bytes second_piece_;
  size_t second_at_ = 0;
  uint64_t second_skip_ = 0, second_taken_ = 0;
  uint32_t second_crc_ = 0;
  uint8_t second_check_[4] = {};
  size_t second_check_have_ = 0;
};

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
  size_t in_file = length;
  // The loader fills the section beyond its file data with zeros: so does the source.
  if (placement == 0 && p.archive_start + length > p.section.raw_size)
    in_file = p.archive_start < p.section.raw_size ? p.section.raw_size - p.archive_start : 0;
  g_archive->source = std::make_unique<FileArchiveSource>(file, position, length, in_file);
  ArchiveSource* source = g_archive->source.get();
  int checked = CheckArchive(*source, p.header.archive_size, p.header.archive_checksum);
  if (checked == kArchiveReadFailed) ReadFailed();
  if (checked) CorruptError(checked);
  g_archive->read_from = source;
  g_archive->key = p.header.Scrambling();
  g_archive->compressed = compressed;
  g_archive->reader = std::make_unique<ArchiveReader>(*source, p.header.Scrambling(), compressed);
  g_archive->decoder = std::make_unique<Decoder>(*g_archive->reader);
  g_archive->queue.KeepSpent(2);
  g_archive->record.reserve(kWholeDataLimit + kHeadLimit);
  // The stub was needed for the checks and the archive's length only.
  Bytes().swap(p.stub);
  SetAsideUninstallerImage();
}

void NextArchiveRecord(size_t index, ArchiveRecord& record, void (*on_block)()) {
  const Payload& p = CurrentPayload();
  OpenedArchive& a = *g_archive;
  FinishArchiveRecord();
  uint32_t length = 0;
  while (!a.queue.PopLength(length))
    if (int failed = FillQueue(on_block)) ArchiveFailed(failed);
  int32_t size = index < p.header.entry_sizes.size() ? p.header.entry_sizes[index] : -1;
  Bytes& bytes = a.record;
  bytes.clear();
  uint64_t n = static_cast<uint64_t>(size);
  if (size > static_cast<int32_t>(kWholeDataLimit) && size <= 0x40000000 && length >= n + 4 &&
      length - n - 4 <= kHeadLimit) {
    // The fields in front of the data, then the data in pieces while it is written.
    if (int failed = FillQueue(on_block)) ArchiveFailed(failed);
    uint64_t block = 0, offset = 0;
    a.queue.FrontOrigin(block, offset);
    size_t head = static_cast<size_t>(length - n - 4);
    if (int failed = TakeFromQueue(bytes, head, on_block)) ArchiveFailed(failed);
    size_t data_at = 0;
    if (ParseArchiveRecordHead(bytes, record, data_at) == 0 && IsValidKind(record.kind)) {
      a.streamed = std::make_unique<StreamedData>(bytes, data_at, n, head - data_at, block, offset + data_at);
      return;
    }
    // Damaged: the whole record decides which corrupt number it is, as for a small one.
  }
  if (int failed = TakeFromQueue(bytes, length - bytes.size(), on_block)) ArchiveFailed(failed);
  size_t data_at = 0;
  if (int corrupt = ParseArchiveRecordInPlace(bytes, size, record, data_at)) CorruptError(corrupt);
  a.whole = MemoryContent(bytes.data() + data_at, n);
  a.has_whole = true;
}

FileContent* StreamedRecordData() {
  if (!g_archive) return nullptr;
  if (g_archive->streamed) return g_archive->streamed.get();
  return g_archive->has_whole ? &g_archive->whole : nullptr;
}

void FinishArchiveRecord() {
  if (!g_archive) return;
  g_archive->has_whole = false;
  if (!g_archive->streamed) return;
  int failed = g_archive->streamed->Finish();
  g_archive->streamed.reset();
  if (failed) ArchiveFailed(failed);
}

void CloseArchive() {
  FinishArchiveRecord();
  if (g_archive) g_archive->decoder.reset();
  delete g_archive;
  g_archive = nullptr;
  RestoreUninstallerImage();
}

}  // namespace bv
