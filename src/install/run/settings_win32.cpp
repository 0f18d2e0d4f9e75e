// The system facts the settings step needs on Windows, and its named calls into modules
// that arrive later.
#include <windows.h>

#include "install/places/folders.h"
#include "install/places/variables.h"
#include "install/run/settings.h"
#include "install/run/settings_system.h"

namespace bv {

String ProgramFilesFolderForBitness(uint8_t bitness) { return ProgramFilesFolder(bitness == 1 ? kView64 : kView32); }

namespace {

String ExpandRunVariables(const String& text) {
  String expanded = text;
  ExpandVariables(expanded);
  return expanded;
}

}  // namespace

InstallPathContext SystemInstallPathContext(uint8_t bitness) {
  InstallPathContext context;
  context.windows_folder = WindowsFolder();
  context.program_files = ProgramFilesFolderForBitness(bitness);
  context.expand = &ExpandRunVariables;
  return context;
}

void DefineVersionVariable(const String& display_version) {
  // %Version% is read from the settings whenever a text is expanded; nothing is kept apart.
  (void)display_version;
}

}  // namespace bv
