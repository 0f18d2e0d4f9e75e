// The unhandled-exception filter and the crash hook of the installer.
//
// The filter itself does as little as it can: a stack overflow leaves it almost no stack.
// It hands the crash to the reporting thread (made at start, with a stack of its own) and
// waits; that thread builds the report, appends it to the error text and the install log,
// shows the exception dialog, posts the report when the user asks for it, and ends the
// process. Whatever happens, the crashed thread never runs on.
#include <windows.h>

#include <new>

#include "core/error_text.h"
#include "core/win32/wide.h"
#include "crash/crash_config.h"
#include "crash/exception_dialog.h"
#include "crash/exception_facts_win32.h"
#include "crash/exception_report.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/run/run_options.h"
#include "net/form_post.h"
#include "net/http_client.h"

namespace bv {
namespace {

DWORD g_main_thread_id = 0;
volatile LONG g_handling = 0;  // the once-only mark
volatile bool g_out_of_memory = false;
HANDLE g_start = nullptr;     // set by the filter: a crash waits
HANDLE g_reporter = nullptr;  // the reporting thread
EXCEPTION_POINTERS* g_pointers = nullptr;
HANDLE g_crashed_thread = nullptr;
DWORD g_crashed_thread_id = 0;

// What the process ends with after a report: an installation run ends with 1, an uninstall
// run with 0 (as every run of its kind does).
UINT ExitCodeAfterReport() { return Options().uninstall ? 0 : 1; }

void PostReport(const ExceptionFacts& facts, const std::string& report, const ExceptionDialogAnswer& answer) {
  HttpRequest request;
  request.url = ReportEndpoint();
  request.post = true;
  request.content_type = "application/x-www-form-urlencoded";
  request.body = EncodeFormBody({{"from", ReportSender()},
                                 {"subject", ReportSubject(facts)},
                                 {"body", ReportBody(report, answer.email, answer.comments)},
                                 {"headers", ReportHeaders(answer.email)}});
  SendHttpRequest(request, kReportLimitMs);  // a failed post is neither retried nor reported
}

// The crash hook: report, error text, install log, dialog, post.
void ReportCrash() {
  ExceptionFacts facts = GatherExceptionFacts(g_pointers, g_crashed_thread, g_crashed_thread_id, g_main_thread_id,
                                              g_out_of_memory);
  const std::string report = ExceptionReportText(facts);
  AppendErrorText(u"\r\n\r\nINSTALLER CRASHED!\r\n" + FromUtf8(report));
  // Only an installation run that has settled its folder has an install log to write to.
  if (!Options().uninstall && !Records().install_folder.empty() && RunLog()) WriteInstallLog(false, ErrorText());
  if (Options().silent) return;
  const String endpoint = ReportEndpoint();
  ExceptionDialogAnswer answer = ShowExceptionDialog(report, ReportRecipient(), !endpoint.empty());
  if (answer.inform && !endpoint.empty()) PostReport(facts, report, answer);
}

DWORD WINAPI Reporter(void*) {
  WaitForSingleObject(g_start, INFINITE);
  ReportCrash();
  TerminateProcess(GetCurrentProcess(), ExitCodeAfterReport());
  return 0;
}

LONG WINAPI Filter(EXCEPTION_POINTERS* pointers) {
  if (InterlockedExchange(&g_handling, 1) != 0) {
    // A crash while the first one is handled, the report builder's own among them: no
    // second report.
    TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
  }
  g_pointers = pointers;
  g_crashed_thread_id = GetCurrentThreadId();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_crashed_thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  if (g_reporter && SetEvent(g_start)) {
    WaitForSingleObject(g_reporter, INFINITE);
  } else {
    ReportCrash();
  }
  // A stack overflow, like every other crash, ends the process here and now.
  TerminateProcess(GetCurrentProcess(), ExitCodeAfterReport());
  return EXCEPTION_EXECUTE_HANDLER;
}

// An allocation that fails marks the process and becomes the out-of-memory exception.
void OnAllocationFailure() {
  NoteOutOfMemory();
  RaiseException(kOutOfMemoryException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

}  // namespace

void NoteOutOfMemory() { g_out_of_memory = true; }

void InstallExceptionFilter() {
  g_main_thread_id = GetCurrentThreadId();
  g_start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_start)
    g_reporter = CreateThread(nullptr, 1024 * 1024, &Reporter, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  SetUnhandledExceptionFilter(&Filter);
  std::set_new_handler(&OnAllocationFailure);
}

void RaiseFatalErrorException(const String& message) {
  static String text;
  text = message;
  const ULONG_PTR parameters[1] = {reinterpret_cast<ULONG_PTR>(text.c_str())};
  RaiseException(kFatalErrorException, EXCEPTION_NONCONTINUABLE, 1, parameters);
  TerminateProcess(GetCurrentProcess(), 1);
  for (;;) {
  }
}

}  // namespace bv
