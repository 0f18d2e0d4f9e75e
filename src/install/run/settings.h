// InstallSettings: the product's settings read from the installation data, with the
// command-line overrides and defaults applied, and the localised-string lookup every
// user-visible text goes through.
//
// The stored fields are those of the master record (payload/master_record.h), under the
// same names; what the engine derives from them stands below them.
#pragma once
#include <cstdint>
#include <vector>

#include "core/string.h"
#include "install/run/run_options.h"
#include "payload/master_record.h"

namespace bv {

struct InstallSettings : MasterRecord {
  uint32_t product_flags2 = 0;  // from the section header
  String windows_folder;        // what "<os>" stands for
  size_t current_language = 0;  // index into `languages`
  String dialog_font_name;      // DialogFont split into face name ...
  uint16_t dialog_font_size = 0;  // ... and point size (0: none given)
  bool mono_color = false;      // BottomColor equals TopColor
};

// The process-wide settings.
InstallSettings& Settings();

// String `number` of the current language with "<product>", "<description>" and "<os>"
// replaced; empty when the number or the language is out of range (or nothing is loaded).
String LocalizedString(int number);

// ---- The steps of reading the settings, each usable on its own (and tested natively).

// Silent mode forces these product flags right after the flag word is read.
constexpr uint64_t kSilentClearedFlags = 0x80ull | 0x80000000ull |
                                         ((0x4ull | 0x8ull | 0x10ull | 0x200ull | 0x1000ull | 0x80000ull) << 32);
constexpr uint64_t kSilentSetFlags = 0x200000ull | 0x400000ull | 0x10000000ull | 0x20000000ull | (0x800ull << 32);
uint64_t ForceSilentFlags(uint64_t flags);

// Interface mode 1 switches automatic on; 2 switches it off unless silent; others leave it.
void ApplyInterfaceMode(uint8_t mode, RunOptions& options);

// Product name (the /n value wins; an empty /n is filled from the data), then the names
// that default to it: Description, SharedPath (company first), ProductStartMenu,
// UninstallKeyName, the master product's key and name, and DesktopFolder (only with
// ProductFlags high bit 0x4000000).
void ApplyNameDefaults(InstallSettings& s, RunOptions& options);

// "Face,points" -> face name and point size. Without a comma (or without digits after it)
// the whole text is the face and the size is 0 (the dialogs then keep their own).
void SplitDialogFont(const String& font, String& name, uint16_t& points);

// What the proposed installation folder rules need from the system.
struct InstallPathContext {
  String product_name;
  String windows_folder;  // replaces "<os>"
  String program_files;   // the program-files folder of the product's bitness
  String (*expand)(const String&) = nullptr;  // variable expansion; null leaves texts as they are
};

// True for "<master>" and the registry references "HKLM\..." / "HKCU\...": these are
// resolved later by the run sequence, not made absolute here.
bool IsDeferredInstallPath(const String& path);

// DefaultInstallPath after its rules: empty -> the product name; otherwise "<os>" replaced
// and variables expanded; then, unless deferred, made absolute against program_files.
String ResolveDefaultInstallPath(const String& stored, const InstallPathContext& context);

// Index of the language named "English" (the last such name wins), else 0.
size_t DefaultLanguageIndex(const std::vector<String>& languages);

// WizardCaption with "<product>" and "<description>" replaced.
String ExpandWizardCaption(const String& caption, const String& product, const String& description);

// Everything that follows the end mark and the name defaults: the derived fields above.
// `context` supplies the system folders and variable expansion.
void ApplyDerivedSettings(InstallSettings& s, RunOptions& options, const InstallPathContext& context);

// The two steps of reading the record into `s`, as the engine runs them; each returns 0
// or the corrupt-installation number. The head step reads fields 1 to 6 and then forces
// the silent-mode flags (fields 2 to 6 do not depend on them) and applies the interface
// mode; the caller then creates the background window and tests the record's checksum
// before the rest step reads fields 7 onward and applies the defaults.
int ReadSettingsHead(MasterRecordReader& reader, InstallSettings& s, RunOptions& options);
// `system_context` gives the folders for the product's bitness (read in this step).
int ReadSettingsRest(MasterRecordReader& reader, InstallSettings& s, RunOptions& options,
                     InstallPathContext (*system_context)(uint8_t bitness));

// Named call that the settings step makes once the record is read (Windows side).
void DefineVersionVariable(const String& display_version);  // DisplayVersion -> %Version%

}  // namespace bv
