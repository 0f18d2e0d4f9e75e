// InstallSettings: the product's settings read from the installation data, and the
// localised-string lookup every user-visible text goes through.
#pragma once
#include <vector>

#include "core/string.h"

namespace bv {

struct InstallSettings {
  String product_name;
  String description;
  String windows_folder;  // what "<os>" stands for in localised strings
  std::vector<String> languages;
  // strings[n * languages.size() + language]
  std::vector<String> strings;
  size_t string_count = 0;
  size_t current_language = 0;
};

// The process-wide settings.
InstallSettings& Settings();

// String `number` of the current language with "<product>", "<description>" and "<os>"
// replaced; empty when the number or the language is out of range (or nothing is loaded).
String LocalizedString(int number);

}  // namespace bv
