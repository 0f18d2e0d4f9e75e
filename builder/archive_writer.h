// Packs archive records into blocks and compresses the blocks.
//
// Records are laid end to end as one stream (each a u32 length and its bytes) and cut into
// blocks of the target size; a block is closed early rather than split a record's length
// field. Blocks are compressed independently, on all cores, with liblzma's single-threaded
// encoder: the output is the same bytes whatever the number of threads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "payload/archive_record.h"

namespace bv {

struct ArchiveEntry {
  ArchiveRecord record;     // fields 1..11; `data` holds the content unless source_path is set
  std::string source_path;  // file whose content is the record's data (read while packing)
};

struct ArchiveOptions {
  size_t block_size = 4 << 20;  // target size of a decoded block
  uint32_t xz_preset = 6;
  bool compress = true;         // ProductFlags bit 0x20 must say the same
  unsigned threads = 0;         // 0: one per core
  // Called after each block is compressed: plain bytes done, plain bytes in all.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

struct BuiltArchive {
  std::vector<std::vector<uint8_t>> blocks;  // stored form before scrambling
  std::vector<int32_t> entry_sizes;
  uint64_t plain_bytes = 0;                  // the record stream's length
};

bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, BuiltArchive& out,
                  std::string& error);

}  // namespace bv
