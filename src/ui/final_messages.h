// The messages and requests that end an installation run. The closing step of the install
// log calls them; the wizard's summary dialog and the message box replace the simple
// forms given here.
#pragma once
#include "core/string.h"

namespace bv {

// After a failed run: asks (yes/no) whether to view the log at `log_path`. True for yes.
bool AskToViewLogAfterFailure(const String& log_path);
// After a successful run: the plain information message.
void ShowSuccessMessage();
// Whether the summary dialog has something to offer (a program to launch, or a document
// to open after installation).
bool SummaryHasOffer();
// The summary dialog of a successful run.
void ShowSummaryDialog();
// The notification request for a failed installation.
void SendFailureNotification();

}  // namespace bv
