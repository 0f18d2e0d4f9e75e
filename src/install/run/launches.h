// The launches at the very end of an installation run: the /r command and what the user
// ticked on the summary page.
#pragma once
#include "ui/wizard.h"

namespace bv {

void RunLaunches(const SummaryChoices& choices);

}  // namespace bv
