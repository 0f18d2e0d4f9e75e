// The support-offer dialog of the uninstaller, built in memory: the offer's text (1009),
// "Get Support" (1001, the default button) and "Uninstall" (1003). The close box does
// nothing; Escape counts as "Uninstall".
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/background_window.h"
#include "uninstall/support_offer.h"

namespace bv {
namespace {

constexpr int kTake = 1001;
constexpr int kDecline = 1003;
constexpr int kText = 1009;

// A dialog template (the plain form) written word by word.
class Template {
 public:
  void Dialog(DWORD style, short cx, short cy, const wchar_t* font, WORD points, WORD items) {
    DWORD header[2] = {style, 0};
    Raw(header, sizeof header);
    Word(items);
    Word(0), Word(0), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(0), Word(0), Word(0);  // no menu, the default class, no caption (set at run time)
    Word(points);
    Text(font);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const wchar_t* text) {
    Align();
    DWORD header[2] = {style | WS_CHILD | WS_VISIBLE, 0};
    Raw(header, sizeof header);
    Word(static_cast<WORD>(x)), Word(static_cast<WORD>(y)), Word(static_cast<WORD>(cx)), Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF), Word(atom);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Word(WORD w) { words_.push_back(w); }
  void Raw(const void* p, size_t bytes) {
    const WORD* w = static_cast<const WORD*>(p);
    words_.insert(words_.end(), w, w + bytes / 2);
  }
  void Text(const wchar_t* s) {
    while (*s) Word(static_cast<WORD>(*s++));
    Word(0);
  }
  void Align() {
    if (words_.size() % 2) Word(0);  // items start on a DWORD boundary
  }
  std::vector<WORD> words_;
};

struct OfferState {
  const String* text;
};

INT_PTR CALLBACK OfferProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      const OfferState* state = reinterpret_cast<const OfferState*>(lp);
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      String caption = LocalizedString(55);
      SetWindowTextW(dialog, W(caption.empty() ? String(u"Uninstall") : caption));
      SetDlgItemTextW(dialog, kText, W(*state->text));
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, kTake));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kTake: EndDialog(dialog, kTake); return TRUE;
        case kDecline:
        case IDCANCEL: EndDialog(dialog, kDecline); return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) return TRUE;  // the close box does nothing
      break;
  }
  return FALSE;
}

}  // namespace

bool OfferSupport(const String& text) {
  const String address = SupportOfferAddress(text);
  if (address.empty()) return false;
  Template t;
  t.Dialog(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 280, 120, L"MS Shell Dlg", 8, 3);
  t.Item(SS_LEFT | SS_NOPREFIX, 10, 10, 260, 80, kText, 0x0082, L"");
  t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 98, 60, 14, kTake, 0x0080, L"Get Support");
  t.Item(BS_PUSHBUTTON | WS_TABSTOP, 214, 98, 56, 14, kDecline, 0x0080, L"Uninstall");
  OfferState state{&text};
  HWND owner = static_cast<HWND>(BackgroundWindowHandle());
  INT_PTR answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, &OfferProc,
                                           reinterpret_cast<LPARAM>(&state));
  if (answer != kTake) return false;
  ShellExecuteW(owner, L"open", W(address), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace bv
