// `brevandor-build extract`: the files of an installer's archive written under a folder by
// their stored names, and the archive listing that `inspect` shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// True when `name` (a stored name, UTF-8, backslashes or slashes between elements) stays
// inside the folder it is extracted to: not empty, not absolute, no drive letter, no "."
// or ".." element, no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an
// extension), no ':' and no control characters, no element ending in a dot or blank.
// Otherwise false with the reason in `why`.
bool IsSafeStoredName(const std::string& name, std::string& why);

struct ArchiveListing {
  struct Entry {
    std::string name;         // UTF-8
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::string destination;  // UTF-8, as stored (empty: the kind decides)
    std::string info;
    std::string date;         // "yyyy-mm-dd HH:MM:SS"
  };
  std::vector<Entry> entries;
  bool compressed = false;
  uint8_t placement = 0;
  size_t blocks = 0;
};

// Reads an installer's header, settings and archive; 0, or the corrupt number (with -1 for
// "no installation data" and -2 for another version), and a message in `error`.
int ListInstallerArchive(const std::vector<uint8_t>& installer, ArchiveListing& out, std::string& error);

// The listing as text lines, or as a JSON array.
std::string FormatArchiveListing(const ArchiveListing& listing);
std::string FormatArchiveListingJson(const ArchiveListing& listing);

// Writes every file of the installer at `installer_path` under `folder`. Refuses the whole
// archive, before writing anything, when a stored name is unsafe. Returns the process exit
// code (0 on success) and prints what it did.
int ExtractInstaller(const std::string& installer_path, const std::string& folder, std::string& error,
                     size_t* files_written = nullptr);

// The name of a kind as the project file writes it.
const char* KindName(uint32_t kind);

}  // namespace bv
