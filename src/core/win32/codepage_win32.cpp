// Win32 side of the code-page conversions: the system's own tables.
#include <windows.h>

#include "core/codepage.h"

namespace bv {

// The system's current ANSI code page, which DecodePath uses for text without the '|' marker.
unsigned AnsiCodePage() { return GetACP(); }

// Two calls: the first, with no buffer, returns the needed byte count, and the second converts. If
// the system cannot convert, each code unit becomes '?'. Empty text returns before any call.
std::string ToCodePage(StringView text, unsigned code_page) {
  if (text.empty()) return {};
  const wchar_t* src = reinterpret_cast<const wchar_t*>(text.data());
  int n = WideCharToMultiByte(code_page, 0, src, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string(text.size(), '?');
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, src, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Same two-call pattern; when conversion fails the bytes are widened one to one, as FromAscii
// does.
String FromCodePage(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return FromAscii(bytes);
  String out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

}  // namespace bv
