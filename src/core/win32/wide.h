// Bridges between the engine's String and the wide-character Win32 API.
// On Windows wchar_t is 16-bit, so the code units are shared without copying.
#pragma once
#include <windows.h>

#include "core/string.h"

namespace bv {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide text is UTF-16");

inline const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* W(String& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline String S(const wchar_t* s) { return s ? String(reinterpret_cast<const char16_t*>(s)) : String(); }
inline String S(const wchar_t* s, size_t n) { return String(reinterpret_cast<const char16_t*>(s), n); }

// The system's text for a system error code, in the thread's language, without the
// trailing line break; "Unknown error" when the system has none.
String SystemErrorText(DWORD code);

// The full path of this process's executable.
String ModulePath();
// The process's executable module: the instance handle the entry received (SetInstance),
// else the module that started the process.
HINSTANCE Instance();
void SetInstance(HINSTANCE instance);
// The part of a path after its last backslash or slash.
String FileNameOf(StringView path);

}  // namespace bv
