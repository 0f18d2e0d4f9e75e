// The system restore point that brackets an installation run: begun before the first change
// to the system, committed at the end of the run, cancelled when the run is cancelled.
#pragma once
#include "core/string.h"

namespace bv {

// Begins the restore point described by the product's name and version; false with the
// reason in `reason` when none was made (nothing is then committed or cancelled).
bool BeginRestorePoint(String& reason);
// Ends the restore point begun by BeginRestorePoint; false when that failed.
bool CommitRestorePoint();
// Withdraws a begun restore point when the run is cancelled; nothing when none is open.
void CancelRestorePoint();

// The restore point's description: the product name, a space and the version when there is
// one, cut to 255 characters.
String RestorePointDescription(const String& product_name, const String& version);

}  // namespace bv
