// The file phase's plain stand-in: every record of the archive written to its resolved
// destination, with its date and attributes, and sorted by kind into the lists that the
// registration phases will consume. No replacement rules, no log, no uninstall records:
// the file phase proper replaces ExtractAllFiles as a whole.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "core/string.h"
#include "payload/archive_record.h"

namespace bv {

struct ExtractedFiles {
  String product_fonts;                          // "ProductFonts" for the uninstaller
  std::map<uint32_t, std::vector<String>> by_kind;  // destination paths, by record kind
  std::vector<String> failed;                    // destinations that could not be written
};

// The lists of the run (main thread only).
ExtractedFiles& ExtractedFileLists();

// Progress position for record `index` of `count`: 28 + 62 * index / count percent.
int FilePhaseProgress(size_t index, size_t count);

// The ProductFonts entry of a font: "name" "file" (each in double quotes, each followed by
// a blank).
String FontListEntry(const String& font_name, const String& file_name);

// Opens the archive and writes every record (Windows).
void ExtractAllFiles();

}  // namespace bv
