// The closing step of the install log and the Windows side of the log: local time, the
// build date in the user's date format, the shell.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "net/notification.h"
#include "ui/final_messages.h"
#include "ui/wizard.h"

namespace bv {
namespace {

// Uses local wall-clock time, not UTC.
DateTime LocalNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return DateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

String BuildDateText(const BuildDate& d) {
  // An unknown build date gives empty text, so the header leaves out the line.
  if (d.month == 0) return {};
  SYSTEMTIME st = {};
  st.wYear = d.year;
  st.wMonth = d.month;
  st.wDay = d.day;
  wchar_t buffer[64];
  // The picture "yyyy/MM/dd" is fixed and only the digits follow the user's locale; n counts the
  // terminating null, so n - 1 characters are copied.
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"yyyy/MM/dd", buffer, 64);
  // 0 means the call failed, and 1 means an empty result.
  if (n <= 1) return {};
  return S(buffer, static_cast<size_t>(n - 1));
}

}  // namespace

// Order: failure notification, final message (which may ask to view the log), appending the
// record, viewing, and finally closing the run log after it has been copied.
void WriteInstallLog(bool show_final_message, StringView error_text) {
  const String path = InstallLogPath();
  const bool failed = !error_text.empty();
  uint64_t& flags = RecordFlags();
  bool view = false;

  if (failed) SendFailureNotification();

  if (show_final_message) {
    if (failed) {
      // Automatic runs never ask to view the log.
      if (!Options().automatic) view = AskToViewLogAfterFailure(path);
    } else if (!Options().automatic && !(flags & product_flag::kNoFinalMessage)) {
      // Without the always-write bit no record is written after success, so the summary must not
      // offer the log.
      if (!(flags & product_flag::kAlwaysWriteLog)) flags &= ~product_flag::kSummaryOffersLog;
      if ((SummaryHasOffer() || (flags & product_flag::kSummaryOffersLog)) &&
          !(flags & product_flag::kRestartRequired)) {
        ShowSummaryDialog();
      } else {
        ShowSuccessMessage();
      }
    }
  }

  if ((flags & product_flag::kAlwaysWriteLog) || failed) {
    int status = 0;
    // kReadWriteKeep creates a missing file and never truncates, so earlier records stay in front.
    std::unique_ptr<RecordFile> log = OpenRecordFile(path, FileOpenMode::kReadWriteKeep, status);
    if (!log) {
      view = false;  // nothing to show
    } else {
      InstallLogHeader header = CurrentLogHeader(LocalNow(), BuildDateText(Records().build_date));
      // The append result is not checked; LocalizedString(43) supplies the success text.
      AppendInstallLogRecord(*log, RunLog(), header, error_text, LocalizedString(43));
      // Closes the file before the access rights are applied to its path.
      log.reset();
      if (Records().grant_file_rights) Records().grant_file_rights(path);
    }
  } else {
    // After a success without the always-write bit no record exists for this run, so there is
    // nothing to view.
    view = false;
  }

  if (view) ViewInstallLog();
  CloseRunLog();
}

void ViewInstallLog() {
  const String path = InstallLogPath();
  // ShellExecuteW reports success with a value above 32; on failure the .txt handler is tried,
  // then notepad.exe.
  if (reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", W(path), nullptr, nullptr, SW_SHOWNORMAL)) > 32) return;

  // The program that opens text files.
  wchar_t program[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  if (SUCCEEDED(AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_EXECUTABLE, L".txt", L"open", program, &size))) {
    String args = u"\"" + path + u"\"";
    if (reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, program, W(args), nullptr, SW_SHOWNORMAL)) > 32) return;
  }

  String command = u"notepad.exe \"" + path + u"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // The started process is not waited for; both of its handles are closed at once.
  if (CreateProcessW(nullptr, W(command), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace bv
