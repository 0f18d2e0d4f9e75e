// One archive record: a file of the product with where and how it is installed.
// Integers little-endian; the fields in stored order:
//   1  name                cstr, 8-bit path form, not empty (else corrupt 70)
//   2  kind                u32  (table below; 2, 3 and above 12 are corrupt 110)
//   3  flags               u32  (0x1/0x2 shortcut requests, 0x1C replacement rule,
//                                0x20 permanent, 0x40 uninstall-data folder,
//                                0x80 package recorded for removal)
//   4  attributes          u32
//   5  date                six u32: year, month, day, hour, minute, second
//   6  info                cstr: version text, font name or shortcut description
//   7  shortcut icon       wstr, only with flags 0x1 or 0x2
//   8  shortcut arguments  cstr, code page 1252
//   9  destination         wstr: folder (trailing backslash) or file; empty: the kind decides
//  10  start-in folder     cstr, 8-bit path form
//  11  package option      u32, only for kind 11
//  12  data                n bytes, n from the header's entry-size table (0..0x40000000;
//                          corrupt 71 below, 72 above)
//  13  data checksum       u32 CRC-32 of the data (else corrupt 100)
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

using Bytes = std::vector<uint8_t>;

// Destination kinds.
enum FileKind : uint32_t {
  kKindInstallFolder = 0,
  kKindShared = 1,
  kKindFont = 4,
  kKindStartup = 5,
  kKindSystem = 6,
  kKindComServer = 7,
  kKindTypeLibrary = 8,
  kKindAlwaysOverwrite = 9,
  kKindDriver = 10,
  kKindPackage = 11,
  kKindApplet = 12,
};
bool IsValidKind(uint32_t kind);
// Kinds whose files count as lying in the installation folder.
bool IsInstallFolderKind(uint32_t kind);

constexpr uint32_t kFileDesktopShortcut = 0x1;
constexpr uint32_t kFileStartMenuShortcut = 0x2;
constexpr uint32_t kFileReplaceRuleMask = 0x1C;
constexpr uint32_t kFilePermanent = 0x20;
constexpr uint32_t kFileUninstallFolder = 0x40;
constexpr uint32_t kFilePackageRemoval = 0x80;

struct ArchiveRecord {
  std::string name;
  uint32_t kind = 0;
  uint32_t flags = 0;
  uint32_t attributes = 0;
  std::array<uint32_t, 6> date{};  // year, month, day, hour, minute, second
  std::string info;
  String shortcut_icon;            // stored only with flags 0x1 or 0x2
  std::string shortcut_arguments;
  String destination;
  std::string start_in;
  uint32_t package_option = 0;     // stored only for kind 11
  Bytes data;
  uint32_t data_checksum = 0;      // as stored (checked when read)

  bool HasShortcutIcon() const { return (flags & (kFileDesktopShortcut | kFileStartMenuShortcut)) != 0; }
  bool operator==(const ArchiveRecord&) const = default;
};

// Parses one record's bytes with the entry size from the header table. 0, or 70, 71, 72,
// 100 (also for a record too short for its fields, data and checksum) or 110.
// `record` is consumed (its data moves into `out.data` where possible).
int ParseArchiveRecord(Bytes& record, int32_t entry_size, ArchiveRecord& out);
// The same checks, leaving the data where it is: `out.data` stays empty and the data is the
// `entry_size` bytes of `record` from `data_at` on.
int ParseArchiveRecordInPlace(const Bytes& record, int32_t entry_size, ArchiveRecord& out, size_t& data_at);

// Fields 1 to 11 from the front of a record's bytes, for a reader that takes the data
// separately: 0 with `data_at`, where the data begins in `head` (the data may begin before
// its end); 70, or 100 when the fields do not end within `head`. Nothing is checked beyond
// the fields.
int ParseArchiveRecordHead(const Bytes& head, ArchiveRecord& out, size_t& data_at);

// The record's bytes (without the queue's length prefix); data_checksum is computed.
Bytes WriteArchiveRecord(const ArchiveRecord& record);
// The same for data that the caller streams in: the fields before the data, and the data's
// checksum after it. Used by the builder for large files.
Bytes WriteArchiveRecordHead(const ArchiveRecord& record);

// The last element of a path (after the last backslash or slash).
std::string LastPathElement(const std::string& name);

// Everything destination resolution needs from the run.
struct DestinationContext {
  String install_dir;
  String shared_dir;
  String fonts_dir;
  String system_dir;
  String uninstall_dir;
  bool portable = false;
  String portable_shared_path;
  // Variable expansion of destination texts; null leaves them as they are.
  String (*expand)(const String&) = nullptr;
  // Decodes the 8-bit path form of source names; null widens them as Latin-1.
  String (*decode_name)(const std::string&) = nullptr;
};

struct Destination {
  String path;
  bool in_install_folder = false;
};

// Where the record's file goes. 0, or 110 for a kind outside the table.
int ResolveDestination(const ArchiveRecord& record, const DestinationContext& context, Destination& out);

// Joins a folder and a relative path with exactly one backslash between them.
String JoinRecordPath(const String& folder, const String& relative);
bool IsAbsolutePath(const String& path);

}  // namespace bv
