// Stand-in for the background window until it exists: nothing is shown.
#include "ui/background_window.h"

namespace bv {

void CreateBackgroundWindow() {}
void BringBackgroundWindowToFront() {}

}  // namespace bv
