// The English string table that every installer carries unless its project replaces
// strings: our own wording for every localised string number the engine uses.
#pragma once
#include <cstddef>
#include <vector>

#include "core/string.h"

namespace bv {

struct BuiltinString {
  int number;
  const char* text;     // UTF-8; "<product>", "<description>", "<os>" are replaced at run time;
                        // %s / %d are filled by the caller named in `purpose`
  const char* purpose;  // where the engine shows it
};

extern const BuiltinString kEnglishStrings[];
extern const size_t kEnglishStringCount;

// Numbers 0 .. highest used, each the English text (empty for numbers the engine does not use).
std::vector<String> EnglishStringTable();

}  // namespace bv
