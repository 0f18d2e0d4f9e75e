// Stand-in until the launches exist: nothing is started.
#include "install/run/launches.h"

namespace bv {

void RunLaunches(const SummaryChoices&) {}

}  // namespace bv
