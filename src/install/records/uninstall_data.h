// The uninstall data file "Uninstall.DAT": what the installation did that the uninstaller
// must undo and the registry does not tell. 8-bit text, CR LF line ends, no header:
//
//   <uninstall file list: one entry a line, "" file, "~" folder, "!" registry value,
//    "^" key, "*" key in the 64-bit view; paths ASCII or "|" + UTF-8>
//   \r\n\r\n[Strings]\r\n        ~<id>\r\n<UTF-8 text>\r\n  for each uninstaller text id,
//                                ~999\r\n<product title>\r\n           (always present)
//   \r\n\r\n[AutoClose]\r\n      CSV: class pattern, title pattern (UTF-8), prompt, method
//   \r\n\r\n[Associations]\r\n   extension~!~ProgID~!~verb~!~icon path
//   \r\n\r\n[Firewall]\r\n       firewall definition lines as read
//   \r\n\r\n[INF]\r\n            driver locations, path form
//   \r\n\r\n[MSI]\r\n            "package path",option
//   \r\n\r\n[Registry2]\r\n      registry definitions, UTF-8
//   \r\n\r\n[ConditionalDelete]\r\n  CSV: pattern, kind, value, flags (signed bytes)
//
// Sections other than [Strings] appear only when they have content.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "payload/master_record.h"

namespace bv {

// A window-closing rule.
struct AutoCloseRule {
  String class_pattern;
  String title_pattern;
  std::string prompt;   // code page 1252
  int method = 0;       // 0 WM_CLOSE, 1 WM_QUIT, 2 ask the user, 3 terminate the process
  uint8_t phase_mask = 0;  // 1 installation, 2 uninstall without asking, 4 uninstall asking
};

// One association and verb that the installation registered.
struct AssociationRecord {
  std::string extension;
  std::string prog_id;
  std::string verb;
  String icon;  // may be empty
};

// A conditional deletion rule. Kind and flags are signed bytes in the file.
struct FileDeletion {
  std::string pattern;
  uint8_t kind = 0;
  std::string value;
  uint8_t flags = 0;  // 1, 2 failure handling; 4 installation; 8 uninstallation
};

struct LocalizedText {
  int id = 0;
  String text;
};

// The sections of the file. The installation run fills them as its phases work; the
// uninstall run loads them from the file.
class UninstallData {
 public:
  std::vector<std::string> body;  // loaded body lines (not written: the file list is)
  std::vector<LocalizedText> strings;
  String product_title;
  std::vector<AutoCloseRule> auto_close;
  std::vector<AssociationRecord> associations;
  std::vector<std::string> firewall_lines;
  std::vector<std::string> inf_lines;   // path form, no line end
  std::vector<std::string> msi_lines;   // "path",option, no line end
  std::string registry2;                // UTF-8
  std::vector<FileDeletion> conditional_deletes;
};

// The uninstaller text ids stored under [Strings], in their order.
extern const int kUninstallerTextIds[32];
constexpr int kProductTitleId = 999;

// --- the uninstall file list -----------------------------------------------------------
// The accumulated body of the file.
const std::string& UninstallFileList();
// Appends "prefix text CR LF" (prefix by kind: 0 none, 1 "~", 2 "!", 3 "^", 4 "*", others
// none). A folder (kind 1) already in the folder set appends nothing and returns false.
bool RecordPathLine(std::string_view text, int kind);
// Kind 2 is written as UTF-8, every other kind in the 8-bit path form.
bool RecordWidePath(StringView text, int kind);
// Empties the list and the folder set.
void ClearUninstallList();
// An installation over an earlier one: the body lines of the earlier uninstall data
// (`earlier`, a whole file) that the list does not hold yet are appended, so that what the
// earlier installation made and this one found in place (a folder it did not have to
// create, a file it no longer ships) is still removed by the uninstaller.
void KeepEarlierRecords(std::string_view earlier);
// The key under which a folder is kept in the folder set: the decoded path with ASCII and
// Latin-1 small letters in upper case.
String FolderSetKey(std::string_view path8);

// --- composing and parsing -------------------------------------------------------------
std::string ComposeUninstallData(std::string_view file_list, const UninstallData& data);
UninstallData ParseUninstallData(std::string_view bytes);

// Section line forms.
std::string InfLine(StringView driver_path);
std::string MsiLine(StringView package_path, int option);
// Splits an [MSI] line at its last comma. False when the line is not of that form.
bool ParseMsiLine(std::string_view line, String& package_path, int& option);
// The firewall definitions that the uninstaller must remove: the lines of `definitions`
// with their own line ends, except those whose fourth ";" field begins with "1".
std::vector<std::string> FirewallLinesForUninstall(std::string_view definitions);

// --- the process-wide data and the file ------------------------------------------------
UninstallData& UninstallSections();
// Fills [Strings] from the current language and the product title: localised string 114
// when it is not empty, else `display_title`.
void RecordUninstallerTexts(const String& display_title);
// "Uninstall.DAT" in the uninstaller folder.
String UninstallDataPath();
// Writes the file from the list and the sections, replacing any earlier one. On failure
// the system's last-error value tells why (set from the file status when it was zero).
bool WriteUninstallData();
// The error text paragraph for a record file that could not be written.
String RecordWriteFailureText(const String& path, uint32_t last_error, StringView system_text);
// Whether `bytes` is an uninstall data file our writer made, whole: it ends with CR LF,
// holds no null byte, has one [Strings] section with every uninstaller text id and the
// product title, and its body holds only absolute paths and registry items. A file that is
// not is refused whole: a damaged file must never be taken as a list of things to delete.
bool IsGenuineUninstallData(std::string_view bytes);
// Reads the file into UninstallSections() and hands the texts of [Strings] to the
// localised-string table. False with the file status in `status` on failure.
bool LoadUninstallData(int& status);
// (A file that is not genuine fails with the corrupted-file status, 14.)
// The message for a file that could not be loaded.
String UninstallDataLoadFailureText(StringView product, StringView path, int status);
// After an uninstall run: the file holds only `remaining_lines` (body lines as read) and
// the sections that are still of use, with [MSI] the lines whose removal failed.
bool RewriteUninstallData(const std::vector<std::string>& remaining_lines,
                          const std::vector<std::string>& failed_msi_lines);

// --- window-closing rules --------------------------------------------------------------
// A rule of the installation data.
AutoCloseRule ToAutoCloseRule(const AutoCloseRecord& record);
// Records the rules that remain after the installation's closing pass for the uninstaller.
void RecordAutoCloseRules(const std::vector<AutoCloseRecord>& records);

// A pattern "*rest" matches text containing "rest"; "*" alone matches nothing; any other
// pattern must equal the text. Case-sensitive.
bool WindowPatternMatches(StringView pattern, StringView text);
// `class_name` null: the class could not be read, and the class test passes.
bool WindowMatchesRule(const AutoCloseRule& rule, const String* class_name, StringView title);

}  // namespace bv
