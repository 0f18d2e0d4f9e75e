// The file phase: each archive entry is placed by its kind and destination under the
// replacement rules, written, recorded for the uninstaller and queued for what its kind
// asks for after writing.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/string.h"
#include "install/file_rules.h"

namespace bv {

// One archive entry as the file phase sees it: the stored fields, the data, and the
// destination the archive reader resolved.
struct FileEntry {
  std::string name;          // 8-bit path form
  uint32_t kind = 0;
  uint32_t flags = 0;
  int32_t attributes = -1;   // -1: leave as written
  FileDate date;
  std::string info;          // version text, font name or shortcut description
  String shortcut_icon;
  std::string shortcut_arguments;  // code page 1252
  String destination;        // stored destination (may be empty)
  std::string start_in;      // 8-bit path form
  uint32_t package_option = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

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
  std::string font_list;                 // "ProductFonts"
  std::set<std::string> installed;       // lower-case 8-bit paths
  bool font_installed = false;
};

FilePhaseOutput& FilePhaseResults();

// The target path of `entry` (steps 2 and 3 of each entry); `create_folders` tells whether
// the folders of the target are created before writing.
String FileTargetPath(const FileEntry& entry, bool portable, const String& install_folder, const String& shared_folder,
                      const String& uninstall_folder, const String& fonts_folder, const String& system_folder,
                      const String& portable_shared_path, String (*expand)(const String&), bool* create_folders);

// Installs one entry (steps 4 to 13). `index` and `count` place the progress bar.
void InstallFileEntry(const FileEntry& entry, size_t index, size_t count);

// Runs the whole phase over the archive, then the font notice and the pending-rename clean-up.
void RunFilePhase();

}  // namespace bv
