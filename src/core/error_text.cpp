/*
 * Holds a single function-local static text that AppendErrorText only ever extends.
 */
#include "core/error_text.h"

namespace bv {

String& ErrorText() {
  static String text;
  return text;
}

void AppendErrorText(StringView paragraph) { ErrorText().append(paragraph); }

}  // namespace bv
