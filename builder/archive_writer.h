// Packs archive records into blocks and compresses the blocks.
//
// Records are laid end to end as one stream (each a u32 length and its bytes) and cut into
// blocks of the target size; a block is closed early rather than split a record's length
// field. Blocks are compressed independently, on all cores, with liblzma's single-threaded
// encoder: the output is the same bytes whatever the number of threads.
//
// A block is planned as a list of pieces (a record's head, a stretch of a file) while the
// files are read once for their checksums; each encoder then reads its block's bytes from
// the files as it compresses them, and a file that changed in between stops the build. Only
// a bounded window of blocks is in memory at a time, and only in their compressed form (one
// per compressing thread and one more): each block is handed on, in order, as soon as it and
// every block before it are compressed. The builder's memory thus depends on the block size
// and the thread count (an encoder per thread), not on the size of the payload.
//
// A block whose bytes come mostly from x86 programs and DLLs (IsX86Program) is compressed
// with the x86 branch filter in front of LZMA2; the engine's xz decoder reads either.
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
  // The encoder's dictionary: the smallest power of two that holds a block, at most this
  // (0: the preset's). The engine allocates the dictionary of a block while installing it.
  uint32_t dictionary_size = 4u << 20;
  uint32_t match_finder = 0;    // lzma_match_finder; 0: the preset's
  uint32_t nice_length = 0;     // 0: the preset's
  // Called on an encoder's thread before it compresses block `index` (tests).
  std::function<void(size_t index)> before_encode;
  // Called after each block is handed on: plain bytes done, plain bytes in all.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

struct BuiltArchive {
  std::vector<std::vector<uint8_t>> blocks;  // stored form before scrambling
  std::vector<int32_t> entry_sizes;
  uint64_t plain_bytes = 0;                  // the record stream's length
};

// Whether `data` (a file's first bytes) starts a Windows program or DLL for x86 or x86-64.
// Blocks made mostly of such files are compressed with the x86 branch filter.
bool IsX86Program(const uint8_t* data, size_t size);

// Each record's data length (the header's entry-size table), read from the files where the
// data comes from a file. False with a message when a file is missing or too large.
bool ArchiveEntrySizes(const std::vector<ArchiveEntry>& entries, std::vector<int32_t>& sizes, std::string& error);

// Receives the blocks in order, in their stored form before scrambling; it may take the
// bytes. False (with a message) stops the build.
using ArchiveBlockSink = std::function<bool(std::vector<uint8_t>& stored, std::string& error)>;

// Packs and compresses `entries`, handing each block to `sink` as it is done.
bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                  const ArchiveBlockSink& sink, std::string& error);
// The same, keeping every block in `out` (tests and small archives).
bool BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options, BuiltArchive& out,
                  std::string& error);

}  // namespace bv
