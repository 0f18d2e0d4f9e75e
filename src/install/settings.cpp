/*
 * Provides the process-wide settings object and the localised-string lookup, which indexes strings
 * number-major by language and replaces three placeholders in turn.
 */
#include "install/settings.h"

namespace bv {

InstallSettings& Settings() {
  static InstallSettings settings;
  return settings;
}

String LocalizedString(int number) {
  const InstallSettings& s = Settings();
  if (number < 0 || static_cast<size_t>(number) >= s.string_count || s.current_language >= s.languages.size())
    return {};
  // With 2 languages, string 4 in language 1 is strings[4*2+1] = strings[9].
  size_t index = static_cast<size_t>(number) * s.languages.size() + s.current_language;
  if (index >= s.strings.size()) return {};
  String text = s.strings[index];
  ReplaceAll(text, u"<product>", s.product_name);
  ReplaceAll(text, u"<description>", s.description);
  ReplaceAll(text, u"<os>", s.windows_folder);
  return text;
}

}  // namespace bv
