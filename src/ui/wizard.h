// The wizard: the pages an interactive installation shows before it changes the system,
// the progress window that stays up during the phases, and the summary at the end.
// The run calls each page at its step; a page that the run or the data leaves out is not
// called at all.
#pragma once
#include <string_view>

#include "core/string.h"

namespace bv {

// Each page returns false when the user cancels; the run then cancels the installation.
bool ShowLanguagePage();
bool ShowGreetingPage();
bool ShowPasswordPage();
bool ShowLicenceAndReadmePages();
bool ShowMustUninstallPage();
// Shows `folder` and leaves the user's choice in it.
bool ShowFolderPage(String& folder);
// Whether a folder page can be shown again after a chosen folder failed its checks; when
// it cannot, the run ends instead of asking again.
bool FolderPageAvailable();
// Shows `start_menu_folder` and leaves the user's choice in it.
bool ShowStartMenuPage(String& start_menu_folder);

// The progress window: opened once the pages are done; it connects itself as the sink of
// the run's status and progress. The uninstallation's form has its own caption and a
// disabled Cancel.
void OpenProgressWindow();
void OpenUninstallProgressWindow();
// The status line: a 16-bit text, or an 8-bit one in code page 1252 (UTF-8 when it starts
// with "|", which is dropped).
void SetProgressStatusText(const String& text);
void SetProgressStatusText8(std::string_view text);
void SetProgressPosition(int percent);
// The window (an HWND), or null when it is not open.
void* ProgressWindowHandle();
void CloseProgressWindow();

// The common cancel path of the installation (and of the uninstallation): abort
// notification, the cancel message unless automatic, and the end of the process.
[[noreturn]] void CancelInstallation();

// What the user ticked on the summary page.
struct SummaryChoices {
  bool launch1 = false, launch2 = false, launch3 = false, view_log = false;
};
SummaryChoices ShowSummaryPage();

// The summary dialog that the install log's closing step shows after a successful run:
// whether it has something to offer (a program to launch, or a document to open), and
// showing it.
bool SummaryHasOffer();
void ShowSummaryDialog();

}  // namespace bv
