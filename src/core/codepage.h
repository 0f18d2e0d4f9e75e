// Conversions between 16-bit text and 8-bit code pages.
// On Windows they use the system's tables; the portable build knows code page 1252
// (the Western code page) and UTF-8 (65001), which is what the builder and native tests need.
#pragma once
#include <string>

#include "core/string.h"

namespace bv {

constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePageWestern = 1252;

// The system's ANSI code page (1252 outside Windows).
unsigned AnsiCodePage();

// Converts to `code_page`; characters the code page cannot hold become '?'.
std::string ToCodePage(StringView text, unsigned code_page);
// Converts from `code_page`.
String FromCodePage(std::string_view bytes, unsigned code_page);

}  // namespace bv
