// The facts of a crash: the exception record, the registers, the system, the loaded modules
// (the tool-help snapshot, else the process-status functions) and the call stack (the
// debugging library). Every library beyond kernel32 is loaded by name from the system folder
// and every entry looked up by name: a system without one still gets the rest of the report.
#include "crash/exception_facts_win32.h"

#include <dbghelp.h>
#include <psapi.h>
#include <tlhelp32.h>

#include "core/string.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "crash/crash_config.h"
#include "install/places/variables.h"

namespace bv {
namespace {

std::string Utf8(const wchar_t* text) { return ToUtf8(S(text)); }

// Joins the two 32-bit halves into one count of 100-nanosecond units, the unit DurationText
// expects.
uint64_t Units(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

std::string RegistryText(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t value[512] = {};
  // Passes one character less than the zeroed buffer, so the last wchar_t always stays a
  // terminator. A missing key, a value that is too long or a non-string type returns an empty
  // string.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return Utf8(value);
}

std::string InternetExplorerVersion() {
  const wchar_t* key = L"Software\\Microsoft\\Internet Explorer";
  std::string v = RegistryText(HKEY_LOCAL_MACHINE, key, L"svcVersion");
  // svcVersion is tried first and Version only when it is empty; if both are missing, the result
  // is empty.
  return v.empty() ? RegistryText(HKEY_LOCAL_MACHINE, key, L"Version") : v;
}

// The newest office suite whose installation root is registered: its version, and the
// folder it is installed in as the detail.
void OfficeVersion(std::string& version, std::string& detail) {
  // Newest first, so the first version with a registered path wins. If none is found, both outputs
  // are left untouched.
  for (const wchar_t* v : {L"16.0", L"15.0", L"14.0", L"12.0", L"11.0", L"10.0", L"9.0"}) {
    std::wstring key = std::wstring(L"Software\\Microsoft\\Office\\") + v + L"\\Common\\InstallRoot";
    std::string path = RegistryText(HKEY_LOCAL_MACHINE, key.c_str(), L"Path");
    if (!path.empty()) {
      version = Utf8(v);
      detail = path;
      return;
    }
  }
}

using SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
using ModuleWalkFn = BOOL(WINAPI*)(HANDLE, MODULEENTRY32W*);
using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
using ModuleInformationFn = BOOL(WINAPI*)(HANDLE, HMODULE, MODULEINFO*, DWORD);

// Appends to `modules`. The tool-help functions are looked up in kernel32 by name. The
// process-status functions are used only when tool help is missing, the snapshot fails, or it
// lists no module.
void ListModules(std::vector<ReportModule>& modules) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto snapshot = reinterpret_cast<SnapshotFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
  auto first = reinterpret_cast<ModuleWalkFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "Module32FirstW")));
  auto next = reinterpret_cast<ModuleWalkFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "Module32NextW")));
  if (snapshot && first && next) {
    HANDLE snap = snapshot(TH32CS_SNAPMODULE, 0);
    if (snap != INVALID_HANDLE_VALUE) {
      MODULEENTRY32W entry = {};
      entry.dwSize = sizeof entry;
      for (BOOL ok = first(snap, &entry); ok; ok = next(snap, &entry)) {
        // Base addresses are cut to 32 bits, like every address in the report.
        modules.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr)), entry.modBaseSize,
                           Utf8(entry.szExePath)});
        // The walk functions need dwSize set to the structure size, so it is set again before
        // every call.
        entry.dwSize = sizeof entry;
      }
      CloseHandle(snap);
      if (!modules.empty()) return;
    }
  }
  auto enum_modules = SystemProc<EnumModulesFn>(L"psapi.dll", "EnumProcessModules");
  auto file_name = SystemProc<ModuleFileNameFn>(L"psapi.dll", "GetModuleFileNameExW");
  auto information = SystemProc<ModuleInformationFn>(L"psapi.dll", "GetModuleInformation");
  if (!enum_modules || !file_name || !information) return;
  // At most 512 handles are read. `needed` can report more, so the loop is capped at 512 as well.
  HMODULE handles[512];
  DWORD needed = 0;
  if (!enum_modules(GetCurrentProcess(), handles, sizeof handles, &needed)) return;
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    MODULEINFO info = {};
    wchar_t path[MAX_PATH] = {};
    // A module whose information cannot be read is skipped. A failed name lookup does not skip the
    // module.
    if (!information(GetCurrentProcess(), handles[i], &info, sizeof info)) continue;
    file_name(GetCurrentProcess(), handles[i], path, MAX_PATH);
    modules.push_back({static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.lpBaseOfDll)), info.SizeOfImage, Utf8(path)});
  }
}

// Linear search. Writing `address - m.base < m.size` instead of `address < m.base + m.size` avoids
// wrapping past the top of the 32-bit range. A module of size 0 never matches.
const ReportModule* ModuleAt(const std::vector<ReportModule>& modules, uint32_t address) {
  for (const ReportModule& m : modules)
    if (address >= m.base && address - m.base < m.size) return &m;
  return nullptr;
}

// Cuts after the last backslash or slash; a path with neither is returned whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The debugging library's stack walk, all of it looked up by name.
using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
using SymInitializeFn = BOOL(WINAPI*)(HANDLE, const char*, BOOL);
using SymCleanupFn = BOOL(WINAPI*)(HANDLE);
using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, DWORD64*, SYMBOL_INFO*);
using StackWalk64Fn = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, STACKFRAME64*, void*, PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                                    PTRANSLATE_ADDRESS_ROUTINE64);

// Appends up to 100 frames to `frames`. If dbghelp or any one of its seven entries is missing,
// nothing is added.
void WalkStack(const CONTEXT& crash_context, HANDLE thread, const std::vector<ReportModule>& modules,
               std::vector<ReportFrame>& frames) {
  HMODULE dbghelp = LoadSystemLibrary(L"dbghelp.dll");
  if (!dbghelp) return;
  auto get = [dbghelp](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dbghelp, name)); };
  auto set_options = reinterpret_cast<SymSetOptionsFn>(get("SymSetOptions"));
  auto initialize = reinterpret_cast<SymInitializeFn>(get("SymInitialize"));
  auto walk = reinterpret_cast<StackWalk64Fn>(get("StackWalk64"));
  auto table_access = reinterpret_cast<PFUNCTION_TABLE_ACCESS_ROUTINE64>(get("SymFunctionTableAccess64"));
  auto module_base = reinterpret_cast<PGET_MODULE_BASE_ROUTINE64>(get("SymGetModuleBase64"));
  auto from_address = reinterpret_cast<SymFromAddrFn>(get("SymFromAddr"));
  auto cleanup = reinterpret_cast<SymCleanupFn>(get("SymCleanup"));
  if (!set_options || !initialize || !walk || !table_access || !module_base || !from_address || !cleanup) return;

  HANDLE process = GetCurrentProcess();
  // Undecorated symbol names, with each module's symbols loaded only when first needed.
  set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  // TRUE asks the library to load symbols for every module already in the process.
  if (!initialize(process, nullptr, TRUE)) return;
  CONTEXT context = crash_context;  // the walk changes it
  STACKFRAME64 frame = {};
  // Seeds the walk from the crash registers in flat 32-bit addressing, matching the i386 machine
  // type passed to the walk.
  frame.AddrPC = {context.Eip, 0, AddrModeFlat};
  frame.AddrFrame = {context.Ebp, 0, AddrModeFlat};
  frame.AddrStack = {context.Esp, 0, AddrModeFlat};
  // SYMBOL_INFO ends in its name, so 256 extra bytes give MaxNameLen 255 room for a name and its
  // terminator.
  alignas(8) char symbol_space[sizeof(SYMBOL_INFO) + 256];
  for (int depth = 0; depth < 100; ++depth) {
    // Null read-memory and address-translation routines make the walk use the library's own.
    if (!walk(IMAGE_FILE_MACHINE_I386, process, thread, &frame, &context, nullptr, table_access, module_base, nullptr))
      break;
    // A zero program counter or frame address marks the end of the chain.
    if (frame.AddrPC.Offset == 0 || frame.AddrFrame.Offset == 0) break;
    const uint32_t pc = static_cast<uint32_t>(frame.AddrPC.Offset);
    std::string where;
    // `where` is built from the module's file name, then "!", the symbol and the displacement in
    // eight hex digits, for example "app.exe!Run+0x00000010". Either part can be missing, and so
    // can both.
    if (const ReportModule* m = ModuleAt(modules, pc)) where = BaseName(m->path);
    SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(symbol_space);
    // Zeroed for each frame so an earlier symbol's name cannot show through.
    ZeroMemory(symbol_space, sizeof symbol_space);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (from_address(process, frame.AddrPC.Offset, &displacement, symbol))
      where += "!" + std::string(symbol->Name) + "+0x" + Hex8(static_cast<uint32_t>(displacement));
    frames.push_back({static_cast<uint32_t>(frame.AddrFrame.Offset), pc, where});
  }
  // Reached on every path once SymInitialize has succeeded.
  cleanup(process);
}

}  // namespace

// Fills the facts in order: exception record, module, product, times, system, registers, then
// modules and stack. The stack comes last because its frames are named by the module list.
ExceptionFacts GatherExceptionFacts(const EXCEPTION_POINTERS* pointers, HANDLE thread, DWORD thread_id,
                                    DWORD main_thread_id, bool out_of_memory) {
  CrashPoint(CrashPlace::kReportBuilder);
  ExceptionFacts f;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const CONTEXT& context = *pointers->ContextRecord;
  f.code = record.ExceptionCode;
  f.address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
  // The engine's fatal error carries a pointer to its UTF-16 text as the first parameter. With no
  // parameter or a null pointer, fatal_text stays empty.
  if (f.code == kFatalErrorException) {
    f.fatal = true;
    if (record.NumberParameters >= 1 && record.ExceptionInformation[0])
      f.fatal_text = ToUtf8(reinterpret_cast<const char16_t*>(record.ExceptionInformation[0]));
  }
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = {};
  // UNCHANGED_REFCOUNT takes no reference, so nothing has to be released. An address outside every
  // module leaves `module` empty.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(record.ExceptionAddress), &module) &&
      GetModuleFileNameW(module, path, MAX_PATH))
    f.module = Utf8(path);
  // For an access violation, parameter 0 is the kind of access and parameter 1 the address. Any
  // kind other than 1 is shown as a read.
  if (f.code == kAccessViolation && record.NumberParameters >= 2) {
    f.access_violation = true;
    f.write = record.ExceptionInformation[0] == 1;
    f.accessed = static_cast<uint32_t>(record.ExceptionInformation[1]);
  }
  f.product[0] = "Brevandor Setup";
  f.product[1] = "45.0";
  f.product[2] = BuildLabel();
  f.thread_id = thread_id;
  f.main_thread_id = main_thread_id;

  FILETIME created, exited, kernel, user, now;
  // Process time is the span from creation to now, while kernel and user times are totals. For
  // example, 10,000,000 units become "0:00:01.000". If the call fails, all three stay empty.
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    GetSystemTimeAsFileTime(&now);
    f.process_time = DurationText(Units(now) - Units(created));
    f.kernel_time = DurationText(Units(kernel));
    f.user_time = DurationText(Units(user));
  }
  f.os = ToUtf8(SystemDescription());
  f.ie = InternetExplorerVersion();
  OfficeVersion(f.office, f.office_detail);
  wchar_t language[128] = {};
  // The language's English name; if the call fails, it stays empty.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, language, 128)) f.language = Utf8(language);
  f.locale = GetUserDefaultLCID();
  f.codepage = GetACP();
  f.out_of_memory = out_of_memory;
  f.command_line = Utf8(GetCommandLineW());

  ReportRegisters& r = f.registers;
  r.flags = context.EFlags;
  r.eax = context.Eax;
  r.ebx = context.Ebx;
  r.ecx = context.Ecx;
  r.edx = context.Edx;
  r.edi = context.Edi;
  r.esi = context.Esi;
  r.eip = context.Eip;
  r.ebp = context.Ebp;
  r.esp = context.Esp;
  r.cs = context.SegCs;
  r.ds = context.SegDs;
  r.es = context.SegEs;
  r.fs = context.SegFs;
  r.gs = context.SegGs;
  r.ss = context.SegSs;

  // Must run before WalkStack, which looks each frame's address up in these modules.
  ListModules(f.modules);
  WalkStack(context, thread, f.modules, f.frames);
  return f;
}

}  // namespace bv
