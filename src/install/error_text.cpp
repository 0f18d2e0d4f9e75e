/*
 * Keeps the run's error text in one function-local static that is only ever appended to.
 */
#include "install/error_text.h"

namespace bv {
namespace {
String& Text() {
  static String text;
  return text;
}
}  // namespace

const String& ErrorText() { return Text(); }
// Paragraphs are joined with no separator, so each one brings its own line breaks.
void AppendErrorText(StringView paragraph) { Text().append(paragraph); }

}  // namespace bv
