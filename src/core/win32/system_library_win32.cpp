/*
 * Loads system libraries by their full path in the system folder, and narrows the process's
 * library search.
 */
#include "core/win32/system_library.h"

namespace bv {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  size_t name_length = lstrlenW(name);
  // Rejects the path unless the folder, separator, name and terminator fit in MAX_PATH; a failed
  // or too-long folder query also ends here.
  if (n == 0 || n + 1 + name_length >= MAX_PATH) return nullptr;
  path[n] = L'\\';
  lstrcpyW(path + n + 1, name);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void HardenLibrarySearch() {
  using SetDefaultDllDirectories_t = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time because systems without the update lack this entry point; with it, only
  // the system folder is searched by default.
  auto set_default = kernel ? reinterpret_cast<SetDefaultDllDirectories_t>(
                                  reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                            : nullptr;
  if (set_default) set_default(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  // The current folder is never searched.
  SetDllDirectoryW(L"");
}

}  // namespace bv
