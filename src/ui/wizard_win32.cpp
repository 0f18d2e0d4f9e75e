// Stand-in for the wizard until its dialogs exist: every page goes on with the proposals,
// as an automatic run would, no progress window opens, and the summary is the plain
// success message.
#include "ui/final_messages.h"
#include "ui/wizard.h"

namespace bv {

bool ShowLanguagePage() { return true; }
bool ShowGreetingPage() { return true; }
bool ShowPasswordPage() { return true; }
bool ShowLicenceAndReadmePages() { return true; }
bool ShowMustUninstallPage() { return true; }
bool ShowFolderPage(String&) { return true; }
bool FolderPageAvailable() { return false; }
bool ShowStartMenuPage(String&) { return true; }
void OpenProgressWindow() {}
SummaryChoices ShowSummaryPage() { return {}; }

bool SummaryHasOffer() { return false; }
void ShowSummaryDialog() { ShowSuccessMessage(); }

}  // namespace bv
