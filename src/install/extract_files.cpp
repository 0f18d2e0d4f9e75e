/*
 * Holds the run's extraction lists and two formulas the extraction uses.
 */
#include "install/extract_files.h"

namespace bv {

ExtractedFiles& ExtractedFileLists() {
  static ExtractedFiles lists;
  return lists;
}

// For example, record 5 of 10 gives 28 + 31 = 59. Values run from 28 up to below 90, and the
// 64-bit product cannot overflow.
int FilePhaseProgress(size_t index, size_t count) {
  if (count == 0) return 28;
  return 28 + static_cast<int>((62 * static_cast<uint64_t>(index)) / count);
}

// A font "Arial" in arial.ttf gives "Arial" "arial.ttf" followed by a blank, so entries can be
// concatenated directly.
String FontListEntry(const String& font_name, const String& file_name) {
  return u"\"" + font_name + u"\" \"" + file_name + u"\" ";
}

}  // namespace bv
