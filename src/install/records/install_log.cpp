/*
 * Keeps a process-wide temporary run log that phases append UTF-8 text to, and builds the record
 * that copies that run log, framed by a header and a closing, into the install log file. The run
 * log's file and write offset live together in one function-local static, so the Log* writers only
 * have an effect between a successful OpenRunLog and CloseRunLog. AppendInstallLogRecord first
 * reads the target's size and converts an unmarked code-page-1252 file to UTF-8 once. It then
 * writes the mark or separator plus the header, copies the run log block by block, and ends with
 * the closing. CurrentLogHeader fills the header from the record context.
 */
#include "install/records/install_log.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/codepage.h"
#include "core/text_format.h"
#include "install/records/record_context.h"

namespace bv {

const char kLogByteOrderMark[] = "\xEF\xBB\xBF";
const char kLogRecordSeparator[] = "\r\n\r\n**********************************************\r\n";
const char kLogFailureSummary[] = "*** FAILURE SUMMARY ***\r\n";

namespace {

// `size` is the offset of the next write; it grows only after a write succeeds, so a failed write
// leaves the offset unchanged.
struct RunLogState {
  std::unique_ptr<RecordFile> file;
  uint64_t size = 0;
};

RunLogState& State() {
  static RunLogState state;
  return state;
}

// Reads the bytes as code page 1252 (kCodePageWestern) into wide text, then encodes that as UTF-8.
std::string Cp1252ToUtf8(std::string_view text) { return ToUtf8(FromCodePage(text, kCodePageWestern)); }

// Indexed by install_type 0 to 3; ComposeLogHeader maps any other value to index 0.
const char16_t* const kInstallTypeNames[] = {u"New", u"Reinstall", u"Upgrade", u"Downgrade"};

}  // namespace

bool OpenRunLog() {
  RunLogState& s = State();
  // A second call keeps the open file and the bytes already written.
  if (s.file) return true;
  s.file = CreateTemporaryRecordFile();
  s.size = 0;
  // On failure the file stays null, so every later Log* call returns early.
  return s.file != nullptr;
}

void CloseRunLog() {
  RunLogState& s = State();
  s.file.reset();
  s.size = 0;
}

RecordFile* RunLog() { return State().file.get(); }

void LogUtf8(std::string_view utf8) {
  RunLogState& s = State();
  if (!s.file || utf8.empty()) return;
  // RecordFile offers only positioned writes, so the tracked offset stands in for an append
  // position.
  if (s.file->WriteAt(s.size, utf8.data(), utf8.size())) s.size += utf8.size();
}

void LogText8(std::string_view text) { LogUtf8(Cp1252ToUtf8(text)); }

void LogNotPerformed(std::string_view phase) {
  // The phase bytes are taken as UTF-8 as they are, unlike LogText8, which converts from code page
  // 1252.
  LogUtf8(std::string(phase) + ": not performed by this engine build\r\n");
}

void LogFormat8(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format8V(format, args);
  va_end(args);
  if (!text.empty()) LogText8(text);
}

void LogFormatWide(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  String text = FormatWideV(format, args);
  va_end(args);
  LogStringWide(text);
}

void LogConcatWide(const char16_t* first, ...) {
  String text;
  va_list args;
  va_start(args, first);
  // Concatenates arguments until a null pointer, so the list must end with one.
  for (const char16_t* p = first; p; p = va_arg(args, const char16_t*)) text += p;
  va_end(args);
  LogStringWide(text);
}

void LogStringWide(StringView text) { LogUtf8(ToUtf8(text)); }

std::string ComposeLogHeader(const InstallLogHeader& h) {
  String text;
  // Each line is label, value and CR LF, collected as wide text and encoded to UTF-8 once at the
  // end.
  auto line = [&text](const char16_t* label, StringView value) {
    text += label;
    text += value;
    text += u"\r\n";
  };
  line(u"Installation log for: ", h.product_name);
  line(u"Install date: ", FromAscii(FormatDate("yy/mm/dd HH:ii:ss", h.written_at)));
  if (h.with_install_type) {
    // Out-of-range types, e.g. -1 or 7, fall back to index 0, "New".
    int t = (h.install_type >= 0 && h.install_type <= 3) ? h.install_type : 0;
    line(u"Install type: ", kInstallTypeNames[t]);
  }
  line(u"Install location: ", h.install_folder);
  line(u"Installer version: ", u"45.0");
  if (!h.build_date.empty()) line(u"Installer built: ", h.build_date);
  if (!h.product_version.empty()) line(u"Product version: ", h.product_version);
  if (!h.overwritten_version.empty()) line(u"Overwriting version: ", h.overwritten_version);
  line(u"Operating system: ", h.os_description);
  text += u"\r\n";
  return ToUtf8(text);
}

std::string ComposeLogClosing(StringView error_text, StringView success_text) {
  // The leading CR LF keeps the closing off the last run-log line; the failure branch adds no line
  // end after the error text.
  std::string out = "\r\n";
  if (error_text.empty()) {
    out += ToUtf8(success_text);
    out += "\r\n";
  } else {
    out += kLogFailureSummary;
    out += ToUtf8(error_text);
  }
  return out;
}

bool AppendInstallLogRecord(RecordFile& log, RecordFile* run_log, const InstallLogHeader& header,
                            StringView error_text, StringView success_text) {
  uint64_t end = 0;
  // If the size cannot be read, nothing is written.
  if (!log.Size(end)) return false;

  if (end > 0) {
    char head[3] = {};
    size_t got = 0;
    // A short or failed read of the first three bytes counts as "no mark", the same as a legacy
    // file.
    bool has_mark = log.ReadAt(0, head, 3, got) && got == 3 && std::string_view(head, 3) == kLogByteOrderMark;
    if (!has_mark) {
      // An older log without the mark is code page 1252: convert it once, in place. When
      // it cannot be read, it stays as it is and the record follows it.
      std::string old(end, '\0');
      size_t done = 0;
      bool read_ok = true;
      // ReadAt may return fewer bytes than asked, so this loops until `end` bytes or a zero-length
      // read.
      while (done < end) {
        size_t n = 0;
        if (!log.ReadAt(done, old.data() + done, end - done, n)) {
          read_ok = false;
          break;
        }
        if (n == 0) break;
        done += n;
      }
      // Only a complete read is converted; otherwise the old bytes stay and the record goes after
      // their old end.
      if (read_ok && done == end) {
        std::string converted = kLogByteOrderMark + Cp1252ToUtf8(old);
        if (!log.WriteAt(0, converted.data(), converted.size())) return false;
        // The record now starts after the converted text.
        end = converted.size();
      }
    }
  }

  // An empty file starts with EF BB BF; a file with earlier records gets CR LF CR LF, 46 asterisks
  // and CR LF.
  std::string lead = end == 0 ? std::string(kLogByteOrderMark) : std::string(kLogRecordSeparator);
  lead += ComposeLogHeader(header);
  // Any failed write returns false, leaving whatever part of the record was already written.
  if (!log.WriteAt(end, lead.data(), lead.size())) return false;
  end += lead.size();

  if (run_log) {
    // A read error or a zero-length read ends the copy quietly; only a write error fails the
    // append.
    char block[4096];
    uint64_t from = 0;
    for (;;) {
      size_t got = 0;
      if (!run_log->ReadAt(from, block, sizeof block, got) || got == 0) break;
      if (!log.WriteAt(end, block, got)) return false;
      from += got;
      end += got;
    }
  }

  std::string closing = ComposeLogClosing(error_text, success_text);
  return log.WriteAt(end, closing.data(), closing.size());
}

InstallLogHeader CurrentLogHeader(const DateTime& now, const String& build_date_text) {
  const RecordContext& c = Records();
  InstallLogHeader h;
  h.product_name = c.product_name;
  h.written_at = now;
  // The install-type line appears only when the uninstaller bit is set in the flag word.
  h.with_install_type = (RecordFlags() & product_flag::kUninstaller) != 0;
  h.install_type = c.install_type;
  h.install_folder = c.install_folder;
  // Month 0 means the build date is unknown; the empty text then suppresses the "Installer built"
  // line.
  h.build_date = c.build_date.month != 0 ? build_date_text : String();
  h.product_version = c.product_version;
  h.overwritten_version = c.overwritten_version;
  h.os_description = c.os_description;
  return h;
}

String InstallLogPath() { return JoinPath(UninstallerFolder(), u"Install.log"); }

// The same path, encoded for 8-bit APIs in the system ANSI code page.
std::string InstallLogPath8() { return EncodePath(InstallLogPath(), AnsiCodePage()); }

}  // namespace bv
