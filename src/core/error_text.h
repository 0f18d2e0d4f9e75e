// The run's error text: one growing text per run to which failed actions append their
// paragraphs. An empty text means that everything went well; the install log repeats it
// under its failure summary and an uninstall run with a non-empty text keeps its records.
#pragma once
#include "core/string.h"

namespace bv {

// The process-wide error text.
String& ErrorText();
void AppendErrorText(StringView paragraph);

}  // namespace bv
