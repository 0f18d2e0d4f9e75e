// The system restore point that brackets an installation run.
#pragma once
#include "core/string.h"

namespace bv {

// Begins the restore point; false with the reason in `reason` when none was made.
bool BeginRestorePoint(String& reason);
// Ends the restore point begun by BeginRestorePoint; false when that failed.
bool CommitRestorePoint();

}  // namespace bv
