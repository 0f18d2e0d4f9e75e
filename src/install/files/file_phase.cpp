// The system-independent parts of the file phase.
#include "install/files/file_phase.h"

namespace bv {

FilePhaseOutput& FilePhaseResults() {
  // One instance serves the whole run, built on first call; every record's installation adds to
  // it, and the later phases read it.
  static FilePhaseOutput output;
  return output;
}

int FilePhaseProgress(size_t index, size_t count) {
  if (count == 0) return 28;
  // The 64-bit product cannot overflow for a large index: index 3 of 4 gives 28 + 186 / 4 = 74.
  return 28 + static_cast<int>((62 * static_cast<uint64_t>(index)) / count);
}

String FontListEntry(const String& font_name, const String& file_name) {
  return u"\"" + font_name + u"\" \"" + file_name + u"\" ";
}

FileDate RecordDate(const ArchiveRecord& r) {
  FileDate d;
  d.year = static_cast<int32_t>(r.date[0]);
  d.month = static_cast<int32_t>(r.date[1]);
  d.day = static_cast<int32_t>(r.date[2]);
  d.hour = static_cast<int32_t>(r.date[3]);
  d.minute = static_cast<int32_t>(r.date[4]);
  d.second = static_cast<int32_t>(r.date[5]);
  return d;
}

}  // namespace bv
