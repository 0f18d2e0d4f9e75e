// Message boxes of the engine.
#include <windows.h>

#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/message_box.h"

namespace bv {
namespace {
UINT IconFlags(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return MB_ICONINFORMATION;
    case MessageIcon::kWarning: return MB_ICONWARNING;
    case MessageIcon::kError: return MB_ICONERROR;
    case MessageIcon::kQuestion: return MB_ICONQUESTION;
    default: return 0;
  }
}
}  // namespace

String ErrorCaption() {
  String caption = LocalizedString(21);
  return caption.empty() ? String(u"Error") : caption;
}

void ShowMessage(const String& text, const String& caption, MessageIcon icon) {
  if (Options().silent) return;
  MessageBoxW(nullptr, W(text), W(caption), MB_OK | IconFlags(icon) | MB_SETFOREGROUND | MB_TASKMODAL);
}

int ShowMessage(const String& text, const String& caption, uint32_t flags, void* owner) {
  if (Options().silent) return IDOK;
  // The system's box has no "Yes to all" / "No to all": those answers never come from it.
  UINT system_flags = flags & 0x0000FFFF;
  return MessageBoxW(static_cast<HWND>(owner), W(text), W(caption), system_flags | MB_SETFOREGROUND);
}

void ShowFatalMessage(const String& text) { ShowMessage(text, ErrorCaption(), MessageIcon::kError); }

bool AskYesNo(const String& text, const String& caption, bool default_yes) {
  if (Options().silent) return default_yes;
  return MessageBoxW(nullptr, W(text), W(caption), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TASKMODAL |
                                                       (default_yes ? 0 : MB_DEFBUTTON2)) == IDYES;
}

bool AskOkCancel(const String& text, const String& caption, bool default_ok) {
  if (Options().silent) return default_ok;
  return MessageBoxW(nullptr, W(text), W(caption), MB_OKCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TASKMODAL |
                                                       (default_ok ? 0 : MB_DEFBUTTON2)) == IDOK;
}

}  // namespace bv
