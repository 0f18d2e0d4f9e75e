// Test helper: shows the background window with a look given on the command line, and a
// message box in front of it, for screenshots and by hand.
//   show_look.exe [key=value ...]
// Keys: title, taskbar, font, size (scale), color, shadow, pos, top, bottom, bitmap (a .bmp
// file), bsize, mode, tpi, copyright, cpos, csize, box (message text; "-" for no box),
// exit (milliseconds after which the program ends by itself).
// The box answers end the program with the pressed id.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/background_window.h"
#include "ui/message_box.h"

namespace {

uint32_t Number(const bv::String& v) {
  std::string s = bv::ToUtf8(v);
  if (!s.empty() && s[0] == '#') {  // #RRGGBB
    uint32_t rgb = static_cast<uint32_t>(std::strtoul(s.c_str() + 1, nullptr, 16));
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
  }
  return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0));
}

std::vector<uint8_t> ReadAll(const bv::String& path) {
  std::vector<uint8_t> out;
  HANDLE h = CreateFileW(bv::W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) out.insert(out.end(), buffer, buffer + got);
  CloseHandle(h);
  return out;
}

void CALLBACK EndNow(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  bv::SetInstance(instance);
  bv::InstallSettings& s = bv::Settings();
  s.product_name = u"Acme Notes";
  s.taskbar_text = u"Acme Notes Setup";
  s.display_title = u"Acme Notes 2.1";
  s.title_size = 40.0 / 26;
  s.title_color = 0x00FFFFFF;
  s.title_shadow = 2;
  s.title_position = 1;
  s.title_font = u"DejaVu Sans";
  s.top_color = 0x00800000;
  s.bottom_color = 0;
  bv::String box = u"Acme Notes 2.1 will be installed on this computer.\r\n\r\nDo you want to continue?";
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) {
    bv::String a = bv::S(argv[i]);
    size_t eq = a.find(u'=');
    if (eq == bv::String::npos) continue;
    bv::String k = a.substr(0, eq), v = a.substr(eq + 1);
    if (k == u"title") s.display_title = v;
    else if (k == u"taskbar") s.taskbar_text = v;
    else if (k == u"font") s.title_font = v;
    else if (k == u"size") s.title_size = std::strtod(bv::ToUtf8(v).c_str(), nullptr);
    else if (k == u"color") s.title_color = Number(v);
    else if (k == u"shadow") s.title_shadow = static_cast<uint8_t>(Number(v));
    else if (k == u"pos") s.title_position = static_cast<uint8_t>(Number(v));
    else if (k == u"top") s.top_color = Number(v);
    else if (k == u"bottom") s.bottom_color = Number(v);
    else if (k == u"bitmap") s.background_bitmap = ReadAll(v);
    else if (k == u"bsize") s.bitmap_size = Number(v);
    else if (k == u"mode") s.stretch_mode = Number(v);
    else if (k == u"tpi") s.bitmap_tpi = Number(v);
    else if (k == u"copyright") s.copyright_text = v, s.copyright_font = u"DejaVu Sans", s.copyright_size = 1,
                                s.copyright_color = 0x00C0C0C0, s.copyright_pos = s.copyright_pos ? s.copyright_pos : 5;
    else if (k == u"cpos") s.copyright_pos = static_cast<uint8_t>(Number(v));
    else if (k == u"csize") s.copyright_size = std::strtod(bv::ToUtf8(v).c_str(), nullptr);
    else if (k == u"box") box = v;
    else if (k == u"exit") SetTimer(nullptr, 0, Number(v), &EndNow);
  }
  LocalFree(argv);
  s.mono_color = s.top_color == s.bottom_color;
  bv::CreateBackgroundWindow();
  bv::RefreshBackgroundWindow();
  if (box == u"-") {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }
  return bv::ShowMessage(box, u"Acme Notes Setup", MB_YESNO | MB_ICONQUESTION | bv::kBoxYesToAll);
}
