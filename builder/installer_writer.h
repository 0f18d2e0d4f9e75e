// Puts an installer together: engine + `.setup` section holding the header, the entry-size
// table, the optional Blowfish key, the master block and the archive.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/setup_header.h"

namespace bv {

struct InstallerSpec {
  std::vector<uint8_t> engine;         // the engine executable's bytes
  std::vector<uint8_t> master_record;  // the serialised master record (WriteMasterRecord)
  uint32_t product_flags2 = 0;         // bit 0x1000 is taken from `blowfish`
  bool blowfish = false;
  std::array<uint8_t, 8> key{};
  uint32_t xz_preset = 6;              // 0..9, optionally | kXzExtreme
  // The archive: each block as it is stored before scrambling (xz-compressed when the
  // master record's ProductFlags has bit 0x20), and each record's data length.
  std::vector<std::vector<uint8_t>> archive_blocks;
  std::vector<int32_t> entry_sizes;
  // The master record's ArchivePlacement: non-zero makes the engine read the archive from
  // the file up to its end, so the section's zero padding is counted into the archive.
  uint8_t archive_placement = 0;
  std::string engine_version = kInstallerVersion;  // another value only in tests
};

// Where the parts landed, for tests and `inspect`.
struct InstallerLayout {
  uint32_t e_lfanew = 0;
  uint32_t raw_offset = 0;        // file offset of the section data
  uint32_t raw_size = 0;
  uint32_t virtual_address = 0;
  size_t stub_checksum_offset = 0;  // section offsets from here on
  size_t master_offset = 0;
  size_t archive_start = 0;
  size_t archive_end = 0;
  SetupHeader header;
};

// Fails with a message in `error` when the engine cannot take the section or the data does
// not fit the format's limits.
bool WriteInstaller(const InstallerSpec& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout = nullptr);
// The same, consuming the blocks of `spec` as it goes: memory stays near twice the installer.
bool WriteInstaller(InstallerSpec&& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout = nullptr);

// Where an installer's bytes go: appended in order, with a few patched afterwards.
class InstallerOutput {
 public:
  virtual ~InstallerOutput() = default;
  virtual bool Append(const uint8_t* data, size_t size, std::string& error) = 0;
  virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) = 0;
};

// The installer in a byte vector.
class MemoryOutput : public InstallerOutput {
 public:
  explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Append(const uint8_t* data, size_t size, std::string& error) override;
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) override;

 private:
  std::vector<uint8_t>& bytes_;
};

// Writes an installer as its archive blocks come: the engine and the section's head first,
// each block framed and written as it is added, and the sizes and checksums that depend on
// the whole archive patched in at the end. Only the current block is held. The bytes are
// the same as WriteInstaller's for the same spec and blocks.
class InstallerStreamWriter {
 public:
  // `spec` without its archive_blocks (any there are ignored); fails early on an engine
  // that cannot take the section or sizes beyond the format's limits.
  bool Begin(const InstallerSpec& spec, InstallerOutput& out, std::string& error);
  // One block in its stored form before scrambling; its bytes are scrambled in place.
  bool AddBlock(std::vector<uint8_t>& stored, std::string& error);
  bool Finish(std::string& error, InstallerLayout* layout = nullptr);
  uint64_t size() const { return size_; }

 private:
  bool Put(const uint8_t* data, size_t size, std::string& error);
  const InstallerSpec* spec_ = nullptr;
  InstallerOutput* out_ = nullptr;
  SetupHeader header_;
  uint32_t raw_offset_ = 0;
  size_t header_length_ = 0;
  size_t archive_start_ = 0;
  uint64_t archive_bytes_ = 0;
  uint32_t archive_crc_ = 0;
  uint64_t size_ = 0;
};

// An installer file written through a temporary file beside it, renamed into place by
// Commit (executable on POSIX); without Commit the temporary file is removed.
class InstallerFile : public InstallerOutput {
 public:
  ~InstallerFile() override;
  bool Open(const std::string& path, std::string& error);
  bool Append(const uint8_t* data, size_t size, std::string& error) override;
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) override;
  bool Commit(std::string& error);

 private:
  std::string path_;
  void* file_ = nullptr;  // FILE*
};

// Frames the archive blocks: for each, its stored length, its CRC-32 and the scrambled bytes.
std::vector<uint8_t> FrameArchive(const std::vector<std::vector<uint8_t>>& blocks, const ScrambleKey& key);
// The same, releasing each block once it is framed.
std::vector<uint8_t> FrameArchive(std::vector<std::vector<uint8_t>>&& blocks, const ScrambleKey& key);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so that
// `path` is either the old file or the complete new one. Marks it executable on POSIX.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace bv
