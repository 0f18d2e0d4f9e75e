// COM servers, type libraries and driver packages, registered after the file phase and the
// shared-file counts, in that order. Each call into the component's own code or into the
// system's registration libraries runs under the crash guard.
#include <windows.h>
#include <oleauto.h>


#include "core/codepage.h"
#include "core/error_text.h"
#include "core/text_format.h"
#include "core/text_forms.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/batch/process.h"
#include "install/files/file_phase.h"
#include "install/places/folders.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/settings.h"
#include "install/system/components.h"
#include "install/system/guarded_call.h"

namespace bv {
namespace {

void ShowRegistering(const String& path) {
  String status = LocalizedString(77);
  ReplaceAll(status, u"<file>", path);
  if (!status.empty()) SetStatus(status);
}

// regsvr32 first; when it fails, the server's own DllRegisterServer in this process.
void RegisterComServer(const String& path) {
  LogStringWide(u"Registering COM File \"" + path + u"\"...");
  ShowRegistering(path);
  uint32_t exit_code = 0;
  bool registered = false;
  const bool returned = Guarded([&] {
    exit_code = RunProcess(u"regsvr32.exe /s \"" + path + u"\"", kProcessWait | kProcessHidden | kProcessPumpMessages,
                           SystemFolder());
    if (exit_code == 0) {
      registered = true;
      return;
    }
    if (HMODULE module = LoadLibraryW(W(path))) {
      using RegisterFn = HRESULT(STDAPICALLTYPE*)();
      auto entry = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
      if (entry) {
        entry();  // counts as registered whatever it answers
        registered = true;
      }
      FreeLibrary(module);
    }
  });
  if (!returned) {
    LogText8("CRASHED!\r\n");
    AppendErrorText(u"Crashed while registering COM file " + path + u"\r\n");
  } else if (registered) {
    LogText8("OK\r\n");
  } else {
    LogFormat8("FAILED, code %d\r\n", static_cast<int>(exit_code));
  }
}

// "Code" text of a failed call: result codes and customer codes read better in hexadecimal.
String ErrorCodeText(DWORD code) {
  return FromAscii(Format8(code & 0x80000000u ? "0x%08lX" : "%lu", static_cast<unsigned long>(code)));
}

void RegisterTypeLibrary(const String& path) {
  LogStringWide(u"Registering Type Library \"" + path + u"\"...");
  ShowRegistering(path);
  using LoadFn = HRESULT(WINAPI*)(LPCOLESTR, ITypeLib**);
  using RegisterFn = HRESULT(WINAPI*)(ITypeLib*, LPCOLESTR, LPCOLESTR);
  static const LoadFn load = SystemProc<LoadFn>(L"oleaut32.dll", "LoadTypeLib");
  static const RegisterFn reg = SystemProc<RegisterFn>(L"oleaut32.dll", "RegisterTypeLib");
  HRESULT result = E_NOTIMPL;
  const bool returned = Guarded([&] {
    if (!load || !reg) return;
    ITypeLib* library = nullptr;
    result = load(W(path), &library);
    if (SUCCEEDED(result)) {
      result = reg(library, W(path), nullptr);
      library->Release();
    }
  });
  if (!returned) {
    LogText8("CRASHED!\r\n");
    AppendErrorText(u"Crashed while registering TLB file " + path + u"\r\n");
  } else if (SUCCEEDED(result)) {
    LogText8("OK\r\n");
  } else {
    // The failing call's own result says more than the thread's last error would, and its
    // code goes with it: the system has no text for most type-library errors.
    LogText8("FAILED\r\n");
    LogStringWide(u"Code " + ErrorCodeText(static_cast<DWORD>(result)) + u": " +
                  SystemErrorText(static_cast<DWORD>(result)) + u"\r\n");
  }
}

void InstallDrivers(const std::vector<String>& infs) {
  constexpr DWORD kMediaPath = 1;  // SPOST_PATH: the INF names its own source files
  using CopyOemInfFn = BOOL(WINAPI*)(PCWSTR, PCWSTR, DWORD, DWORD, PWSTR, DWORD, PDWORD, PWSTR*);
  HMODULE setupapi = LoadSystemLibrary(L"setupapi.dll");
  if (!setupapi) {
    LogText8("Cannot install INF files...unable to open Setupapi.dll\r\n");
    return;
  }
  auto copy_oem_inf =
      reinterpret_cast<CopyOemInfFn>(reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupCopyOEMInfW")));
  if (!copy_oem_inf) {
    LogText8("Cannot install INF files...unable to link to SetupCopyOEMInf()\r\n");
    return;
  }
  LogText8("\r\n");
  for (const String& inf : infs) {
    ShowRegistering(inf);
    LogStringWide(u"Installing driver \"" + inf + u"\"...");
    wchar_t final_path[260] = {};
    BOOL ok = FALSE;
    DWORD error = 0;
    const bool returned = Guarded([&] {
      ok = copy_oem_inf(W(inf), nullptr, kMediaPath, 0, final_path, 260, nullptr, nullptr);
      error = ok ? 0 : GetLastError();
    });
    if (!returned) {
      LogText8("CRASHED!\r\n");
      continue;
    }
    if (!ok) {
      String message = SystemErrorText(error);
      constexpr DWORD kNoCatalog = 0xE000022F;  // ERROR_NO_CATALOG_FOR_OEM_INF
      if ((message.empty() || message == u"Unknown error") && error == kNoCatalog)
        message = u"The INF does not contain digital signature information.";
      LogStringWide(u"FAILED!  Code " + ErrorCodeText(error) + u": " + message + u"\r\n");
      continue;
    }
    const String final_inf = S(final_path);
    if (final_inf.empty()) {
      LogText8("OK, but resulting filepath is unknown\r\n");
      continue;
    }
    LogStringWide(u"OK\r\nFinal driver location: " + final_inf + u"\r\n");
    UninstallSections().inf_lines.push_back(InfLine(final_inf));
  }
}

}  // namespace

void RegisterComponents() {
  const FilePhaseOutput& files = FilePhaseResults();
  for (const std::string& server : files.com_servers) RegisterComServer(DecodePath(server));
  for (const std::string& library : files.type_libraries) RegisterTypeLibrary(DecodePath(library));
  if (!files.driver_infs.empty()) InstallDrivers(files.driver_infs);
}

}  // namespace bv
