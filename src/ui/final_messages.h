// The messages that end an installation run, shown by the install log's closing step.
#pragma once
#include "core/string.h"

namespace bv {

// After a failed run: asks (yes/no) whether to view the log at `log_path`. True for yes.
bool AskToViewLogAfterFailure(const String& log_path);
// After a successful run: the plain information message.
void ShowSuccessMessage();

}  // namespace bv
