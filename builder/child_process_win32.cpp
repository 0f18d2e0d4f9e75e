// The builder's child processes on Windows.
#include <windows.h>

#include "builder/child_process.h"
#include "core/win32/wide.h"

namespace bv {
namespace {

// One argument quoted as the C runtime's command-line parser splits it again.
std::string QuoteArgument(const std::string& arg) {
  // An argument without spaces, tabs or quotes passes as it is; an empty one is quoted so that it
  // still counts as an argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote, where they are doubled and one more escapes
    // the quote: a\"b becomes "a\\\"b".
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& input) {
  ChildResult result;
  if (argv.empty()) return result;
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + QuoteArgument(a);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return result;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
    CloseHandle(in_read);
    CloseHandle(in_write);
    return result;
  }
  // The parent's ends are not inherited; a child holding its own copy of in_write would never see
  // end of file on its input.
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_read;
  si.hStdOutput = out_write;
  si.hStdError = out_write;
  PROCESS_INFORMATION pi = {};
  String command = FromUtf8(line);
  BOOL created = CreateProcessW(nullptr, W(command), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &si, &pi);
  // The error is taken right after CreateProcessW, before the CloseHandle calls can change it.
  DWORD error = GetLastError();
  // The child has its copies now; while the parent keeps out_write open, the read loop below could
  // not end.
  CloseHandle(in_read);
  CloseHandle(out_write);
  if (!created) {
    CloseHandle(in_write);
    CloseHandle(out_read);
    result.not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    result.start_error = "system error " + std::to_string(error);
    return result;
  }
  result.started = true;
  // The input (a pass phrase at most) fits in the pipe's buffer: write it all, then read.
  DWORD written = 0;
  if (!input.empty()) WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(in_write);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(out_read, buffer, sizeof buffer, &got, nullptr) && got > 0) result.output.append(buffer, got);
  CloseHandle(out_read);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

}  // namespace bv
