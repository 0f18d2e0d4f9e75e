// Special folders: one resolver per folder kind, each trying its chain of sources in a fixed
// order (shell, registry, environment, then a path built from another folder or a literal)
// so that every kind yields a usable path even on old or damaged systems.
//
// Every resolver returns an absolute path, or an empty text when no source yields one
// (possible only where the chain ends in a system call that gave nothing). Paths carry no
// trailing backslash unless a shell source delivered one or the path is a drive root.
// Nothing is cached except the temporary folder (see FolderSources::TemporaryFolder).
#pragma once
#include "core/path.h"
#include "core/string.h"
#include "install/places/folder_sources.h"

namespace bv {

// Which program-files view to resolve: 2 and 4 ask for the 64-bit view, anything else (callers
// pass 1 or 3) for the 32-bit one. On a 32-bit system every request yields the 32-bit view.
using FolderView = int;
constexpr FolderView kView32 = 1;
constexpr FolderView kView64 = 2;


String AppDataAllFolder(FolderSources& src = SystemSources());
String AppDataFolder(FolderSources& src = SystemSources());
String DesktopAllFolder(FolderSources& src = SystemSources());
String DesktopFolder(FolderSources& src = SystemSources());
String DocumentsAllFolder(FolderSources& src = SystemSources());
String DocumentsFolder(FolderSources& src = SystemSources());
String FavoritesAllFolder(FolderSources& src = SystemSources());
String FavoritesFolder(FolderSources& src = SystemSources());
String FontsFolder(FolderSources& src = SystemSources());
String StartMenuAllFolder(FolderSources& src = SystemSources());
String StartMenuFolder(FolderSources& src = SystemSources());
String ProgramsAllFolder(FolderSources& src = SystemSources());  // start menu "Programs"
String ProgramsFolder(FolderSources& src = SystemSources());
String StartupAllFolder(FolderSources& src = SystemSources());
String StartupFolder(FolderSources& src = SystemSources());
String ProgramFilesFolder(FolderView view, FolderSources& src = SystemSources());
String CommonFilesFolder(FolderView view, FolderSources& src = SystemSources());
String DeviceFolder(FolderSources& src = SystemSources());  // driver information files
String MediaFolder(FolderSources& src = SystemSources());
String InetpubFolder(FolderSources& src = SystemSources());  // the web-server root's parent
String SystemFolder(FolderSources& src = SystemSources());
String System32BitFolder(FolderSources& src = SystemSources());
String ProfileFolder(FolderSources& src = SystemSources());
String WindowsFolder(FolderSources& src = SystemSources());
// The boot drive's letter in upper case ("C" when the system does not say).
char16_t BootDriveLetter(FolderSources& src = SystemSources());
// Kept for the process after the first call.
String TemporaryFolder(FolderSources& src = SystemSources());

// The temporary-folder chain itself, uncached: GetTempPathW when that folder exists, else
// the Windows folder's "temp" when it exists, else "c:\temp", which is created.
String ResolveTemporaryFolder(FolderSources& src);

}  // namespace bv
