// The HTTP client over WinInet, with a worker thread per request so that the caller's wait
// is bounded whatever WinInet does (name lookups, for one, ignore WinInet's time-outs).
#include <windows.h>
#include <wininet.h>

#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "net/http_client.h"
#include "net/notification_address.h"

namespace bv {
namespace {

using InternetOpenWFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
using InternetSetOptionWFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using InternetCrackUrlWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPURL_COMPONENTSW);
using InternetConnectWFn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, INTERNET_PORT, LPCWSTR, LPCWSTR, DWORD, DWORD,
                                              DWORD_PTR);
using HttpOpenRequestWFn = HINTERNET(WINAPI*)(HINTERNET, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, DWORD,
                                              DWORD_PTR);
using HttpSendRequestWFn = BOOL(WINAPI*)(HINTERNET, LPCWSTR, DWORD, LPVOID, DWORD);
using InternetReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using InternetCloseHandleFn = BOOL(WINAPI*)(HINTERNET);

// The WinInet entry points used here, resolved by name at run time; LoadWinInet hands out this
// table only when every pointer is set.
struct WinInet {
  InternetOpenWFn open = nullptr;
  InternetSetOptionWFn set_option = nullptr;
  InternetCrackUrlWFn crack_url = nullptr;
  InternetConnectWFn connect = nullptr;
  HttpOpenRequestWFn open_request = nullptr;
  HttpSendRequestWFn send_request = nullptr;
  InternetReadFileFn read_file = nullptr;
  InternetCloseHandleFn close = nullptr;
};

// WinInet is loaded on first need from the system folder.
const WinInet* LoadWinInet() {
  // Loading is tried once per process: a missing library or any missing export makes this and
  // every later call return null, so a request then fails without touching the network.
  static WinInet api;
  static bool tried = false;
  if (!tried) {
    tried = true;
    HMODULE m = LoadSystemLibrary(L"wininet.dll");
    if (!m) return nullptr;
    auto get = [m](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); };
    api.open = reinterpret_cast<InternetOpenWFn>(get("InternetOpenW"));
    api.set_option = reinterpret_cast<InternetSetOptionWFn>(get("InternetSetOptionW"));
    api.crack_url = reinterpret_cast<InternetCrackUrlWFn>(get("InternetCrackUrlW"));
    api.connect = reinterpret_cast<InternetConnectWFn>(get("InternetConnectW"));
    api.open_request = reinterpret_cast<HttpOpenRequestWFn>(get("HttpOpenRequestW"));
    api.send_request = reinterpret_cast<HttpSendRequestWFn>(get("HttpSendRequestW"));
    api.read_file = reinterpret_cast<InternetReadFileFn>(get("InternetReadFile"));
    api.close = reinterpret_cast<InternetCloseHandleFn>(get("InternetCloseHandle"));
  }
  if (!api.open || !api.set_option || !api.crack_url || !api.connect || !api.open_request || !api.send_request ||
      !api.read_file || !api.close)
    return nullptr;
  return &api;
}

// One request, shared by the caller and the worker; whichever lets go last frees it.
struct Job {
  const WinInet* api;
  HttpRequest request;
  uint32_t limit_ms;
  void* volatile session = nullptr;  // the open WinInet session; closed by whoever takes it
  // Set to 1 by the worker once the send succeeds; the caller reads it only after the worker has
  // ended or after running the job inline.
  volatile LONG answered = 0;
  // One reference for the caller and one for the worker; each calls Release once and the later one
  // deletes the job, so a worker still running after a time-out keeps valid memory.
  volatile LONG references = 2;
};

void Release(Job* job) {
  if (InterlockedDecrement(&job->references) == 0) delete job;
}

// Closes the session unless the other side did: closing it makes every WinInet call under
// it return, which is how the caller abandons a request.
void CloseSession(Job* job) {
  // The atomic swap gives the handle to exactly one side: whichever of the worker or the timed-out
  // caller gets a non-null value closes it, and the other gets null and does nothing.
  if (void* session = InterlockedExchangePointer(const_cast<void**>(&job->session), nullptr))
    job->api->close(static_cast<HINTERNET>(session));
}

// Runs the whole exchange on the calling thread: cracks the address, opens a session, connects,
// sends, drains the answer, then closes request and connection but leaves the session to
// CloseSession; any failure just returns, leaving answered at 0.
void Perform(Job* job) {
  const WinInet& api = *job->api;
  String url = job->request.url;
  // Fixed buffers for the cracked parts; the lengths given below are their capacities in
  // characters.
  wchar_t host[256] = {}, path[2048] = {}, extra[2048] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 2048;
  if (!api.crack_url(W(url), 0, 0, &parts)) return;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return;
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  HINTERNET session =
      api.open(reinterpret_cast<const wchar_t*>(kUserAgent), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return;
  // Published only once it exists, so that a caller timing out from here on can close it and end
  // the calls below.
  InterlockedExchangePointer(const_cast<void**>(&job->session), session);
  HINTERNET connection = nullptr, request = nullptr;
  // Each WinInet time-out is set to the whole limit; these bound single phases, while the caller's
  // own wait bounds the total.
  DWORD limit = job->limit_ms;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    api.set_option(session, option, &limit, sizeof limit);
  connection = api.connect(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (connection) {
    String object = S(path) + S(extra);
    // When cracking gives neither path nor query, the request asks for "/".
    if (object.empty()) object = u"/";
    // INTERNET_FLAG_SECURE is added only for https, so TLS follows the cracked scheme.
    const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH |
                        INTERNET_FLAG_NO_AUTO_REDIRECT | (secure ? INTERNET_FLAG_SECURE : 0);
    request = api.open_request(connection, job->request.post ? L"POST" : L"GET", W(object), nullptr, nullptr, nullptr,
                               flags, 0);
  }
  if (request) {
    String headers;
    // Only a post carries a Content-Type header; a GET sends no extra headers and no body.
    if (job->request.post) headers = u"Content-Type: " + FromAscii(job->request.content_type) + u"\r\n";
    void* body = job->request.post ? const_cast<char*>(job->request.body.data()) : nullptr;
    DWORD body_size = job->request.post ? static_cast<DWORD>(job->request.body.size()) : 0;
    if (api.send_request(request, headers.empty() ? nullptr : W(headers), static_cast<DWORD>(headers.size()), body,
                         body_size)) {
      // Set before the answer is read; the caller still counts it only when the worker ends within
      // the limit.
      InterlockedExchange(&job->answered, 1);
      // The answer is not used; it is read so that the server sees a complete exchange.
      char buffer[1024];
      DWORD got = 0;
      // At most 64 reads of 1 KiB, so up to 64 KiB of answer is drained; a failed read or one that
      // returns 0 bytes ends the loop early.
      for (int i = 0; i < 64 && api.read_file(request, buffer, sizeof buffer, &got) && got > 0; ++i) {
      }
    }
    api.close(request);
  }
  if (connection) api.close(connection);
}

// Thread body: after Perform the worker closes the session unless the caller already did, then
// drops its reference.
DWORD WINAPI Worker(void* parameter) {
  Job* job = static_cast<Job*>(parameter);
  Perform(job);
  CloseSession(job);
  Release(job);
  return 0;
}

// Waits for `thread` up to `limit_ms`, dispatching the messages of this thread's windows.
bool WaitPumping(HANDLE thread, uint32_t limit_ms) {
  // The deadline uses the 64-bit tick count, so it does not wrap; a limit of 5000 gives an end
  // 5000 ms from now.
  const ULONGLONG end = GetTickCount64() + limit_ms;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    // Wakes on the thread's end (WAIT_OBJECT_0) or on new input for this thread (WAIT_OBJECT_0 +
    // 1), waiting no longer than what is left of the limit.
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    // A time-out or a failed wait ends the wait; a last zero-time check still reports a worker
    // that ended at that moment.
    if (r != WAIT_OBJECT_0 + 1) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    MSG msg;
    // All queued messages are dispatched before waiting again, so none is left waiting for the
    // next wake.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace

// Copies the request into a new Job and runs it on a worker with a 256 KiB stack reservation; if
// no thread can be created, the request runs inline, bounded only by WinInet's own time-outs.
bool SendHttpRequest(const HttpRequest& request, uint32_t limit_ms) {
  if (!IsHttpAddress(request.url)) return false;
  const WinInet* api = LoadWinInet();
  if (!api) return false;

  Job* job = new Job{api, request, limit_ms};
  HANDLE thread = CreateThread(nullptr, 256 * 1024, &Worker, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    Perform(job);
    CloseSession(job);
    const bool answered = job->answered;
    // No other side holds the job here, so it is deleted directly instead of released.
    delete job;
    return answered;
  }
  // True only when the worker ended within the limit; an answer that arrives later counts as a
  // failure.
  const bool finished = WaitPumping(thread, limit_ms);
  if (!finished) CloseSession(job);  // the worker then ends on its own
  const bool answered = finished && job->answered;
  // The handle is closed without waiting; a worker still running lives on through its own
  // reference to the job.
  CloseHandle(thread);
  Release(job);
  return answered;
}

}  // namespace bv
