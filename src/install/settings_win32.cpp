// The system facts the settings step needs on Windows, and its named calls into modules
// that arrive later.
#include <windows.h>
#include <shlobj.h>

#include "core/win32/wide.h"
#include "install/settings.h"
#include "install/settings_system.h"

namespace bv {

String ProgramFilesFolderForBitness(uint8_t bitness) {
  wchar_t buffer[MAX_PATH + 1] = {};
  if (bitness == 1) {
    // A 32-bit process sees the x86 folder through the shell; the 64-bit one is only
    // named by the environment.
    DWORD n = GetEnvironmentVariableW(L"ProgramW6432", buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return S(buffer);
  }
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer))) return S(buffer);
  return u"C:\\Program Files";
}

String WindowsFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return u"C:\\Windows";
  return S(buffer);
}

namespace {

// Variable expansion belongs to the variables module; until it is part of the engine the
// proposed folder keeps its variables as written.
String ExpandVariablesUntilAvailable(const String& text) { return text; }

}  // namespace

InstallPathContext SystemInstallPathContext(uint8_t bitness) {
  InstallPathContext context;
  context.windows_folder = WindowsFolder();
  context.program_files = ProgramFilesFolderForBitness(bitness);
  context.expand = &ExpandVariablesUntilAvailable;
  return context;
}

void DefineVersionVariable(const String& display_version) {
  // The variables module turns the version text into %Version%.
  (void)display_version;
}

void SendStartNotification(const String& url) {
  // The network client sends notification requests; nothing is sent before it exists.
  (void)url;
}

}  // namespace bv
