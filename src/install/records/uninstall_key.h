// The product among the installed programs: the uninstaller program, its key below
// Software\Microsoft\Windows\CurrentVersion\Uninstall (HKLM, 32-bit view), the files the
// uninstaller shows, and the restart marker "reboot.dat".
//
// The key's values serve the system's list of installed programs, the uninstaller (which
// reads its settings back from them) and the next installation run (which recognises the
// earlier installation by them). PlanUninstallValues says, as data, which values the run
// writes, in which order and how; RegisterUninstaller carries it out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "core/text_forms.h"
#include "install/run/settings.h"

namespace bv {

// ---- The run's steps --------------------------------------------------------------------

// Before the shortcuts: the uninstaller's path and command line are settled, and the
// uninstaller icon of the installation data is saved as "uninstall.ico" in the uninstaller
// folder (recorded for deletion; a failure is logged).
void PrepareUninstallerEntries();

// After every system-changing phase, before the uninstall data file: the background bitmap
// and the readme and licence copies; with an uninstaller (ProductFlags bit 0x4) the
// uninstaller program, "product.ico", the key's values, the UninstallData values and the
// UninstallDataLine value; then "reboot.dat" when the product asks for it. Failures go to
// the install log and the run's error text; only an UninstallData value of an unknown type
// ends the run (corrupt installation, 200).
void RegisterUninstaller();

// The uninstaller program (in UninstallerFolder() of the records) and its command-line
// argument /u:"key name".
String UninstallerProgramPath();
String UninstallArgument();

// ---- The key's values, as data (portable) ------------------------------------------------

constexpr char16_t kUninstallKeyRoot[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct UninstallValue {
  enum Kind : uint8_t {
    kWide,         // REG_SZ from 16-bit text
    kNarrow,       // REG_SZ from 8-bit text (the system's code page)
    kDword,        // REG_DWORD
    kQword,        // REG_QWORD
    kRemove,       // the value is deleted
    kExtraValues,  // here come the UninstallData values of the installation data
  };
  std::string name;
  Kind kind = kWide;
  String wide;
  std::string narrow;
  uint64_t number = 0;
  bool delete_if_empty = false;  // an empty text or a zero number deletes the value instead
};

// What the run has settled by the time the key is written.
struct UninstallKeyFacts {
  String uninstaller_path;
  String installer_path;      // the installer program that runs
  String display_icon;        // "product.ico" when it was written, else empty
  String install_folder;
  String start_menu_folder;   // the start-menu folder chosen for the product
  String shared_folder;
  String font_list;           // ProductFonts of the file phase
  std::string shared_files;   // the shared-files record
  uint64_t session = 0;
  uint64_t disk_space_need = 0;  // bytes
  DateTime today;
  unsigned code_page = 1252;  // for the 8-bit values
};

// The values in the order they are written.
std::vector<UninstallValue> PlanUninstallValues(const InstallSettings& s, const UninstallKeyFacts& facts);

// The integer value of a version text's first part and of the text after its first point
// (leading digits; 0 without any). False when the version has no point.
bool VersionNumbers(StringView version, uint32_t& major, uint32_t& minor);

// A size or factor as decimal text: "32", "1.5".
std::string DecimalText(double value);

// ---- UninstallData values ----------------------------------------------------------------

// The name of an UninstallData value split at its last backslash: the key path before it
// (empty: the product's Uninstall key) and the value name after it.
void SplitExtraValueName(StringView name, String& key_path, String& value_name);

// A registry key path of the installation data, "\HKLM\Sub\Key" or "HKLM\Sub\Key" (short
// or long root names, any letter case), split into its root's index in the order HKLM,
// HKCU, HKCR, HKU, HKCC and the sub-key; -1 when it names no root.
int ParseRegistryRoot(StringView path, String& sub_key);

// The [Registry2] line that has the uninstaller delete a value written outside the key.
std::string RemovalLineForValue(StringView key_path, StringView value_name);

// ---- Files for the uninstaller -----------------------------------------------------------

// "readme.txt" / "readme%d.txt" (1-based position among all texts) with "rtf" for rich text.
String SavedTextName(const char* stem, size_t position, size_t count, bool rich_text);
// The bytes of a saved copy: rich text as stored; plain text (UTF-8, optional byte-order
// mark) as UTF-16LE after FF FE.
std::string SavedTextBytes(const Bytes& text);

// The group-icon resource of an .ico file whose images get the resource ids base, base+1,
// ...: the 6-byte header and one 14-byte entry per image (the first 12 bytes of the file's
// entry and the 16-bit id). Also the images themselves. False for a damaged icon file.
bool SplitIconFile(const Bytes& ico, uint16_t base_id, std::vector<Bytes>& images, Bytes& group);

// The uninstaller image made valid: a certificate table behind the last section (it signed
// the installer, not this image) is cut off, its directory entry cleared and the header
// checksum computed anew; SizeOfImage is set to the end of the last section. An image
// without a certificate keeps its bytes.
void FinishUninstallerImage(std::vector<uint8_t>& image);
// The PE header checksum of `file` whose checksum field lies at `checksum_at`.
uint32_t PeChecksum(const std::vector<uint8_t>& file, size_t checksum_at);

}  // namespace bv
