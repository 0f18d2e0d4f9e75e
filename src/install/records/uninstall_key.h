// The product among the installed programs: the uninstaller program, its key below
// Software\Microsoft\Windows\CurrentVersion\Uninstall, the files the uninstaller shows,
// and the restart marker.
#pragma once

namespace bv {

// The uninstaller's command line and its icon file "uninstall.ico".
void PrepareUninstallerEntries();
// "Installer Background.bmp" and the readme and licence texts in the uninstall data folder.
void SaveDisplayFiles();
// The uninstaller program in the uninstall data folder.
void WriteUninstaller();
// The values of the product's Uninstall key.
void RegisterUninstall();
// "reboot.dat" in the installation folder when a file waits for the next restart.
void WriteRestartMarker();

}  // namespace bv
