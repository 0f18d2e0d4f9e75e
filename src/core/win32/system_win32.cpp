// Win32 helpers of the core library: system error texts, the module and its path.
#include "core/win32/wide.h"

namespace bv {
namespace {
// Set by SetInstance; null until then.
HINSTANCE g_instance = nullptr;
}  // namespace

HINSTANCE Instance() { return g_instance ? g_instance : GetModuleHandleW(nullptr); }
void SetInstance(HINSTANCE instance) { g_instance = instance; }

String SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which is freed with LocalFree once copied; language 0 lets
  // the system pick it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return u"Unknown error";
  String text = S(buffer, n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  return text;
}

String ModulePath() {
  String path(MAX_PATH, u'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats: 260 units become 520.
    DWORD n = GetModuleFileNameW(nullptr, W(path), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

String FileNameOf(StringView path) {
  // Either separator counts; a path with none is returned whole, and one ending in a separator
  // gives empty text.
  size_t cut = path.find_last_of(u"\\/");
  return String(cut == StringView::npos ? path : path.substr(cut + 1));
}

}  // namespace bv
