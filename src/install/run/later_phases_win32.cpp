// Phases of the installation run whose subsystems are not part of this engine build yet.
// Each says so in one line of the run log (the pages and windows say nothing: their
// absence changes nothing in the run's outcome), so an install log shows what was left out.
#include <windows.h>
#include <mmsystem.h>

#include "core/win32/system_library.h"
#include "install/files/file_phase.h"
#include "install/places/folders.h"
#include "install/records/install_log.h"
#include "install/run/install_run.h"
#include "install/run/settings.h"
#include "payload/container.h"

namespace bv {
namespace {
void NotPerformed(const char* phase) { LogUtf8(std::string(phase) + ": not performed by this engine build\r\n"); }
}  // namespace

uint64_t InstallerOwnSize() { return CurrentPayload().installer_size; }

std::vector<uint32_t> ArchiveEntrySizes() {
  std::vector<uint32_t> sizes;
  for (int32_t size : CurrentPayload().header.entry_sizes) sizes.push_back(size > 0 ? static_cast<uint32_t>(size) : 0);
  return sizes;
}

// Pages of the wizard: until the dialogs exist, a run that is not automatic goes on with
// the proposals, as an automatic run would.
bool ShowLanguagePage() { return true; }
bool ShowGreetingPage() { return true; }
bool ShowPasswordPage() { return true; }
bool ShowLicenceAndReadmePages() { return true; }
bool ShowMustUninstallPage() { return true; }
bool ShowFolderPage(String&) { return true; }
bool FolderPageAvailable() { return false; }
bool ShowStartMenuPage(String&) { return true; }
void OpenProgressWindow() {}
SummaryChoices ShowSummaryPage() { return {}; }
void BringBackgroundWindowToFront() {}
void RefreshDesktop() {}

void PlayStartSound() {
  const Bytes& sound = Settings().start_sound;
  if (sound.empty()) return;
  // The settings live for the whole process, so the memory stays valid while it plays.
  using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
  static const PlaySoundFn play = SystemProc<PlaySoundFn>(L"winmm.dll", "PlaySoundW");
  if (play) play(reinterpret_cast<LPCWSTR>(sound.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

String ProgramsMenuFolder() { return Settings().shortcut_mode == 1 ? ProgramsAllFolder() : ProgramsFolder(); }

// The shared folder's base by SharedFolderBase: 1 the common application data, 2 the
// 32-bit common files, anything else the common files of the product's own view.
String SharedFolderBase() {
  switch (Settings().shared_folder_base) {
    case 1: return AppDataAllFolder();
    case 2: return CommonFilesFolder(kView32);
    default: return CommonFilesFolder(Settings().bitness == 1 ? kView64 : kView32);
  }
}

std::vector<String> SpecialFolderList() {
  const bool x64 = Settings().bitness == 1;
  return {DesktopFolder(),       DesktopAllFolder(),     DocumentsFolder(),       DocumentsAllFolder(),
          StartMenuFolder(),     StartMenuAllFolder(),   ProgramsFolder(),        ProgramsAllFolder(),
          StartupFolder(),       StartupAllFolder(),     AppDataFolder(),         AppDataAllFolder(),
          FontsFolder(),         SystemFolder(),         System32BitFolder(),     WindowsFolder(),
          ProfileFolder(),       ProgramFilesFolder(kView32), ProgramFilesFolder(x64 ? kView64 : kView32),
          CommonFilesFolder(kView32), CommonFilesFolder(x64 ? kView64 : kView32), TemporaryFolder()};
}

void SendNotification(const String&) {}
void SendFinishNotification() {}

bool BeginRestorePoint(String& reason) {
  reason = u"System restore points are not supported by this engine build.";
  return false;
}
bool CommitRestorePoint() { return true; }

void RunBatch(const std::string& text, const char* title, bool) {
  if (text.find_first_not_of(" \r\n\t") == std::string::npos) return;
  NotPerformed(title ? title : "Batch");
}
void ApplyDeleteList() {
  if (!Settings().delete_list.empty()) NotPerformed("Delete list");
}
void RegisterComponents() {
  const FilePhaseOutput& files = FilePhaseResults();
  if (!files.com_servers.empty() || !files.type_libraries.empty() || !files.driver_infs.empty())
    NotPerformed("Component registration");
}
void PrepareUninstallerEntries() {}
void CreateShortcuts() {
  const InstallSettings& s = Settings();
  if (!FilePhaseResults().shortcuts.empty() || !s.shortcuts.empty() || !s.root_shortcut_target.empty() ||
      !s.taskbar_pin_target.empty())
    NotPerformed("Shortcuts");
}
void WriteRegistryEntries() {
  if (!Settings().registry_script.empty() || !Settings().registry_merge_file.empty()) NotPerformed("Registry entries");
}
void RegisterFileAssociations() {
  if (!Settings().associations.empty()) NotPerformed("File associations");
}
void AddFirewallExceptions() {
  if (!Settings().firewall_list.empty()) NotPerformed("Firewall exceptions");
}
void SaveDisplayFiles() {}
void AddPathEntries() {}
void WriteUninstaller() { NotPerformed("Uninstaller"); }
void RegisterUninstall() { NotPerformed("Uninstall registration"); }
void WriteRestartMarker() {}
void RunLaunches(const SummaryChoices&) {}
void RegisterFont(const String& path) { AddFontResourceW(reinterpret_cast<LPCWSTR>(path.c_str())); }
void InstallPackageNow(const String&, uint32_t, bool) { NotPerformed("Windows Installer package"); }
void RegisterApplet(const String&) { NotPerformed("Control-panel applet"); }

}  // namespace bv
