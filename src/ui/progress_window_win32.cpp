// The progress window: a modeless page that stays up while the installation (or the
// uninstallation) changes the system, fed by the run's status and progress.
#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "core/codepage.h"
#include "core/win32/wide.h"
#include "install/run/progress.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "ui/wizard_dialog_win32.h"
#include "ui/wizard_rules.h"

namespace bv {
namespace {

// Index of this window's entry in Settings().dialog_styles; that entry picks both the template
// name and the page variant.
constexpr int kProgressStyle = 6;

// State of the single progress window. window is non-null exactly while the window is open, and
// every public call below returns early when it is null. main_font is owned here and deleted on
// close.
struct ProgressState {
  HWND window = nullptr;
  bool uninstall = false;
  HFONT main_font = nullptr;
  // When set, the status area of the dialog is invalidated and repainted before each new text.
  // Variant 4 and the panel colour both paint that static themselves through HandlePageMessage, so
  // the new text lands on a freshly erased background.
  bool repaint_status = false;
};
ProgressState g_progress;

// Drains the thread's queue without blocking. The run keeps this thread busy between status calls,
// so this is what lets the window paint and answer input. Messages for the dialog go through
// IsDialogMessageW so Tab, Enter and Escape work in the modeless window.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (g_progress.window && IsDialogMessageW(g_progress.window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The sinks handed to SetProgressSink; they route the run's status text and percentage into this
// window.
void StatusSink(const String& text) { SetProgressStatusText(text); }
void PercentSink(int percent) { SetProgressPosition(percent); }

// Page-wide messages (posted focus, the blocked close, colours, and cleanup on WM_DESTROY) go to
// HandlePageMessage first; only what it leaves is handled here.
INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR result = 0;
  if (HandlePageMessage(dialog, message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_INITDIALOG: {
      auto* setup = reinterpret_cast<PageSetup*>(lparam);
      SetUpPage(dialog, *setup);
      // The 0..100 range matches the percent that SetProgressPosition forwards.
      SendDlgItemMessageW(dialog, kIdProgressBar, PBM_SETRANGE32, 0, 100);
      return TRUE;
    }
    case WM_COMMAND: {
      int id = LOWORD(wparam);
      // Escape arrives as IDCANCEL through IsDialogMessageW. Checking the button's enabled state
      // makes Escape obey the same rule as a click, so a window opened with Cancel disabled cannot
      // be cancelled either way.
      if (id == kIdCancel || id == IDCANCEL) {
        HWND cancel = GetDlgItem(dialog, kIdCancel);
        if (!cancel || !IsWindowEnabled(cancel)) return TRUE;
        // CancelInstallation does not return; answering No leaves the run going.
        if (AskYesNo(LocalizedString(28), LocalizedString(20), false)) CancelInstallation();
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Moves the window by ProgressPlacement within the work area, keeping its size.
void Place(HWND window, uint32_t placement) {
  // The low two bits pick the horizontal place (1 left, 2 right, 3 centred) and bits 0x08/0x10
  // pick the vertical one (top, bottom, both set centred); 0 in a field keeps that coordinate.
  // Example: a work area 1920 wide, a window 400 wide and placement 3 give x = (1920 - 400) / 2 =
  // 760.
  RECT area{}, r{};
  // If the work area cannot be read, the window stays where the template put it.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return;
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = r.left, y = r.top;
  switch (placement & 0x3) {
    case 1: x = area.left; break;
    case 2: x = area.right - w; break;
    case 3: x = area.left + (area.right - area.left - w) / 2; break;
    default: break;
  }
  switch (placement & 0x18) {
    case 0x08: y = area.top; break;
    case 0x10: y = area.bottom - h; break;
    case 0x18: y = area.top + (area.bottom - area.top - h) / 2; break;
    default: break;
  }
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Open(bool uninstall) {
  // The window opens at most once, never in silent mode, and only on the UI thread, because the
  // window and Pump belong to that thread's queue.
  if (g_progress.window || Options().silent || !OnUserInterfaceThread()) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  uint32_t style = Settings().dialog_styles[kProgressStyle];
  std::vector<BYTE> tmpl;
  // Without a template no window opens, and the later status and position calls simply do nothing.
  if (!LoadPageTemplate(TemplateName(u"PROGRESSDLG", style), tmpl)) return;
  PageSetup setup;
  setup.variant = TemplateVariant(style);
  setup.title = LocalizedString(uninstall ? 55 : 54);
  setup.main_text = LocalizedString(39);
  setup.cancel_label = LocalizedString(49);
  setup.focus_id = kIdCancel;
  // &setup reaches WM_INITDIALOG, which runs inside this call, so the local outlives every use of
  // the pointer.
  HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(tmpl.data()),
                                           WizardOwner(), ProgressProc, reinterpret_cast<LPARAM>(&setup));
  if (!window) return;
  g_progress.window = window;
  g_progress.uninstall = uninstall;
  // The window caption is the installation's (or the uninstallation's) caption.
  SetWindowTextW(window, W(LocalizedString(uninstall ? 55 : 65)));
  // The main text a tenth larger than the dialog font.
  LOGFONTW lf{};
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (font && GetObjectW(font, sizeof lf, &lf)) {
    // Example: lfHeight -13 becomes -143 / 10 = -14, since integer division truncates toward zero.
    lf.lfHeight = lf.lfHeight * 11 / 10;
    g_progress.main_font = CreateFontIndirectW(&lf);
    SendDlgItemMessageW(window, kIdMainText, WM_SETFONT, reinterpret_cast<WPARAM>(g_progress.main_font), TRUE);
  }
  // ProgressProc checks this enabled state before offering to cancel.
  if (uninstall || (Settings().product_flags & 0x200000)) EnableWindow(GetDlgItem(window, kIdCancel), FALSE);
  // The second half is the same test as PanelColourUsed.
  g_progress.repaint_status = setup.variant == 4 || ((Settings().product_flags & 0x10) && Settings().panel_color <= 0xFFFFFF);
  Place(window, Settings().progress_placement);
  ShowWindow(window, Options().minimised ? SW_SHOWMINNOACTIVE : SW_SHOW);
  UpdateWindow(window);
  // The sink is connected only once the window exists. The current status and position are then
  // replayed, so a window opened mid-run shows what was reached so far.
  SetMessageOwner(window);
  SetProgressSink({StatusSink, PercentSink});
  if (!CurrentStatus().empty()) SetProgressStatusText(CurrentStatus());
  SetProgressPosition(CurrentProgress());
  Pump();
}

}  // namespace

void OpenProgressWindow() { Open(false); }
void OpenUninstallProgressWindow() { Open(true); }

void SetProgressStatusText(const String& text) {
  HWND window = g_progress.window;
  if (!window) return;
  HWND status = GetDlgItem(window, kIdStatus);
  if (g_progress.repaint_status && status) {
    RECT r;
    GetWindowRect(status, &r);
    // Passing the RECT as two POINTs converts both corners from screen to dialog client
    // coordinates for InvalidateRect.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(window, &r, TRUE);
    UpdateWindow(window);
  }
  SetWindowTextW(status, W(text));
  Pump();
}

// Example: "|abc" is decoded as UTF-8 "abc"; "abc" and the empty string are decoded as code page
// 1252.
void SetProgressStatusText8(std::string_view text) {
  if (!text.empty() && text[0] == '|')
    SetProgressStatusText(FromUtf8(text.substr(1)));
  else
    SetProgressStatusText(FromCodePage(text, 1252));
}

void SetProgressPosition(int percent) {
  if (!g_progress.window) return;
  // The position is posted, and the Pump right after delivers it together with any pending paint.
  PostMessageW(GetDlgItem(g_progress.window, kIdProgressBar), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  Pump();
}

void* ProgressWindowHandle() { return g_progress.window; }

// The sink is disconnected first so no status reaches a destroyed window. DestroyWindow sends
// WM_DESTROY, which frees the page state through ReleasePage. The font is deleted only after the
// window that used it is gone.
void CloseProgressWindow() {
  if (!g_progress.window) return;
  SetProgressSink({});
  SetMessageOwner(nullptr);
  DestroyWindow(g_progress.window);
  g_progress.window = nullptr;
  if (g_progress.main_font) DeleteObject(g_progress.main_font);
  g_progress.main_font = nullptr;
}

}  // namespace bv
