// The display name of a font file, as the Fonts key of the registry lists it: the full name
// from the font's "name" table followed by " (TrueType)" or " (OpenType)"; the names of
// the fonts of a collection are joined by " & ". The builder fills a font's info with it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/string.h"

namespace bv {

// Empty when `data` is not a TrueType or OpenType font (or collection) with a full name.
String FontDisplayName(const uint8_t* data, size_t size);

}  // namespace bv
