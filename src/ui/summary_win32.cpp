// The summary at the end of a successful installation: the closing text and up to four
// follow-up choices (two programs, a document, the install log).
#include <windows.h>

#include "core/win32/wide.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "ui/wizard_dialog_win32.h"
#include "ui/wizard_rules.h"

namespace bv {
namespace {

// Index of the summary's entry in Settings().dialog_styles.
constexpr int kSummaryStyle = 7;

// The choices stored by the last ShowSummaryDialog that ran the dialog; all false until then, and
// left as they were when only the plain message was shown.
SummaryChoices g_choices;

// One checkbox offer: the control id, whether it is shown, the localized string number of its
// label, and its initial tick.
struct Offer {
  int id;
  bool shown;
  int label;
  bool checked;
};

// Lives on ShowSummaryDialog's stack for the whole modal dialog; SummaryProc keeps its address in
// DWLP_USER.
struct SummaryPage {
  PageSetup setup;
  Offer offers[4];
  SummaryChoices choices;
};

bool Flag2(uint32_t bit) { return (Settings().product_flags2 & bit) != 0; }

// A hidden box counts as unticked whatever its check state, so an offer that is not shown never
// becomes a choice.
void StoreChoices(HWND dialog, SummaryPage& page) {
  auto checked = [&](int id) {
    HWND box = GetDlgItem(dialog, id);
    return box && IsWindowVisible(box) && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
  };
  page.choices.launch2 = checked(kIdLaunch2);
  page.choices.launch1 = checked(kIdLaunch1);
  page.choices.view_log = checked(kIdViewLog);
  page.choices.launch3 = checked(kIdLaunch3);
}

INT_PTR CALLBACK SummaryProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  // DWLP_USER is 0 before WM_INITDIALOG, so page is null until the case below stores it; only
  // WM_INITDIALOG and WM_COMMAND use it.
  auto* page = reinterpret_cast<SummaryPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      page = reinterpret_cast<SummaryPage*>(lparam);
      // The shown boxes take the places of the template's boxes from the top, in order.
      RECT first{};
      int step = 0;
      HWND box1 = GetDlgItem(dialog, kIdLaunch2), box2 = GetDlgItem(dialog, kIdLaunch1);
      if (box1 && box2) {
        RECT r2;
        GetWindowRect(box1, &first);
        GetWindowRect(box2, &r2);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&first), 2);
        step = r2.top - first.top;
      }
      // row counts only shown boxes, so hidden offers leave no gap and the shown ones keep the
      // order of page->offers.
      int row = 0;
      for (const Offer& offer : page->offers) {
        HWND box = GetDlgItem(dialog, offer.id);
        if (!box) continue;
        if (!offer.shown) {
          ShowWindow(box, SW_HIDE);
          EnableWindow(box, FALSE);
          continue;
        }
        SetWindowTextW(box, W(LocalizedString(offer.label)));
        SendMessageW(box, BM_SETCHECK, offer.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        SetWindowPos(box, nullptr, first.left, first.top + row * step, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ++row;
      }
      SetUpPage(dialog, page->setup);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Next, the Cancel button and Escape all end the dialog the same way: the ticks are stored
      // and kIdNext is returned, so cancelling here does not cancel the installation.
      if (id == kIdNext || id == IDCANCEL || id == kIdCancel) {
        StoreChoices(dialog, *page);
        EndDialog(dialog, kIdNext);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

// Only the three launch commands count; the log offer does not make this true.
bool SummaryHasOffer() {
  const InstallSettings& s = Settings();
  return !s.launch_command1.empty() || !s.launch_command2.empty() || !s.launch_command3.empty();
}

void ShowSummaryDialog() {
  const InstallSettings& s = Settings();
  // The progress window is closed first so it does not stay up behind the summary.
  CloseProgressWindow();
  SummaryPage page;
  // Initial ticks come from product_flags2 bits. The log offer is shown when bit 0x2000000 of the
  // upper 32 bits of product_flags is set, and it always starts unticked.
  page.offers[0] = {kIdLaunch2, !s.launch_command2.empty(), 83, Flag2(0x8)};
  page.offers[1] = {kIdLaunch1, !s.launch_command1.empty(), 84, Flag2(0x4)};
  page.offers[2] = {kIdLaunch3, !s.launch_command3.empty(), 87, Flag2(0x10)};
  page.offers[3] = {kIdViewLog, ((s.product_flags >> 32) & 0x2000000) != 0, 85, false};
  bool any = false;
  for (const Offer& offer : page.offers) any = any || offer.shown;
  // When nothing is shown, or flag 0x4000 is set, a plain message with the same two texts replaces
  // the dialog.
  if (!any || (s.product_flags & 0x4000)) {
    ShowMessage(LocalizedString(42), LocalizedString(43), MB_ICONINFORMATION | kBoxNarrow);
    return;
  }
  uint32_t style = s.dialog_styles[kSummaryStyle];
  PageSetup& setup = page.setup;
  setup.variant = TemplateVariant(style);
  setup.title = LocalizedString(43);
  setup.main_text = LocalizedString(42);
  setup.next_label = LocalizedString(95);
  // ShowDialog returns -1 off the UI thread or without a template, and the plain message is then
  // shown instead.
  if (ShowDialog(TemplateName(u"SUMMARYDLG", style), nullptr, SummaryProc, reinterpret_cast<LPARAM>(&page)) == -1) {
    ShowMessage(LocalizedString(42), LocalizedString(43), MB_ICONINFORMATION | kBoxNarrow);
    return;
  }
  g_choices = page.choices;
}

// Returns the choices stored by the last ShowSummaryDialog.
SummaryChoices ShowSummaryPage() { return g_choices; }

}  // namespace bv
