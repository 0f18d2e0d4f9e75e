// The install log: the temporary run log that every phase writes its lines to, and the
// record that the end of an installation run appends to "Install.log" in the uninstaller
// folder.
//
// Record layout, appended at the end of the file:
//   EF BB BF                                   when the file was empty, else
//   "\r\n\r\n" + 46 "*" + "\r\n"                the separator from the record before
//   "Installation log for: <product>\r\n"
//   "Install date: yyyy/mm/dd HH:ii:ss\r\n"      local time of writing
//   "Install type: New|Reinstall|Upgrade|Downgrade\r\n"   only for products with an uninstaller
//   "Install location: <folder>\r\n"
//   "Installer version: 45.0\r\n"
//   "Installer built: <yyyy/MM/dd>\r\n"          only when the build date is known
//   "Product version: <v>\r\n"                   only when not empty
//   "Overwriting version: <v>\r\n"               only when not empty
//   "Operating system: <description>\r\n\r\n"
//   <the run log, byte for byte>
//   "\r\n"
//   <success text>"\r\n"  or  "*** FAILURE SUMMARY ***\r\n"<error text>
// Everything is UTF-8 with CR LF line ends. A log found without the byte-order mark was
// written in code page 1252; it is converted once, in place, before the record is added.
#pragma once
#include <cstdarg>
#include <string>

#include "core/string.h"
#include "core/text_forms.h"
#include "install/records/record_file.h"

namespace bv {

// --- the run log -----------------------------------------------------------------------
// Creates the temporary run log (once; a second call keeps the first). False on failure:
// lines written afterwards are lost.
bool OpenRunLog();
// Closes and deletes the temporary run log; safe to call at any time, also twice.
void CloseRunLog();
// The open run log, or null.
RecordFile* RunLog();

// Line writers. None adds a line break; text written while no run log is open is lost,
// and write errors are ignored.
void LogText8(std::string_view text);              // code page 1252
void LogFormat8(const char* format, ...);          // printf, then code page 1252
void LogFormatWide(const char16_t* format, ...);   // see text_format.h for the conversions
void LogConcatWide(const char16_t* first, ...);    // texts ended by a null pointer
void LogStringWide(StringView text);
// Appends bytes that are already UTF-8.
void LogUtf8(std::string_view utf8);
// "<phase>: not performed by this engine build\r\n": the one line a phase that this build
// leaves out writes when the installation data asked for it.
void LogNotPerformed(std::string_view phase);

// --- the record ------------------------------------------------------------------------
struct InstallLogHeader {
  String product_name;
  DateTime written_at;
  bool with_install_type = false;  // products with an uninstaller say how they were installed
  int install_type = 0;            // 0 new, 1 reinstall, 2 upgrade, 3 downgrade
  String install_folder;
  String build_date;               // already formatted; empty: no line
  String product_version;
  String overwritten_version;
  String os_description;
};

extern const char kLogByteOrderMark[];     // EF BB BF
extern const char kLogRecordSeparator[];   // "\r\n\r\n" + 46 asterisks + "\r\n"
extern const char kLogFailureSummary[];    // "*** FAILURE SUMMARY ***\r\n"

std::string ComposeLogHeader(const InstallLogHeader& header);
// CR LF, then the success text and CR LF, or the failure summary and the error text.
std::string ComposeLogClosing(StringView error_text, StringView success_text);

// Appends one record to `log` (converting a code-page-1252 log first), copying `run_log`
// (may be null) in blocks of 4096 bytes. False when writing failed.
bool AppendInstallLogRecord(RecordFile& log, RecordFile* run_log, const InstallLogHeader& header,
                            StringView error_text, StringView success_text);

// The header as the context of the records describes this run.
InstallLogHeader CurrentLogHeader(const DateTime& now, const String& build_date_text);

// --- the file --------------------------------------------------------------------------
// "Install.log" in the uninstaller folder; the second form in the 8-bit path form of the
// system code page.
String InstallLogPath();
std::string InstallLogPath8();

// The closing step of an installation run: final message, the record (always after a
// failure, after success only when the product asks for it), the offer to view the log,
// and the end of the run log. An empty error text means success.
void WriteInstallLog(bool show_final_message, StringView error_text);
// Opens "Install.log" for the user.
void ViewInstallLog();

}  // namespace bv
