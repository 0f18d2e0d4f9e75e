// Fonts: the Fonts key names the file under the font's display name, and the font joins
// the system's font table at once. The font-change broadcast follows the file phase.
#include <windows.h>

#include "core/win32/wide.h"
#include "install/run/progress.h"
#include "install/run/settings.h"
#include "install/system/components.h"

namespace bv {

void RegisterFont(const String& path, const String& display_name) {
  const String file_name = FileNameOf(path);
  String status = LocalizedString(77);
  ReplaceAll(status, u"<file>", file_name);
  if (!status.empty()) SetStatus(status);

  // The old 4.x family keeps its fonts under the plain Windows key.
  const bool nt = (GetVersion() & 0x80000000u) == 0;
  const wchar_t* fonts_key = nt ? L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
                                : L"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, fonts_key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(key, W(display_name), 0, REG_SZ, reinterpret_cast<const BYTE*>(file_name.c_str()),
                   static_cast<DWORD>((file_name.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  AddFontResourceW(W(path));
}

}  // namespace bv
