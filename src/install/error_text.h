// The run's error text: one growing text to which failed actions append their paragraphs.
// Shown at the end of the run and repeated in the install log; a non-empty error text makes
// an uninstall run fail. Written by the main thread only.
#pragma once
#include "core/string.h"

namespace bv {

const String& ErrorText();
void AppendErrorText(StringView paragraph);

}  // namespace bv
