// The exception dialog over its template.
#include <windows.h>

#include "core/win32/wide.h"
#include "crash/exception_dialog.h"

namespace bv {
namespace {

// Control identifiers of the dialog template loaded in ShowExceptionDialog; each must match the
// template's own ids, and kInformUs or kClose is also the value the dialog ends with.
enum : int {
  kMessage = 1601,
  kEmailLabel = 1602,
  kEmail = 1603,
  kCommentsLabel = 1604,
  kComments = 1605,
  kReport = 1607,
  kInformUs = 1608,
  kClose = 1609,
};

// Shared between ShowExceptionDialog and DialogProc for the length of the modal loop: it lives on
// ShowExceptionDialog's stack, and DialogProc reaches it through DWLP_USER. `report` is borrowed,
// and `answer` is filled only by the Inform Us button.
struct DialogState {
  const std::string* report;
  String recipient;
  bool can_inform;
  ExceptionDialogAnswer answer;
};

// Asks for the length first and makes a buffer one character longer so the terminator fits. It
// then trims to the count actually copied, so a failed read gives an empty string.
std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  int length = GetWindowTextLengthW(control);
  String text(static_cast<size_t>(length) + 1, u'\0');
  length = GetWindowTextW(control, W(text), length + 1);
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return ToUtf8(text);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Holds the pointer only after WM_INITDIALOG has stored lparam in DWLP_USER below.
  DialogState* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetDlgItemTextW(dialog, kMessage, W(ExceptionDialogText(state->recipient, state->can_inform)));
      SetDlgItemTextW(dialog, kReport, W(FromUtf8(*state->report)));
      // Caps the typed e-mail address at 254 characters.
      SendDlgItemMessageW(dialog, kEmail, EM_LIMITTEXT, 254, 0);
      // Without a report endpoint there is nowhere to send the report: the e-mail, comment and
      // Inform Us controls are hidden, and Close becomes the default button.
      if (!state->can_inform) {
        for (int id : {kEmailLabel, kEmail, kCommentsLabel, kComments, kInformUs})
          ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
        SendMessageW(dialog, DM_SETDEFID, kClose, 0);
        SetFocus(GetDlgItem(dialog, kClose));
      } else {
        SetFocus(GetDlgItem(dialog, kEmail));
      }
      SetForegroundWindow(dialog);
      // Returning FALSE keeps the system from moving the focus away from the control chosen above.
      return FALSE;  // focus set here
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      // The can_inform check makes an Inform Us command do nothing when informing is off. Only
      // this path sets `inform` and copies the typed texts.
      if (id == kInformUs && state->can_inform) {
        state->answer.inform = true;
        state->answer.email = ControlText(dialog, kEmail);
        state->answer.comments = ControlText(dialog, kComments);
        EndDialog(dialog, kInformUs);
        return TRUE;
      }
      // Escape or the window's close box (IDCANCEL) ends the dialog like Close, leaving the answer
      // as it started.
      if (id == kClose || id == IDCANCEL) {
        EndDialog(dialog, kClose);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

}  // namespace

String ExceptionDialogText(const String& recipient, bool can_inform) {
  String text =
      u"We apologize for the inconvenience, but the program has performed an illegal operation and must close.";
  if (can_inform)
    text += u"  Please report this problem to " + recipient + u" by clicking the \"Inform Us\" button below.";
  return text;
}

ExceptionDialogAnswer ShowExceptionDialog(const std::string& report, const String& recipient, bool can_inform) {
  // The answer starts value-initialized, so closing the dialog, or a dialog that fails to open,
  // returns it unchanged.
  DialogState state{&report, recipient, can_inform, {}};
  DialogBoxParamW(GetModuleHandleW(nullptr), L"ExceptionDlg", nullptr, &DialogProc, reinterpret_cast<LPARAM>(&state));
  return state.answer;
}

}  // namespace bv
