// The installation data in the executable's `.setup` section.
#pragma once

namespace bv {

// Finds the `.setup` section of this executable and reads its header. Without one the
// run ends with the no-installation-data message.
void OpenPayload();

}  // namespace bv
