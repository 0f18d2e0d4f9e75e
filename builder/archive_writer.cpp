#include "builder/archive_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <lzma.h>

#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"

namespace bv {
namespace {

// Where a stretch of a block's plain bytes comes from.
struct Piece {
  enum Kind { kLiteral, kMemory, kFile } kind = kLiteral;
  size_t entry = 0;     // kMemory, kFile: the entry whose data it is
  uint64_t offset = 0;  // kLiteral: into Job::literal; otherwise into the entry's data
  size_t size = 0;
  uint32_t crc = 0;     // kFile: CRC-32 of these bytes when they were first read
};

// One block: what it is made of (not its bytes: the encoder reads them itself) and, once
// compressed, its stored form.
struct Job {
  size_t index = 0;
  std::vector<Piece> pieces;
  Bytes literal;  // length fields, record heads and checksums
  size_t plain_size = 0;
  size_t x86_bytes = 0;
  Bytes stored;
  bool started = false, done = false;
  std::string error;  // set when compressing failed
};

uint32_t DictionaryFor(size_t block_size, uint32_t preset_dict, uint32_t limit) {
  // A dictionary larger than the block finds nothing more, but the decoder would still have
  // to allocate all of it: the smallest power of two that holds the block is enough.
  uint32_t cap = std::min(preset_dict, limit ? limit : preset_dict);
  uint32_t dict = LZMA_DICT_SIZE_MIN;
  while (dict < block_size && dict < cap) dict <<= 1;
  return std::min(dict, cap);
}

FILE* OpenFile(const std::string& path) {
#ifdef _WIN32
  return _wfopen(std::filesystem::u8path(path).c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

// Hands the block's plain bytes to `take` in order, reading file data through `buffer`.
// The bytes must be those read when the block was planned: a file that changed, shrank or
// went away in between stops the build (message in job.error) rather than giving a record
// whose data does not match its checksum or its size.
template <typename Take>
bool ReadPieces(const std::vector<ArchiveEntry>& entries, Job& job, Bytes& buffer, Take&& take) {
  for (const Piece& piece : job.pieces) {
    if (piece.kind == Piece::kLiteral) {
      if (!take(job.literal.data() + piece.offset, piece.size)) return false;
      continue;
    }
    if (piece.kind == Piece::kMemory) {
      if (!take(entries[piece.entry].record.data.data() + piece.offset, piece.size)) return false;
      continue;
    }
    const std::string& path = entries[piece.entry].source_path;
    std::string changed = path + ": changed while it was read";
    FILE* f = OpenFile(path);
    if (!f) {
      job.error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);
#ifdef _WIN32
    bool placed = _fseeki64(f, static_cast<int64_t>(piece.offset), SEEK_SET) == 0;
#else
    bool placed = fseeko(f, static_cast<off_t>(piece.offset), SEEK_SET) == 0;
#endif
    uint32_t crc = 0;
    size_t left = placed ? piece.size : 0;
    while (left > 0) {
      size_t got = std::fread(buffer.data(), 1, std::min(left, buffer.size()), f);
      if (got == 0) break;
      crc = Crc32(buffer.data(), got, crc);
      if (!take(buffer.data(), got)) return false;
      left -= got;
    }
    if (!placed || left != 0 || crc != piece.crc) {
      job.error = changed;
      return false;
    }
  }
  return true;
}

// Gathers an uncompressed block's bytes as it is stored.
bool Gather(const std::vector<ArchiveEntry>& entries, Job& job) {
  Bytes buffer(256 << 10);
  job.stored.reserve(job.plain_size);
  return ReadPieces(entries, job, buffer, [&job](const uint8_t* data, size_t size) {
    job.stored.insert(job.stored.end(), data, data + size);
    return true;
  });
}

// A thread's xz encoder, kept from block to block: liblzma keeps the match finder's tables
// when the next block has the same settings, so they are allocated once per thread.
class BlockEncoder {
 public:
  BlockEncoder() : read_(256 << 10) {}
  ~BlockEncoder() { lzma_end(&stream_); }
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // Compresses the block `job` describes into job.stored, reading file data from the files.
  bool Encode(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, Job& job) {
    uint32_t p = (options.xz_preset & 0xF) | ((options.xz_preset & kXzExtreme) ? LZMA_PRESET_EXTREME : 0);
    lzma_options_lzma lzma;
    if (lzma_lzma_preset(&lzma, p)) return Fail(job, "");
    lzma.dict_size = DictionaryFor(options.block_size, lzma.dict_size, options.dictionary_size);
    if (options.match_finder != 0) lzma.mf = static_cast<lzma_match_finder>(options.match_finder);
    if (options.nice_length != 0) lzma.nice_len = options.nice_length;
    // A block made mostly of programs and DLLs goes through the x86 branch filter.
    bool x86 = job.x86_bytes * 2 > job.plain_size;
    lzma_filter filters[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_stream_encoder(&stream_, x86 ? filters : filters + 1, LZMA_CHECK_CRC32) != LZMA_OK) return Fail(job, "");
    job.stored.clear();
    job.stored.reserve(lzma_stream_buffer_bound(job.plain_size));
    if (!ReadPieces(entries, job, read_, [&](const uint8_t* data, size_t size) { return Feed(job, data, size); }))
      return Fail(job, job.error);
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    for (;;) {
      lzma_ret r = Code(job, LZMA_FINISH);
      if (r == LZMA_STREAM_END) break;
      if (r != LZMA_OK) return Fail(job, "");
    }
    return true;
  }

 private:
  static bool Fail(Job& job, const std::string& error) {
    job.error = error.empty() ? "xz compression of an archive block failed" : error;
    return false;
  }

  lzma_ret Code(Job& job, lzma_action action) {
    uint8_t out[1 << 16];
    stream_.next_out = out;
    stream_.avail_out = sizeof out;
    lzma_ret r = lzma_code(&stream_, action);
    job.stored.insert(job.stored.end(), out, out + (sizeof out - stream_.avail_out));
    return r;
  }

  bool Feed(Job& job, const uint8_t* data, size_t size) {
    stream_.next_in = data;
    stream_.avail_in = size;
    while (stream_.avail_in > 0)
      if (Code(job, LZMA_RUN) != LZMA_OK) return Fail(job, "");
    return true;
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  Bytes read_;
};

// Plans the blocks from the record stream on the calling thread and compresses them on a
// pool of threads, at most `window` blocks ahead of the one handed on next. A planned block
// is a list of pieces (a record's head, a stretch of a file), not its bytes: each encoder
// reads its block's bytes from the files as it compresses them, so the plain form of a
// block is never held, and the stored forms of at most `window` blocks are.
class Packer {
 public:
  Packer(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, uint64_t total,
         const ArchiveBlockSink& sink)
      : entries_(entries), options_(options), total_(total), sink_(sink) {
    threads_ = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (options.threads == 0 && options.compress) {
      // The highest presets take hundreds of megabytes per encoder: by default, no more
      // encoders than fit in 2 GiB.
      uint64_t per_encoder = lzma_easy_encoder_memusage((options.xz_preset & 0xF) |
                                                        ((options.xz_preset & kXzExtreme) ? LZMA_PRESET_EXTREME : 0));
      if (per_encoder != UINT64_MAX && per_encoder > 0)
        threads_ = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads_, (2ull << 30) / per_encoder)));
    }
    // One block waiting beside each one being compressed, so that an encoder that finishes
    // finds the next block planned.
    window_ = threads_ + 1;
    if (options_.compress)
      for (unsigned t = 0; t < threads_; ++t) pool_.emplace_back([this] { Work(); });
    current_ = std::make_unique<Job>();
  }

  ~Packer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& t : pool_) t.join();
  }

  void Length(uint32_t v) {
    // The length field stays in one block.
    if (block_size_left() < 4) CloseBlock();
    uint8_t b[4];
    WriteLe32(b, v);
    Literal(b, 4);
  }

  // Bytes of the record stream other than file data; never more than 4 at a block's end.
  void Literal(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t piece = std::min(size, block_size_left());
      Job& job = *current_;
      if (job.pieces.empty() || job.pieces.back().kind != Piece::kLiteral) {
        Piece p;
        p.kind = Piece::kLiteral;
        p.offset = job.literal.size();
        job.pieces.push_back(p);
      }
      job.literal.insert(job.literal.end(), data, data + piece);
      job.pieces.back().size += piece;
      job.plain_size += piece;
      data += piece;
      size -= piece;
      if (block_size_left() == 0) CloseBlock();
    }
  }

  // Data of entry `entry` from `offset` on; `bytes` are its bytes as read now (for the
  // checksum of each block's share).
  void Data(size_t entry, bool from_file, uint64_t offset, const uint8_t* bytes, size_t size, bool x86) {
    while (size > 0) {
      size_t piece = std::min(size, block_size_left());
      Job& job = *current_;
      Piece* last = job.pieces.empty() ? nullptr : &job.pieces.back();
      if (!last || last->kind == Piece::kLiteral || last->entry != entry) {
        Piece p;
        p.kind = from_file ? Piece::kFile : Piece::kMemory;
        p.entry = entry;
        p.offset = offset;
        job.pieces.push_back(p);
        last = &job.pieces.back();
      }
      if (from_file) last->crc = Crc32(bytes, piece, last->crc);
      last->size += piece;
      job.plain_size += piece;
      if (x86) job.x86_bytes += piece;
      bytes += piece;
      offset += piece;
      size -= piece;
      if (block_size_left() == 0) CloseBlock();
    }
  }

  // False once compressing or the sink has failed: the caller stops feeding.
  bool ok() const { return error_.empty(); }

  bool Finish(std::string& error) {
    if (current_->plain_size > 0) CloseBlock();
    while (!jobs_.empty() && ok()) HandOnOldest();
    error = error_;
    return ok();
  }

 private:
  size_t block_size_left() const {
    size_t target = std::max<size_t>(options_.block_size, 16);
    return current_->plain_size >= target ? 0 : target - current_->plain_size;
  }

  void CloseBlock() {
    if (!ok() || current_->plain_size == 0) {  // after a failure the rest is dropped
      current_ = std::make_unique<Job>();
      return;
    }
    std::unique_ptr<Job> job = std::move(current_);
    current_ = std::make_unique<Job>();
    job->index = blocks_++;
    if (!options_.compress) {
      // Stored as they are: the bytes are gathered here.
      Gather(entries_, *job);
      job->done = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    work_ready_.notify_one();
    while (jobs_.size() >= window_ && ok()) HandOnOldest();
  }

  // Waits for the oldest block, hands it to the sink and drops it.
  void HandOnOldest() {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job_done_.wait(lock, [this] { return jobs_.front()->done; });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (!job->error.empty()) {
      error_ = job->error;
      return;
    }
    plain_done_ += job->plain_size;
    std::string error;
    if (!sink_(job->stored, error)) {
      error_ = error.empty() ? "writing an archive block failed" : error;
      return;
    }
    if (options_.progress) options_.progress(plain_done_, total_);
  }

  void Work() {
    BlockEncoder encoder;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Job* job = nullptr;
      work_ready_.wait(lock, [&] {
        for (auto& j : jobs_)
          if (!j->started) {
            job = j.get();
            break;
          }
        return stop_ || job;
      });
      if (stop_) return;
      job->started = true;
      lock.unlock();
      if (options_.before_encode) options_.before_encode(job->index);
      // The stored form keeps the capacity reserved for the worst case: the pages it does
      // not fill are never touched, so they cost address space, not memory.
      if (!encoder.Encode(entries_, options_, *job)) Bytes().swap(job->stored);
      lock.lock();
      job->done = true;
      job_done_.notify_all();
    }
  }

  const std::vector<ArchiveEntry>& entries_;
  const ArchiveOptions& options_;
  uint64_t total_;
  const ArchiveBlockSink& sink_;
  unsigned threads_ = 1;
  size_t window_ = 2;
  size_t blocks_ = 0;
  std::unique_ptr<Job> current_;  // being planned
  std::mutex mutex_;
  std::condition_variable work_ready_, job_done_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in order; the pool works on those not started
  std::vector<std::thread> pool_;
  bool stop_ = false;
  uint64_t plain_done_ = 0;
  std::string error_;
};

}  // namespace

bool IsX86Program(const uint8_t* data, size_t size) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  uint32_t pe = static_cast<uint32_t>(data[0x3C]) | (static_cast<uint32_t>(data[0x3D]) << 8) |
                (static_cast<uint32_t>(data[0x3E]) << 16) | (static_cast<uint32_t>(data[0x3F]) << 24);
  if (pe > size - 6 || std::memcmp(data + pe, "PE\0\0", 4) != 0) return false;
  unsigned machine = data[pe + 4] | (data[pe + 5] << 8);
  return machine == 0x14C || machine == 0x8664;  // i386, x86-64
}

bool ArchiveEntrySizes(const std::vector<ArchiveEntry>& entries, std::vector<int32_t>& sizes, std::string& error) {
  sizes.clear();
  for (const ArchiveEntry& e : entries) {
    uint64_t size = e.record.data.size();
    if (!e.source_path.empty()) {
      std::error_code ec;
      size = std::filesystem::file_size(std::filesystem::u8path(e.source_path), ec);
      if (ec) {
        error = e.source_path + ": " + ec.message();
        return false;
      }
    }
    if (size > 0x40000000) {
      error = e.source_path + ": larger than the 1 GiB an installer can hold per file";
      return false;
    }
    sizes.push_back(static_cast<int32_t>(size));
  }
  return true;
}

bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  const ArchiveBlockSink& sink, std::string& error) {
  // Sizes first: the limits and the progress total.
  std::vector<int32_t> sizes;
  if (!ArchiveEntrySizes(entries, sizes, error)) return false;
  uint64_t total = 0;
  for (int32_t size : sizes) total += static_cast<uint64_t>(size) + 64;
  Packer packer(entries, options, total, sink);
  Bytes buffer;
  for (size_t i = 0; i < entries.size() && packer.ok(); ++i) {
    const ArchiveEntry& e = entries[i];
    std::vector<uint8_t> head = WriteArchiveRecordHead(e.record);
    uint64_t length = head.size() + static_cast<uint64_t>(sizes[i]) + 4;
    if (length > 0xFFFFFFFFull) {
      error = "record too large";
      return false;
    }
    packer.Length(static_cast<uint32_t>(length));
    packer.Literal(head.data(), head.size());
    uint32_t crc = 0;
    if (e.source_path.empty()) {
      crc = Crc32(e.record.data.data(), e.record.data.size());
      packer.Data(i, false, 0, e.record.data.data(), e.record.data.size(),
                  IsX86Program(e.record.data.data(), e.record.data.size()));
    } else {
      // Read once here for the checksums (the record's, and each block's share that the
      // encoder compares when it reads the file again) and the program test.
      std::unique_ptr<FILE, int (*)(FILE*)> f(OpenFile(e.source_path), std::fclose);
      if (!f) {
        error = e.source_path + ": cannot open";
        return false;
      }
      buffer.resize(1 << 20);
      uint64_t left = static_cast<uint64_t>(sizes[i]), offset = 0;
      bool x86 = false;
      while (left > 0) {
        size_t got = std::fread(buffer.data(), 1, static_cast<size_t>(std::min<uint64_t>(left, buffer.size())), f.get());
        if (got == 0) break;
        if (offset == 0) x86 = IsX86Program(buffer.data(), got);
        crc = Crc32(buffer.data(), got, crc);
        packer.Data(i, true, offset, buffer.data(), got, x86);
        offset += got;
        left -= got;
      }
      if (left != 0) {
        error = e.source_path + ": changed while it was read";
        return false;
      }
    }
    uint8_t c[4];
    WriteLe32(c, crc);
    packer.Literal(c, 4);
  }
  return packer.Finish(error);
}

bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, BuiltArchive& out,
                  std::string& error) {
  out = BuiltArchive();
  if (!ArchiveEntrySizes(entries, out.entry_sizes, error)) return false;
  for (size_t i = 0; i < entries.size(); ++i)
    out.plain_bytes += 8 + WriteArchiveRecordHead(entries[i].record).size() + static_cast<uint64_t>(out.entry_sizes[i]);
  return BuildArchive(entries, options,
                      [&out](std::vector<uint8_t>& stored, std::string&) {
                        out.blocks.push_back(std::move(stored));
                        return true;
                      },
                      error);
}

}  // namespace bv
