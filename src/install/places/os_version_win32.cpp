// Fills the version record from the running system.
#include <windows.h>

#include "core/win32/wide.h"
#include "install/places/os_version.h"

namespace bv {
namespace {

// GetProcAddress typed as the entry's own signature (through void*, which the compiler
// accepts as a deliberate change of function type).
template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
using WineGetVersionFn = const char*(CDECL*)();

OsVersionInfo ReadOsVersion() {
  OsVersionInfo os;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // RtlGetVersion is not subject to the compatibility shims that make GetVersionEx lie
  // to programs without a manifest naming newer systems.
  auto rtl_get_version = Entry<RtlGetVersionFn>(ntdll, "RtlGetVersion");
  bool have = rtl_get_version && rtl_get_version(&v) == 0;
  if (!have) {
    v = OSVERSIONINFOEXW{};
    v.dwOSVersionInfoSize = sizeof v;
    have = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
    if (!have) {
      // Systems before NT 4 SP6 know only the short record.
      v = OSVERSIONINFOEXW{};
      v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
      have = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0;
    }
  }
  if (have) {
    os.platform_id = v.dwPlatformId;
    os.major = v.dwMajorVersion;
    os.minor = v.dwMinorVersion;
    os.build = v.dwBuildNumber;
    os.service_pack = S(v.szCSDVersion);
    os.suite_mask = v.wSuiteMask;
    os.product_type = v.wProductType;
  }
  if (os.platform_id == VER_PLATFORM_WIN32_NT && os.major == 5) {
    os.media_center = GetSystemMetrics(SM_MEDIACENTER) != 0;
    os.starter = GetSystemMetrics(SM_STARTER) != 0;
    os.tablet_pc = GetSystemMetrics(SM_TABLETPC) != 0;
  }
  if (os.major >= 6 && kernel32) {
    auto get_product_info = Entry<GetProductInfoFn>(kernel32, "GetProductInfo");
    DWORD code = 0;
    if (get_product_info && get_product_info(os.major, os.minor, v.wServicePackMajor, v.wServicePackMinor, &code))
      os.product_info = code;
  }
  if (os.major >= 5 && kernel32) {
    auto native_info = Entry<GetNativeSystemInfoFn>(kernel32, "GetNativeSystemInfo");
    if (native_info) {
      SYSTEM_INFO si{};
      native_info(&si);
      os.is_64bit = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                    si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    }
  }
  if (ntdll) {
    auto wine_get_version = Entry<WineGetVersionFn>(ntdll, "wine_get_version");
    if (wine_get_version) {
      const char* text = wine_get_version();
      if (text) os.wine_version = text;
    }
  }
  return os;
}

}  // namespace

const OsVersionInfo& CurrentOsVersion() {
  static const OsVersionInfo os = ReadOsVersion();
  return os;
}

}  // namespace bv
