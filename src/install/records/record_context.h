// What the installation records (install log, uninstall data, file writer) need to know
// about the product and the run. The run sequence fills it from the installation settings
// and its run state before the first record is written, and the uninstall run from the
// product's Uninstall key; the record modules read nothing else.
#pragma once
#include <cstdint>

#include "core/path.h"
#include "core/string.h"

namespace bv {

// Bits of the 64-bit product flag word that the records read or change.
namespace product_flag {
constexpr uint64_t kUninstaller = 0x4;                       // the product gets an uninstaller
constexpr uint64_t kAlwaysWriteLog = 0x40;                   // log record also after success
constexpr uint64_t kReplaceLockedFiles = 0x800;              // locked files replaced at restart
constexpr uint64_t kRestartRequired = 0x4000;                // something waits for the restart
constexpr uint64_t kVerifyWrites = 0x40000;                  // written files are read back
constexpr uint64_t kClearTargetAttributes = 0x80000;         // read-only etc. cleared on retry
constexpr uint64_t kNoFinalMessage = 0x400000;               // nothing shown after success
constexpr uint64_t kSummaryOffersLog = 0x0200000000000000ULL;  // summary dialog offers the log
}  // namespace product_flag

struct BuildDate {
  uint16_t year = 0;
  uint8_t month = 0;  // 0: unknown
  uint8_t day = 0;
};

struct RecordContext {
  String product_name;
  String product_version;      // DisplayVersion; may be empty
  String install_folder;
  String uninstall_subdir;     // may be empty: the records lie in the installation folder
  int install_type = 0;        // 0 new, 1 reinstall, 2 upgrade, 3 downgrade
  String overwritten_version;  // version of the installation being replaced; may be empty
  BuildDate build_date;
  String os_description;       // the long operating-system description
  // The product flag word. The run points this at the settings' own word so that a flag
  // the records set (a restart is required) is seen by the rest of the run.
  uint64_t* product_flags = nullptr;
  // Corrupt installation data: ends the run with the numbered error. Null: a fatal error.
  void (*corrupt_installer)(int number) = nullptr;
  // Gives a record file the access rights the installation gives its files; may be null.
  void (*grant_file_rights)(const String& path) = nullptr;
};

// The process-wide context.
RecordContext& Records();
// The product flag word through the context (a word of its own until the run points it
// at the settings).
uint64_t& RecordFlags();

// The uninstaller folder: the installation folder, joined with the uninstaller sub-folder
// when that is not empty.
String UninstallerFolder();

// Reports corrupt installation data through the context's handler.
[[noreturn]] void CorruptInstallerData(int number);

}  // namespace bv
