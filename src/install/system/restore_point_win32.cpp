// Stand-in until restore points are made: none is begun, so none is committed.
#include "install/system/restore_point.h"

namespace bv {

bool BeginRestorePoint(String& reason) {
  reason = u"System restore points are not supported by this engine build.";
  return false;
}

bool CommitRestorePoint() { return true; }

}  // namespace bv
