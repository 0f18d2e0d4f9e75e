// The file phase: each archive record is placed by its kind and destination under the
// replacement rules, written, recorded for the uninstaller and queued for what its kind
// asks for after writing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "install/files/file_rules.h"
#include "payload/archive_record.h"
#include "payload/file_content.h"

namespace bv {

struct ShortcutRequest {
  bool desktop = false, start_menu = false, startup = false, permanent = false;
  String target, description, icon, arguments, start_in;
};

// What the phase hands to the phases after it.
struct FilePhaseOutput {
  std::vector<std::string> shared_list;  // 8-bit path + suffix character
  std::vector<std::string> com_servers;
  std::vector<std::string> type_libraries;
  std::vector<String> driver_infs;
  std::vector<ShortcutRequest> shortcuts;
  String font_list;                      // "ProductFonts"
  std::vector<String> installed;         // written directly (not deferred to a restart)
  bool font_installed = false;
};

FilePhaseOutput& FilePhaseResults();

// Progress position for record `index` of `count`: 28 + 62 * index / count percent.
int FilePhaseProgress(size_t index, size_t count);

// The ProductFonts entry of a font: "name" "file" (each in double quotes and followed by a
// blank).
String FontListEntry(const String& font_name, const String& file_name);

// The record's stored date as a date-time record (an hour above 23 stored as u32 -1 means
// "no time").
FileDate RecordDate(const ArchiveRecord& record);

// Installs one record whose destination the archive reader resolved. `create_folders`:
// the destination's folders are created (records in the installation folder's domain).
// `data`: the file's content when it is not in `record.data` but read from the archive
// while it is written (the archive's StreamedRecordData).
void InstallFileRecord(const ArchiveRecord& record, const String& target, bool create_folders,
                       FileContent* data = nullptr);

// Opens and tests the archive (corrupt errors end the run).
void OpenFileArchive();

// Runs the whole phase over the archive, then the font notice and the pending-rename clean-up.
void RunFilePhase();

}  // namespace bv
