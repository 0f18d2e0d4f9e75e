/*
 * Assembles an installer from an engine executable, a master record and archive blocks, writing it
 * through an InstallerOutput sink that appends bytes in order and can patch earlier bytes later.
 * InstallerStreamWriter needs Begin, then AddBlock once per block, then Finish. Begin writes the
 * engine head sized for a section with no archive, reserves zeroed room for the setup header and
 * writes the compressed, scrambled master block. AddBlock frames and streams each block while
 * keeping a running size and CRC. Finish pads the section, rebuilds the head for the final size
 * and patches both head and setup header in place. WriteInstaller drives this into memory, while
 * InstallerFile writes to a temporary file that Commit renames into place.
 */
#include "builder/installer_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <algorithm>

#include "builder/pe_section_writer.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"

namespace bv {
namespace {

// Writes v little-endian, lowest byte first: 0x01020304 appends 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Copies the blocks so the caller's vectors are neither scrambled nor released, then frames the
// copy.
std::vector<uint8_t> FrameArchive(const std::vector<std::vector<uint8_t>>& blocks, const ScrambleKey& key) {
  return FrameArchive(std::vector<std::vector<uint8_t>>(blocks), key);
}

std::vector<uint8_t> FrameArchive(std::vector<std::vector<uint8_t>>&& blocks, const ScrambleKey& key) {
  std::vector<uint8_t> archive;
  for (std::vector<uint8_t>& stored : blocks) {
    Scramble(stored, key);
    PutU32(archive, static_cast<uint32_t>(stored.size()));
    // The CRC covers the bytes after scrambling, exactly as they sit in the archive, so a reader
    // can check them before unscrambling.
    PutU32(archive, Crc32(stored.data(), stored.size()));
    archive.insert(archive.end(), stored.begin(), stored.end());
    // Releases the block's storage now rather than keeping its capacity, so peak memory stays near
    // the archive plus the blocks not yet framed.
    std::vector<uint8_t>().swap(stored);
  }
  return archive;
}

namespace {

constexpr char kTooLarge[] = "the archive exceeds the 2 GiB an installer can hold";

}  // namespace

// Only an allocation exception can stop a vector from growing, so this returns true and leaves
// error alone.
bool MemoryOutput::Append(const uint8_t* data, size_t size, std::string&) {
  bytes_.insert(bytes_.end(), data, data + size);
  return true;
}

// Written so no sum can overflow: with 100 bytes, offset 90 and size 20 fail because 20 > 100 -
// 90, while offset 100 with size 0 passes.
bool MemoryOutput::WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) {
    error = "patch outside the installer";
    return false;
  }
  std::memcpy(bytes_.data() + offset, data, size);
  return true;
}

// size_ grows only after the sink accepted the bytes, so size() is what has actually been written.
bool InstallerStreamWriter::Put(const uint8_t* data, size_t size, std::string& error) {
  if (!out_->Append(data, size, error)) return false;
  size_ += size;
  return true;
}

// Resets every field, so one writer can build several installers in turn; spec and out must
// outlive Finish because only their addresses are kept.
bool InstallerStreamWriter::Begin(const InstallerSpec& spec, InstallerOutput& out, std::string& error) {
  spec_ = &spec;
  out_ = &out;
  size_ = archive_bytes_ = 0;
  archive_crc_ = 0;
  header_ = SetupHeader();
  header_.engine_version = spec.engine_version;
  // The Blowfish bit follows spec.blowfish, whatever product_flags2 carried.
  header_.product_flags2 =
      spec.blowfish ? (spec.product_flags2 | kFlags2Blowfish) : (spec.product_flags2 & ~kFlags2Blowfish);
  header_.key = spec.key;
  header_.master_checksum = Crc32(spec.master_record.data(), spec.master_record.size());
  header_.entry_sizes = spec.entry_sizes;
  // Checked before any byte is written, so a bad size fails with the output still empty.
  for (int32_t size : spec.entry_sizes) {
    if (size < 0 || size > kMaxEntrySize) {
      error = "a file is larger than the 1 GiB an installer can hold per file";
      return false;
    }
  }

  std::vector<uint8_t> master;
  if (!XzEncode(spec.master_record.data(), spec.master_record.size(), spec.xz_preset, master)) {
    error = "xz compression of the settings failed";
    return false;
  }
  // The scrambling is taken from header_, so the key and flags above must already be in place.
  Scramble(master, header_.Scrambling());
  if (master.empty() || master.size() >= kMaxMasterSize) {
    error = "the compressed settings exceed the 50 MiB an installer can hold";
    return false;
  }
  header_.master_size = static_cast<uint32_t>(master.size());
  // Only the serialised header's length is needed now; zeros of that length hold its place until
  // Finish writes the real header over them at the section start.
  header_length_ = WriteSetupHeader(header_).size();
  // header_length_ and archive_start_ are offsets inside the section, which holds the header, then
  // the master block, then the archive.
  archive_start_ = header_length_ + master.size();

  // The engine's part as it will be for the smallest section; Finish writes it again with
  // the final sizes.
  std::vector<uint8_t> head;
  SetupSectionPlacement placement;
  // The head's length is the engine size rounded up to the file alignment and does not depend on
  // the data size, so Finish can write the final head over exactly these bytes.
  if (!SetupSectionHead(spec.engine, archive_start_, head, error, &placement)) return false;
  raw_offset_ = placement.raw_offset;
  std::vector<uint8_t> header_room(header_length_, 0);
  return Put(head.data(), head.size(), error) && Put(header_room.data(), header_room.size(), error) &&
         Put(master.data(), master.size(), error);
}

bool InstallerStreamWriter::AddBlock(std::vector<uint8_t>& stored, std::string& error) {
  // Scrambled in place: afterwards the caller's vector holds the stored form.
  Scramble(stored, header_.Scrambling());
  uint8_t frame[8];
  WriteLe32(frame, static_cast<uint32_t>(stored.size()));
  WriteLe32(frame + 4, Crc32(stored.data(), stored.size()));
  archive_bytes_ += sizeof frame + stored.size();
  // The archive and its end offset in the section must each fit a signed 32-bit header field; the
  // check runs before anything is written, so a refused block leaves the output as it was.
  if (archive_bytes_ > 0x7FFFFFFF || archive_start_ + archive_bytes_ > 0x7FFFFFFF) {
    error = kTooLarge;
    return false;
  }
  // archive_crc_ runs over frames and data alike, the same bytes that follow archive_start_.
  archive_crc_ = Crc32(frame, sizeof frame, archive_crc_);
  archive_crc_ = Crc32(stored.data(), stored.size(), archive_crc_);
  return Put(frame, sizeof frame, error) && Put(stored.data(), stored.size(), error);
}

bool InstallerStreamWriter::Finish(std::string& error, InstallerLayout* layout) {
  const InstallerSpec& spec = *spec_;
  // Offset inside the section where the written data ends.
  uint64_t data_length = archive_start_ + archive_bytes_;
  // Zeros go out in 64 KiB chunks; those counted into the archive also enter its CRC.
  std::vector<uint8_t> zeros(1 << 16, 0);
  auto put_zeros = [&](uint64_t count, bool archive) {
    while (count > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(count, zeros.size()));
      if (archive) archive_crc_ = Crc32(zeros.data(), n, archive_crc_);
      if (!Put(zeros.data(), n, error)) return false;
      count -= n;
    }
    return true;
  };
  if (spec.archive_placement != 0) {
    // Read from the file up to its end: the section's padding belongs to the archive, and
    // the reader never gets to it because it stops after the last record.
    uint64_t raw_size = SetupSectionRawSize(spec.engine, static_cast<size_t>(data_length));
    if (raw_size == 0) raw_size = data_length;
    if (raw_size > data_length) {
      archive_bytes_ += raw_size - data_length;
      // If the padding pushes the archive past the limit, the zeros are skipped and the check
      // below reports it.
      if (archive_bytes_ <= 0x7FFFFFFF && !put_zeros(raw_size - data_length, true)) return false;
    }
    data_length = archive_start_ + archive_bytes_;
  }
  if (archive_bytes_ > 0x7FFFFFFF || data_length > 0x7FFFFFFF) {
    error = kTooLarge;
    return false;
  }
  header_.archive_size = static_cast<int32_t>(archive_bytes_);
  header_.archive_end = static_cast<int32_t>(data_length);
  header_.archive_checksum = archive_crc_;

  std::vector<uint8_t> head;
  SetupSectionPlacement placement;
  // Built for the final data length, so the section entry, SizeOfImage and SizeOfInitializedData
  // cover everything written.
  if (!SetupSectionHead(spec.engine, static_cast<size_t>(data_length), head, error, &placement)) return false;
  // The stub checksum covers the final headers, the new section entry included.
  header_.stub_checksum = StubChecksum(head.data(), head.size(), placement.e_lfanew, placement.raw_offset);
  size_t stub_checksum_offset = 0;
  // stub_checksum_offset receives the checksum's position in the serialised header, for the
  // layout.
  std::vector<uint8_t> header = WriteSetupHeader(header_, &stub_checksum_offset);
  // Pads the file to the section's raw size, which leaves nothing to add when the archive already
  // took the padding. It then overwrites the provisional head at file offset 0 and the zeroed
  // header room at the section start.
  if (!put_zeros(placement.raw_size - data_length, false) || !out_->WriteAt(0, head.data(), head.size(), error) ||
      !out_->WriteAt(placement.raw_offset, header.data(), header.size(), error))
    return false;

  if (layout) {
    layout->e_lfanew = placement.e_lfanew;
    layout->raw_offset = placement.raw_offset;
    layout->raw_size = placement.raw_size;
    layout->virtual_address = placement.virtual_address;
    layout->stub_checksum_offset = stub_checksum_offset;
    layout->master_offset = header_length_;
    layout->archive_start = archive_start_;
    layout->archive_end = static_cast<size_t>(data_length);
    layout->header = header_;
  }
  return true;
}

bool WriteInstaller(const InstallerSpec& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout) {
  // Built into a local vector and swapped into out only on success, so out is untouched when any
  // step fails.
  std::vector<uint8_t> installer;
  MemoryOutput output(installer);
  InstallerStreamWriter writer;
  if (!writer.Begin(spec, output, error)) return false;
  for (const std::vector<uint8_t>& block : spec.archive_blocks) {
    // A copy, because AddBlock scrambles in place and spec is const.
    std::vector<uint8_t> stored = block;
    if (!writer.AddBlock(stored, error)) return false;
  }
  if (!writer.Finish(error, layout)) return false;
  out.swap(installer);
  return true;
}

bool WriteInstaller(InstallerSpec&& spec, std::vector<uint8_t>& out, std::string& error, InstallerLayout* layout) {
  std::vector<uint8_t> installer;
  MemoryOutput output(installer);
  InstallerStreamWriter writer;
  if (!writer.Begin(spec, output, error)) return false;
  for (std::vector<uint8_t>& block : spec.archive_blocks) {
    // Scrambles the spec's own block and then frees it, so only the installer and the remaining
    // blocks are held.
    if (!writer.AddBlock(block, error)) return false;
    std::vector<uint8_t>().swap(block);
  }
  if (!writer.Finish(error, layout)) return false;
  out.swap(installer);
  return true;
}

// file_ is still set here only when Commit never ran: the half-written temporary file is closed
// and removed, with errors ignored.
InstallerFile::~InstallerFile() {
  if (!file_) return;
  std::fclose(static_cast<FILE*>(file_));
  std::error_code ec;
  std::filesystem::remove(std::filesystem::u8path(path_ + ".partial"), ec);
}

bool InstallerFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  // u8path reads the path as UTF-8, and on Windows the wide form goes to _wfopen so names outside
  // ASCII open correctly.
  std::filesystem::path temp = std::filesystem::u8path(path + ".partial");
#ifdef _WIN32
  file_ = _wfopen(temp.c_str(), L"wb");
#else
  file_ = std::fopen(temp.c_str(), "wb");
#endif
  if (!file_) {
    error = "cannot create " + path + ".partial: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool InstallerFile::Append(const uint8_t* data, size_t size, std::string& error) {
  // A zero size skips fwrite and returns true without reading data.
  if (size > 0 && std::fwrite(data, 1, size, static_cast<FILE*>(file_)) != size) {
    error = "cannot write " + path_ + ".partial: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool InstallerFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& error) {
  FILE* f = static_cast<FILE*>(file_);
#ifdef _WIN32
  bool placed = _fseeki64(f, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  bool placed = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  if (!placed) {
    error = "cannot seek in " + path_ + ".partial: " + std::strerror(errno);
    return false;
  }
  if (!Append(data, size, error)) return false;
  // Moves back to the end, so later Appends add after the last byte instead of overwriting the
  // patched area.
  std::fseek(f, 0, SEEK_END);
  return true;
}

bool InstallerFile::Commit(std::string& error) {
  namespace fs = std::filesystem;
  fs::path target = fs::u8path(path_);
  fs::path temp = fs::u8path(path_ + ".partial");
  std::error_code ec;
  FILE* f = static_cast<FILE*>(file_);
  // Cleared before closing, so the destructor does nothing afterwards even when this step fails.
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    error = "cannot write " + path_ + ".partial: " + std::strerror(errno);
    fs::remove(temp, ec);
    return false;
  }
#ifndef _WIN32
  // Adds execute permission for owner, group and others; a failure here is ignored.
  fs::permissions(temp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
#endif
  fs::rename(temp, target, ec);
  if (ec) {
    // Some platforms do not rename over an existing file.
    std::error_code ignored;
    fs::remove(target, ignored);
    ec.clear();
    fs::rename(temp, target, ec);
  }
  if (ec) {
    error = "cannot move " + path_ + ".partial to " + path_ + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The chain stops at the first failing step, and the InstallerFile destructor then removes the
// temporary file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  InstallerFile file;
  return file.Open(path, error) && file.Append(bytes.data(), bytes.size(), error) && file.Commit(error);
}

}  // namespace bv
