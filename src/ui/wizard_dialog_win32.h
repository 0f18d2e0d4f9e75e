// The machinery every wizard page shares: running a template as a modal page, the common
// set-up of a page (texts, buttons, decoration, colours, focus) and its colour handling.
#pragma once
#include <windows.h>

#include <vector>

#include "core/string.h"

namespace bv {

// Control ids of the templates.
enum WizardControl : int {
  kIdNext = 1001,
  kIdCancel = 1003,
  kIdText = 1005,
  kIdProgressBar = 1007,
  kIdMainText = 1009,
  kIdStatus = 1011,
  kIdBrowse = 1013,
  kIdEdit = 1015,
  kIdLanguageList = 1017,
  kIdPassword = 1019,
  kIdSidePicture = 1021,
  kIdLaunch2 = 1023,
  kIdLaunch1 = 1025,
  kIdViewLog = 1027,
  kIdLaunch3 = 1029,
  kIdHeaderBand = 1032,
  kIdHeaderTitle = 1034,
  kIdHeaderSubtitle = 1035,
  kIdSpaceNeeded = 1036,
  kIdSpaceFree = 1037,
  kIdPasswordLabel = 1039,
  kIdLink = 1040,
  kIdWhitePanel = 1042,
};

// Runs the template `name` modally over the background window with `proc`; returns the id
// that ended it, or -1 when the template is missing, the dialog cannot be created, or the
// call comes from another thread than the one that started the user interface.
INT_PTR ShowDialog(StringView name, HWND owner, DLGPROC proc, LPARAM param);
// A copy of the template `name` with the configured dialog font, ready for the *Indirect
// calls; false when it is missing.
bool LoadPageTemplate(StringView name, std::vector<BYTE>& out);
// Whether the calling thread is the user-interface thread.
bool OnUserInterfaceThread();
// The window that owns the pages: the background window when it is up, else none.
HWND WizardOwner();

// What a page shows; variant is the template variant (1 to 4) of the page.
struct PageSetup {
  int variant = 1;
  String title;        // window caption (variants 1, 2, 4) or header subtitle (variant 3)
  String header_title; // variant 3: header title; empty: the wizard caption
  String main_text;
  String next_label;   // empty: the template's label stays
  String cancel_label;
  int focus_id = kIdNext;
};

// The common set-up of a page on WM_INITDIALOG.
void SetUpPage(HWND dialog, const PageSetup& setup);
// Sets the texts of a page again (the language page after a change of language).
void SetPageTexts(HWND dialog, const PageSetup& setup);
// Widens buttons whose labels do not fit, keeping the right edges of a row.
void FitButtons(HWND dialog);
// The common messages of every page (colours, drawing of the pictures, the posted focus,
// the disabled Close); true when handled, with the result in `result`.
bool HandlePageMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR& result);
// Frees the page's resources (call on WM_DESTROY; HandlePageMessage does it).
void ReleasePage(HWND dialog);

// The text of a control.
String ControlText(HWND dialog, int id);

}  // namespace bv
