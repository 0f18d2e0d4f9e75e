/*
 * Turns the product's settings into concrete folders: the start-menu programs folder by
 * ShortcutMode, the base for shared files by SharedFolderBase and Bitness, and a list of special
 * folders that an installation may not be made into. Each call reads Settings() afresh.
 */
#include "install/places/product_folders.h"

#include "install/places/folders.h"
#include "install/run/settings.h"

namespace bv {

String ProgramsMenuFolder() { return Settings().shortcut_mode == 1 ? ProgramsAllFolder() : ProgramsFolder(); }

String SharedFolderBase() {
  switch (Settings().shared_folder_base) {
    case 1: return AppDataAllFolder();
    case 2: return CommonFilesFolder(kView32);
    // Any SharedFolderBase other than 1 or 2 lands here; Bitness 1 picks the 64-bit common files,
    // and any other value picks the 32-bit ones.
    default: return CommonFilesFolder(Settings().bitness == 1 ? kView64 : kView32);
  }
}

std::vector<String> SpecialFolderList() {
  const bool x64 = Settings().bitness == 1;
  // Program Files and Common Files are listed in both the 32-bit view and the product's own view,
  // so for a 32-bit product each appears twice.
  return {DesktopFolder(),       DesktopAllFolder(),     DocumentsFolder(),       DocumentsAllFolder(),
          StartMenuFolder(),     StartMenuAllFolder(),   ProgramsFolder(),        ProgramsAllFolder(),
          StartupFolder(),       StartupAllFolder(),     AppDataFolder(),         AppDataAllFolder(),
          FontsFolder(),         SystemFolder(),         System32BitFolder(),     WindowsFolder(),
          ProfileFolder(),       ProgramFilesFolder(kView32), ProgramFilesFolder(x64 ? kView64 : kView32),
          CommonFilesFolder(kView32), CommonFilesFolder(x64 ? kView64 : kView32), TemporaryFolder()};
}

}  // namespace bv
