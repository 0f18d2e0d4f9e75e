// The installation run's phases after the settings are read, and the named calls through
// which it reaches the subsystems that perform them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace bv {

// Steps 3 to 55 of the run; never returns.
[[noreturn]] void RunInstallationPhases();

// ---- Payload (container and archive).
uint64_t InstallerOwnSize();                    // for the disk-space need
std::vector<uint32_t> ArchiveEntrySizes();

// ---- Pages of the wizard; each returns false when the user cancels.
bool ShowLanguagePage();
bool ShowGreetingPage();
bool ShowPasswordPage();
bool ShowLicenceAndReadmePages();
bool ShowMustUninstallPage();
bool ShowFolderPage(String& folder);
bool FolderPageAvailable();
bool ShowStartMenuPage(String& start_menu_folder);
void OpenProgressWindow();
struct SummaryChoices {
  bool launch1 = false, launch2 = false, launch3 = false, view_log = false;
};
SummaryChoices ShowSummaryPage();
void PlayStartSound();

// ---- Folders.
String ProgramsMenuFolder();          // the programs folder of the start menu (all users or user)
String SharedFolderBase();            // the base folder SharedFolderBase selects
std::vector<String> SpecialFolderList();  // folders an installation may not be made into

// ---- Later phases.
void SendNotification(const String& url);
void SendFinishNotification();
void BringBackgroundWindowToFront();
bool BeginRestorePoint(String& reason);
bool CommitRestorePoint();
void RunBatch(const std::string& text, const char* title, bool flag);
void ApplyDeleteList();
void RegisterComponents();
void PrepareUninstallerEntries();
void CreateShortcuts();
void WriteRegistryEntries();
void RegisterFileAssociations();
void AddFirewallExceptions();
void SaveDisplayFiles();
void AddPathEntries();
void WriteUninstaller();
void RegisterUninstall();
void WriteRestartMarker();
void WriteUninstallDataFile();
void RefreshDesktop();
void RunLaunches(const SummaryChoices& choices);

}  // namespace bv

namespace bv {
// After-write treatment of single files (component registration).
void RegisterFont(const String& path);
void InstallPackageNow(const String& path, uint32_t ui_level, bool record_for_removal);
void RegisterApplet(const String& path);
}  // namespace bv
