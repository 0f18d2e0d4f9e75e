#include "builder/installer_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "builder/pe_section_writer.h"
#include "payload/checksum.h"
#include "payload/pe_image.h"
#include "payload/xz.h"

namespace bv {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> FrameArchive(const std::vector<std::vector<uint8_t>>& blocks, const ScrambleKey& key) {
  return FrameArchive(std::vector<std::vector<uint8_t>>(blocks), key);
}

std::vector<uint8_t> FrameArchive(std::vector<std::vector<uint8_t>>&& blocks, const ScrambleKey& key) {
  std::vector<uint8_t> archive;
  for (std::vector<uint8_t>& stored : blocks) {
    Scramble(stored, key);
    PutU32(archive, static_cast<uint32_t>(stored.size()));
    PutU32(archive, Crc32(stored.data(), stored.size()));
    archive.insert(archive.end(), stored.begin(), stored.end());
    std::vector<uint8_t>().swap(stored);
  }
  return archive;
}

bool WriteInstaller(const InstallerSpec& spec, std::vector<uint8_t>& out, std::string& error,
                    InstallerLayout* layout) {
  return WriteInstaller(InstallerSpec(spec), out, error, layout);
}

bool WriteInstaller(InstallerSpec&& spec, std::vector<uint8_t>& out, std::string& error, InstallerLayout* layout) {
  SetupHeader header;
  header.engine_version = spec.engine_version;
  header.product_flags2 = spec.blowfish ? (spec.product_flags2 | kFlags2Blowfish) : (spec.product_flags2 & ~kFlags2Blowfish);
  header.key = spec.key;
  header.master_checksum = Crc32(spec.master_record.data(), spec.master_record.size());
  header.entry_sizes = spec.entry_sizes;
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
  Scramble(master, header.Scrambling());
  if (master.empty() || master.size() >= kMaxMasterSize) {
    error = "the compressed settings exceed the 50 MiB an installer can hold";
    return false;
  }
  header.master_size = static_cast<uint32_t>(master.size());

  std::vector<uint8_t> archive = FrameArchive(std::move(spec.archive_blocks), header.Scrambling());
  size_t header_length = WriteSetupHeader(header).size();
  size_t archive_start = header_length + master.size();
  size_t data_length = archive_start + archive.size();
  if (spec.archive_placement != 0) {
    // Read from the file up to its end: the section's padding belongs to the archive, and
    // the reader never gets to it because it stops after the last record.
    uint32_t raw_size = SetupSectionRawSize(spec.engine, data_length);
    if (raw_size == 0) raw_size = static_cast<uint32_t>(data_length);
    if (raw_size > data_length) archive.resize(archive.size() + (raw_size - data_length), 0);
    data_length = archive_start + archive.size();
  }
  if (archive.size() > 0x7FFFFFFF || data_length > 0x7FFFFFFF) {
    error = "the archive exceeds the 2 GiB an installer can hold";
    return false;
  }
  header.archive_size = static_cast<int32_t>(archive.size());
  header.archive_end = static_cast<int32_t>(data_length);
  header.archive_checksum = Crc32(archive.data(), archive.size());

  size_t stub_checksum_offset = 0;
  std::vector<uint8_t> data = WriteSetupHeader(header, &stub_checksum_offset);
  data.reserve(data.size() + master.size() + archive.size());
  data.insert(data.end(), master.begin(), master.end());
  data.insert(data.end(), archive.begin(), archive.end());
  std::vector<uint8_t>().swap(archive);

  SetupSectionPlacement placement;
  std::vector<uint8_t> installer;
  if (!AppendSetupSection(spec.engine, data, installer, error, &placement)) return false;
  // The stub checksum covers the final headers, the new section entry included.
  header.stub_checksum = StubChecksum(installer.data(), installer.size(), placement.e_lfanew, placement.raw_offset);
  WriteLe32(installer.data() + placement.raw_offset + stub_checksum_offset, header.stub_checksum);

  if (layout) {
    layout->e_lfanew = placement.e_lfanew;
    layout->raw_offset = placement.raw_offset;
    layout->raw_size = placement.raw_size;
    layout->virtual_address = placement.virtual_address;
    layout->stub_checksum_offset = stub_checksum_offset;
    layout->master_offset = header_length;
    layout->archive_start = archive_start;
    layout->archive_end = data_length;
    layout->header = header;
  }
  out.swap(installer);
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  namespace fs = std::filesystem;
  fs::path target = fs::u8path(path);
  fs::path temp = target;
  temp += ".partial";
  std::error_code ec;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) {
      error = "cannot create " + path + ".partial: " + std::strerror(errno);
      return false;
    }
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      error = "cannot write " + path + ".partial: " + std::strerror(errno);
      fs::remove(temp, ec);
      return false;
    }
  }
#ifndef _WIN32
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
    error = "cannot move " + path + ".partial to " + path + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace bv
