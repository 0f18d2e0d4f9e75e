// Libraries of the system that are not always loaded, taken from the system folder by full
// path: an installer is often started from a downloads folder, where a planted DLL of the
// same name must never be picked up.
#pragma once
#include <windows.h>

namespace bv {

// Loads `name` (e.g. L"version.dll") from the system folder; null when it is not there.
HMODULE LoadSystemLibrary(const wchar_t* name);

// An entry point of a system library, or null. The cast goes through void*: the caller
// names the entry's real type.
template <typename T>
T SystemProc(const wchar_t* library, const char* name) {
  HMODULE module = LoadSystemLibrary(library);
  return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Restricts the process's library search to the system folder and the application's own
// folder's known-safe set, where the system offers it (Windows 7 with its update, and later).
void HardenLibrarySearch();

}  // namespace bv
