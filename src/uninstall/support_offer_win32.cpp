// The support-offer dialog of the uninstaller, from the engine's SUPPORTOFFER template: the
// offer's text (1009), "Get Support" (1001, the default button) and "Uninstall" (1003). The
// close box does nothing; Escape counts as "Uninstall".
#include <windows.h>
#include <shellapi.h>

#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "ui/wizard_dialog_win32.h"
#include "uninstall/support_offer.h"

namespace bv {
namespace {

constexpr int kTake = 1001;
constexpr int kDecline = 1003;
constexpr int kText = 1009;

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
  OfferState state{&text};
  // A missing template or a dialog that cannot be made is no offer taken: the
  // uninstallation goes on.
  INT_PTR answer = ShowDialog(u"SUPPORTOFFER", nullptr, &OfferProc, reinterpret_cast<LPARAM>(&state));
  if (answer != kTake) return false;
  ShellExecuteW(WizardOwner(), L"open", W(address), nullptr, nullptr, SW_SHOWNORMAL);
  return true;
}

}  // namespace bv
