#include "builder/archive_writer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <lzma.h>

#include "payload/checksum.h"
#include "payload/xz.h"

namespace bv {
namespace {

// Cuts the record stream into blocks and hands full blocks to the compressor in batches.
class Packer {
 public:
  Packer(const ArchiveOptions& options, uint64_t total, BuiltArchive& out)
      : options_(options), total_(total), out_(out) {
    threads_ = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (options.threads == 0 && options.compress) {
      // The highest presets take hundreds of megabytes per encoder: by default, no more
      // encoders than fit in 2 GiB.
      uint64_t per_encoder = lzma_easy_encoder_memusage((options.xz_preset & 0xF) |
                                                        ((options.xz_preset & kXzExtreme) ? LZMA_PRESET_EXTREME : 0));
      if (per_encoder != UINT64_MAX && per_encoder > 0)
        threads_ = static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(threads_, (2ull << 30) / per_encoder)));
    }
  }

  void Length(uint32_t v) {
    // The length field stays in one block.
    if (block_size_left() < 4) CloseBlock();
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    current_.insert(current_.end(), b, b + 4);
  }

  void Append(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t piece = std::min(size, block_size_left());
      current_.insert(current_.end(), data, data + piece);
      data += piece;
      size -= piece;
      if (block_size_left() == 0) CloseBlock();
    }
  }

  bool Finish(std::string& error) {
    if (!current_.empty()) CloseBlock();
    Flush();
    if (failed_) error = "xz compression of an archive block failed";
    return !failed_;
  }

 private:
  size_t block_size_left() const {
    size_t target = std::max<size_t>(options_.block_size, 16);
    return current_.size() >= target ? 0 : target - current_.size();
  }

  void CloseBlock() {
    if (current_.empty()) return;
    pending_.push_back(std::move(current_));
    current_.clear();
    current_.reserve(std::max<size_t>(options_.block_size, 16));
    if (pending_.size() >= threads_ * 2) Flush();
  }

  void Flush() {
    if (pending_.empty()) return;
    std::vector<std::vector<uint8_t>> done(pending_.size());
    if (!options_.compress) {
      done.swap(pending_);
    } else {
      std::atomic<size_t> next{0};
      std::atomic<bool> failed{false};
      auto work = [&] {
        for (size_t i = next++; i < pending_.size(); i = next++)
          if (!XzEncode(pending_[i].data(), pending_[i].size(), options_.xz_preset, done[i])) failed = true;
      };
      unsigned n = static_cast<unsigned>(std::min<size_t>(threads_, pending_.size()));
      std::vector<std::thread> pool;
      for (unsigned t = 1; t < n; ++t) pool.emplace_back(work);
      work();
      for (std::thread& t : pool) t.join();
      if (failed) failed_ = true;
    }
    for (size_t i = 0; i < done.size(); ++i) {
      plain_done_ += options_.compress ? pending_[i].size() : done[i].size();
      out_.blocks.push_back(std::move(done[i]));
    }
    pending_.clear();
    if (options_.progress) options_.progress(plain_done_, total_);
  }

  const ArchiveOptions& options_;
  uint64_t total_;
  BuiltArchive& out_;
  unsigned threads_;
  std::vector<uint8_t> current_;
  std::vector<std::vector<uint8_t>> pending_;
  uint64_t plain_done_ = 0;
  bool failed_ = false;
};

}  // namespace

bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, BuiltArchive& out,
                  std::string& error) {
  out = BuiltArchive();
  // Sizes first: the entry-size table, the limits and the progress total.
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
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
    sizes.push_back(size);
    out.entry_sizes.push_back(static_cast<int32_t>(size));
    total += size + 64;
  }
  Packer packer(options, total, out);
  std::vector<uint8_t> buffer;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    std::vector<uint8_t> head = WriteArchiveRecordHead(e.record);
    uint64_t length = head.size() + sizes[i] + 4;
    if (length > 0xFFFFFFFFull) {
      error = "record too large";
      return false;
    }
    packer.Length(static_cast<uint32_t>(length));
    out.plain_bytes += 4 + length;
    packer.Append(head.data(), head.size());
    uint32_t crc = 0;
    if (e.source_path.empty()) {
      crc = Crc32(e.record.data.data(), e.record.data.size());
      packer.Append(e.record.data.data(), e.record.data.size());
    } else {
      std::ifstream f(std::filesystem::u8path(e.source_path), std::ios::binary);
      if (!f) {
        error = e.source_path + ": cannot open";
        return false;
      }
      buffer.resize(1 << 20);
      uint64_t left = sizes[i];
      while (left > 0) {
        f.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(std::min<uint64_t>(left, buffer.size())));
        size_t got = static_cast<size_t>(f.gcount());
        if (got == 0) break;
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
    packer.Append(c, 4);
  }
  return packer.Finish(error);
}

}  // namespace bv
