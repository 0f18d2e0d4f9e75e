/*
 * Lists and extracts the files stored in an installer's archive. ListInstallerArchive checks the
 * payload and settings with the payload readers, then walks every archive record into an
 * ArchiveListing of UTF-8 names, kinds, sizes, checksums and dates. FormatArchiveListing renders
 * that listing as text lines and FormatArchiveListingJson as a JSON array. ExtractInstaller reads
 * the file, lists it, and refuses the whole archive if IsSafeStoredName rejects any name. Only
 * then does it walk the records a second time to write each file's data under the target folder.
 */
#include "builder/extract.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "builder/installer_writer.h"
#include "core/string.h"
#include "core/text_forms.h"
#include "payload/master_record.h"
#include "payload/payload_reader.h"

namespace bv {
namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char keeps bytes 0x80 and above out of the negative range, which toupper
  // does not accept; letters outside ASCII come back unchanged.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Compares only the part before the first dot, uppercased and with trailing blanks removed. So
// "con.txt", "Nul " and "com3.log" match, while "COM0", "COM10" and "CONSOLE" do not.
bool IsDeviceName(const std::string& element) {
  std::string base = Upper(element.substr(0, element.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string JsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Both listing and extraction decode names through this one function, so the names checked before
// writing are exactly the names used for writing.
std::string StoredNameUtf8(const std::string& stored) { return ToUtf8(DecodePath(stored)); }

}  // namespace

// Any number without a case, 2 and 3 included, gives "invalid".
const char* KindName(uint32_t kind) {
  switch (kind) {
    case 0: return "install";
    case 1: return "shared";
    case 4: return "font";
    case 5: return "startup";
    case 6: return "system";
    case 7: return "com-server";
    case 8: return "type-library";
    case 9: return "always-overwrite";
    case 10: return "driver";
    case 11: return "package";
    case 12: return "applet";
    default: return "invalid";
  }
}

bool IsSafeStoredName(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "empty name";
    return false;
  }
  if (name[0] == '\\' || name[0] == '/') {
    why = "absolute path";
    return false;
  }
  // Any name whose second character is a colon is refused, so "C:file" fails here even without a
  // separator.
  if (name.size() >= 2 && name[1] == ':') {
    why = "drive letter";
    return false;
  }
  // Splits on both separators and checks each element. Because the loop runs while start <= size,
  // a trailing separator yields an empty final element: "a/b/" and "a//b" both fail with "empty
  // path element".
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string element = name.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") {
      why = element.empty() ? "empty path element" : "\"" + element + "\" element";
      return false;
    }
    for (unsigned char c : element) {
      if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
        why = "character not allowed in a file name";
        return false;
      }
    }
    if (element.back() == '.' || element.back() == ' ') {
      why = "element ends with a dot or blank";
      return false;
    }
    if (IsDeviceName(element)) {
      why = "device name \"" + element + "\"";
      return false;
    }
    // Past the last element, end equals size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return true;
}

// Returns -1 or -2 for the two cases that are not corruption, and otherwise the corrupt number (0
// on success), so callers only test for non-zero. Entries are appended to `out`, which is not
// cleared first.
int ListInstallerArchive(const std::vector<uint8_t>& installer, ArchiveListing& out, std::string& error) {
  InstallerPayload payload;
  PayloadOutcome outcome = ReadInstallerPayload(installer.data(), installer.size(), payload);
  if (outcome.kind == PayloadOutcome::kNoSection) {
    error = "not an installer: no .setup section";
    return -1;
  }
  if (outcome.kind == PayloadOutcome::kVersionMismatch) {
    error = "installation data of version " + payload.header.engine_version + ", not 45.0";
    return -2;
  }
  if (outcome.kind == PayloadOutcome::kCorrupt) {
    error = "corrupt installation data (error code " + std::to_string(outcome.corrupt_number) + ")";
    return outcome.corrupt_number;
  }
  MasterRecord settings;
  if (int corrupt = ReadMasterRecord(payload.master_record, settings)) {
    error = "corrupt settings (error code " + std::to_string(corrupt) + ")";
    return corrupt;
  }
  // Whether records are compressed comes from bit 0x20 of the settings' product flags. That flag
  // and the placement are kept in the listing so extraction can walk the archive the same way
  // without rereading the settings.
  out.compressed = (settings.product_flags & 0x20) != 0;
  out.placement = settings.archive_placement;
  // The callback returns true to go on to the next record; the record index is not used.
  int corrupt = ForEachArchiveRecord(installer.data(), installer.size(), payload, out.placement, out.compressed,
                                     [&](size_t, ArchiveRecord& r) {
                                       ArchiveListing::Entry e;
                                       e.name = StoredNameUtf8(r.name);
                                       e.kind = r.kind;
                                       e.flags = r.flags;
                                       e.attributes = r.attributes;
                                       e.size = r.data.size();
                                       e.crc = r.data_checksum;
                                       e.destination = ToUtf8(r.destination);
                                       e.info = r.info;
                                       char date[32];
                                       // The six date fields, year first, are formatted as
                                       // "yyyy-mm-dd HH:MM:SS", each zero-padded to its width.
                                       std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u", r.date[0],
                                                     r.date[1], r.date[2], r.date[3], r.date[4], r.date[5]);
                                       e.date = date;
                                       out.entries.push_back(std::move(e));
                                       return true;
                                     });
  // If the walk stops as corrupt, the entries appended so far stay in `out` beside the error.
  if (corrupt != 0) error = "corrupt archive (error code " + std::to_string(corrupt) + ")";
  return corrupt;
}

std::string FormatArchiveListing(const ArchiveListing& listing) {
  std::string out;
  char line[128];
  for (const ArchiveListing::Entry& e : listing.entries) {
    // Fixed columns: the kind name padded to 16 characters, flags as at least two hex digits, size
    // right-aligned in 12, the CRC as 8 hex digits, then the name and the destination if one is
    // stored.
    std::snprintf(line, sizeof line, "%-16s 0x%02X %12llu %08X  ", KindName(e.kind), e.flags,
                  static_cast<unsigned long long>(e.size), e.crc);
    out += line;
    out += e.name;
    if (!e.destination.empty()) out += "  -> " + e.destination;
    out += "\n";
  }
  return out;
}

// Puts each entry on its own line, indented two spaces; an empty listing gives "[]". The date goes
// in unescaped because the listing builds it from digits only.
std::string FormatArchiveListingJson(const ArchiveListing& listing) {
  std::string out = "[";
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    const ArchiveListing::Entry& e = listing.entries[i];
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  "\"kind\": %u, \"kind_name\": \"%s\", \"flags\": %u, \"attributes\": %u, \"size\": %llu, "
                  "\"crc\": \"%08X\"",
                  e.kind, KindName(e.kind), e.flags, e.attributes, static_cast<unsigned long long>(e.size), e.crc);
    // The comma goes before every entry except the first, so no comma trails the last one.
    out += i ? ",\n  {" : "\n  {";
    out += "\"name\": \"" + JsonEscape(e.name) + "\", " + numbers + ", \"destination\": \"" +
           JsonEscape(e.destination) + "\", \"info\": \"" + JsonEscape(e.info) + "\", \"date\": \"" + e.date + "\"}";
  }
  out += listing.entries.empty() ? "]" : "\n]";
  return out;
}

// Any failure returns exit code 1, including the -1, -2 and corrupt numbers from
// ListInstallerArchive.
int ExtractInstaller(const std::string& installer_path, const std::string& folder, std::string& error,
                     size_t* files_written) {
  namespace fs = std::filesystem;
  std::ifstream in(fs::u8path(installer_path), std::ios::binary);
  if (!in) {
    error = "cannot read " + installer_path;
    return 1;
  }
  // The extra parentheses around the first iterator make this a vector built from the whole
  // stream, not a function declaration.
  std::vector<uint8_t> installer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ArchiveListing listing;
  // Listing first validates the header, settings and every record, and collects the names that are
  // checked below.
  if (ListInstallerArchive(installer, listing, error) != 0) return 1;
  InstallerPayload payload;
  ReadInstallerPayload(installer.data(), installer.size(), payload);  // read sound just above
  // Every name is judged before anything is written.
  for (const ArchiveListing::Entry& e : listing.entries) {
    std::string why;
    if (!IsSafeStoredName(e.name, why)) {
      error = "refusing to extract \"" + e.name + "\": " + why;
      return 1;
    }
  }
  fs::path root = fs::u8path(folder);
  size_t written = 0;
  int corrupt = ForEachArchiveRecord(
      installer.data(), installer.size(), payload, listing.placement, listing.compressed,
      [&](size_t, ArchiveRecord& r) {
        std::string name = StoredNameUtf8(r.name);
        // Backslashes become slashes so stored subfolders turn into real directories when the path
        // is built on a non-Windows system too.
        std::replace(name.begin(), name.end(), '\\', '/');
        fs::path target = root / fs::u8path(name);
        std::error_code ec;
        // The error code is left unchecked here; the write below is the step whose failure stops
        // the walk.
        fs::create_directories(target.parent_path(), ec);
        std::vector<uint8_t> data;
        // Swapping moves the record's data out without copying it.
        data.swap(r.data);
        std::u8string utf8 = target.u8string();
        // Returning false stops the walk, leaving the writer's message in `error`.
        if (!WriteFileAtomically(std::string(utf8.begin(), utf8.end()), data, error)) return false;
#ifndef _WIN32
        // Extracted data files need no execute bit.
        fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove, ec);
#endif
        ++written;
        return true;
      });
  // The count is stored even after a failure, and then holds the files written before the walk
  // stopped.
  if (files_written) *files_written = written;
  if (corrupt != 0) {
    error = "corrupt archive (error code " + std::to_string(corrupt) + ")";
    return 1;
  }
  // `error` is checked as well, so a failed write ends in 1 even when the walk's own code is 0.
  if (!error.empty()) return 1;
  return 0;
}

}  // namespace bv
