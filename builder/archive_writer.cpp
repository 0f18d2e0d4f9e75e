#include "builder/archive_writer.h"

#include <algorithm>
#include <condition_variable>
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
#include "payload/xz.h"

namespace bv {
namespace {

// Cuts the record stream into blocks and compresses them on a pool of threads, at most
// `window` blocks ahead of the one handed on next.
class Packer {
 public:
  Packer(const ArchiveOptions& options, uint64_t total, const ArchiveBlockSink& sink)
      : options_(options), total_(total), sink_(sink) {
    threads_ = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (options.threads == 0 && options.compress) {
      // The highest presets take hundreds of megabytes per encoder: by default, no more
      // encoders than fit in 2 GiB.
      uint64_t per_encoder = lzma_easy_encoder_memusage((options.xz_preset & 0xF) |
                                                        ((options.xz_preset & kXzExtreme) ? LZMA_PRESET_EXTREME : 0));
      if (per_encoder != UINT64_MAX && per_encoder > 0)
        threads_ = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads_, (2ull << 30) / per_encoder)));
    }
    // One block waiting beside each one being compressed: reading a block is much faster
    // than compressing it, so the encoders never wait for the reader.
    window_ = threads_ + 1;
    if (options_.compress)
      for (unsigned t = 0; t < threads_; ++t) pool_.emplace_back([this] { Work(); });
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
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    current_.insert(current_.end(), b, b + 4);
  }

  // Whether what is appended next is a program's or a DLL's content.
  void Program(bool x86) { x86_ = x86; }

  void Append(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t piece = std::min(size, block_size_left());
      current_.insert(current_.end(), data, data + piece);
      if (x86_) x86_bytes_ += piece;
      data += piece;
      size -= piece;
      if (block_size_left() == 0) CloseBlock();
    }
  }

  // False once compressing or the sink has failed: the caller stops feeding.
  bool ok() const { return error_.empty(); }

  bool Finish(std::string& error) {
    if (!current_.empty()) CloseBlock();
    while (!jobs_.empty() && ok()) HandOnOldest();
    error = error_;
    return ok();
  }

 private:
  struct Job {
    std::vector<uint8_t> plain, stored;
    size_t plain_size = 0;
    bool x86 = false, started = false, done = false, failed = false;
  };

  size_t block_size_left() const {
    size_t target = std::max<size_t>(options_.block_size, 16);
    return current_.size() >= target ? 0 : target - current_.size();
  }

  void CloseBlock() {
    if (!ok()) current_.clear();  // after a failure the rest is dropped
    if (current_.empty()) return;
    auto job = std::make_unique<Job>();
    // A block made mostly of programs and DLLs is compressed with the x86 branch filter.
    job->x86 = x86_bytes_ * 2 > current_.size();
    x86_bytes_ = 0;
    job->plain_size = current_.size();
    job->plain.swap(current_);
    current_.clear();
    if (!options_.compress) {
      job->stored.swap(job->plain);
      job->done = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    work_ready_.notify_one();
    while (jobs_.size() >= window_ && ok()) HandOnOldest();
    current_.reserve(std::max<size_t>(options_.block_size, 16));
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
    if (job->failed) {
      error_ = "xz compression of an archive block failed";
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
      bool ok = XzEncode(job->plain.data(), job->plain.size(), options_.xz_preset, job->stored, job->x86);
      // Only the compressed form waits for its turn.
      std::vector<uint8_t>().swap(job->plain);
      job->stored.shrink_to_fit();
      lock.lock();
      job->failed = !ok;
      job->done = true;
      job_done_.notify_all();
    }
  }

  const ArchiveOptions& options_;
  uint64_t total_;
  const ArchiveBlockSink& sink_;
  unsigned threads_ = 1;
  size_t window_ = 2;
  std::vector<uint8_t> current_;
  bool x86_ = false;
  size_t x86_bytes_ = 0;  // of current_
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
  Packer packer(options, total, sink);
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < entries.size() && packer.ok(); ++i) {
    const ArchiveEntry& e = entries[i];
    std::vector<uint8_t> head = WriteArchiveRecordHead(e.record);
    uint64_t length = head.size() + static_cast<uint64_t>(sizes[i]) + 4;
    if (length > 0xFFFFFFFFull) {
      error = "record too large";
      return false;
    }
    packer.Program(false);
    packer.Length(static_cast<uint32_t>(length));
    packer.Append(head.data(), head.size());
    uint32_t crc = 0;
    if (e.source_path.empty()) {
      packer.Program(IsX86Program(e.record.data.data(), e.record.data.size()));
      crc = Crc32(e.record.data.data(), e.record.data.size());
      packer.Append(e.record.data.data(), e.record.data.size());
    } else {
      std::ifstream f(std::filesystem::u8path(e.source_path), std::ios::binary);
      if (!f) {
        error = e.source_path + ": cannot open";
        return false;
      }
      buffer.resize(1 << 20);
      uint64_t left = static_cast<uint64_t>(sizes[i]);
      while (left > 0) {
        f.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size())));
        size_t got = static_cast<size_t>(f.gcount());
        if (got == 0) break;
        if (left == static_cast<uint64_t>(sizes[i])) packer.Program(IsX86Program(buffer.data(), got));
        crc = Crc32(buffer.data(), got, crc);
        packer.Append(buffer.data(), got);
        left -= got;
      }
      if (left != 0) {
        error = e.source_path + ": changed while it was read";
        return false;
      }
    }
    uint8_t c[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                    static_cast<uint8_t>(crc >> 24)};
    packer.Program(false);
    packer.Append(c, 4);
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
