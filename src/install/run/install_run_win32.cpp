// The installation run after the settings are read: every phase in its order, with the
// condition that enables it and its way out. Each phase is a named call into the
// subsystem that performs it.
#include <shlobj.h>
#include <windows.h>
#include <mmsystem.h>

#include <vector>

#include "core/codepage.h"
#include "core/decimal_text.h"
#include "core/error_text.h"
#include "core/fatal.h"
#include "core/path.h"
#include "core/text_format.h"
#include "core/text_forms.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "crash/crash_config.h"
#include "install/batch/batch.h"
#include "install/files/file_phase.h"
#include "install/files/file_rules.h"
#include "install/files/file_writer.h"
#include "install/files/folder_prep.h"
#include "install/places/folders.h"
#include "install/places/os_version.h"
#include "install/places/product_folders.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/uninstall_data.h"
#include "install/records/record_file.h"
#include "install/records/uninstall_key.h"
#include "install/run/auto_close.h"
#include "install/run/engine.h"
#include "install/run/install_run.h"
#include "install/run/launches.h"
#include "install/run/progress.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/associations.h"
#include "install/system/components.h"
#include "install/system/firewall.h"
#include "install/system/registry.h"
#include "install/system/restore_point.h"
#include "install/system/shortcuts.h"
#include "net/notification.h"
#include "payload/container.h"
#include "ui/background_window.h"
#include "ui/message_box.h"
#include "ui/wizard.h"
#include "uninstall/removal.h"

namespace bv {
namespace {

constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool Flag(uint64_t bit) { return (Settings().product_flags & bit) != 0; }
bool HighFlag(uint32_t bit) { return (Settings().product_flags >> 32 & bit) != 0; }
bool Flag2(uint32_t bit) { return (Settings().product_flags2 & bit) != 0; }

String Expanded(String text) {
  ExpandVariables(text);
  return text;
}

// Error message of the run: shown unless automatic (automatic shows it only with high bit 0x8).
void ShowRunError(const String& text) {
  if (Options().automatic && !HighFlag(0x8)) return;
  ShowMessage(text, ErrorCaption(), MessageIcon::kError);
}

[[noreturn]] void ExitInstall() { ExitRun(1); }

// Grants Everyone full access to one of the product's folders when the product asks for it.
void GrantProductRights(const String& folder) {
  if (!HighFlag(0x40000)) return;
  LogUtf8(GrantRights(folder));
}

// Cancel: abort notification, string 98 with caption 111 unless automatic, exit.
[[noreturn]] void CancelRun() {
  CancelRestorePoint();
  SendNotification(Settings().abort_notify_url);
  if (!Options().automatic) ShowMessage(LocalizedString(98), LocalizedString(111), MessageIcon::kInformation);
  ExitInstall();
}

bool ReadRegistryText(HKEY key, const wchar_t* name, String& out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  String value(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(W(value)), &size) != ERROR_SUCCESS)
    return false;
  value.resize(size / 2);
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  out = value;
  return true;
}

HKEY OpenUninstallKey(const String& name) {
  if (name.empty()) return nullptr;
  String path = S(kUninstallRoot) + name;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

String WithoutTrailingBackslash(String s) {
  if (!s.empty() && s.back() == u'\\') s.pop_back();
  return s;
}

// The records (install log, uninstall data, file writer) read the product through this.
void FillRecordContext() {
  InstallSettings& s = Settings();
  RecordContext& r = Records();
  r.product_name = s.product_name;
  r.product_version = s.display_version;
  r.uninstall_subdir = s.uninstall_subdir;
  r.build_date.year = static_cast<uint16_t>(s.build_date >> 16);
  r.build_date.month = static_cast<uint8_t>(s.build_date >> 8);
  r.build_date.day = static_cast<uint8_t>(s.build_date);
  r.os_description = SystemDescription();
  r.product_flags = &s.product_flags;
  r.corrupt_installer = [](int number) { CorruptError(number); };
  r.grant_file_rights = nullptr;
}

// Keeps the record context in step with the run state as the run settles it.
void UpdateRecordContext() {
  const RunState& run = CurrentRun();
  RecordContext& r = Records();
  r.install_folder = run.install_folder;
  r.install_type = run.install_type;
  r.overwritten_version = run.old_version;
}

// ---- Steps 5 to 9 and 15 to 20: the checks that need no page.

void CheckBitness() {
  const uint8_t bitness = Settings().bitness;
  const bool system64 = CurrentOsVersion().is_64bit;
  if ((bitness == 1 && !system64) || (bitness == 2 && system64)) {
    if (!Options().automatic)
      ShowMessage(LocalizedString(81), LocalizedString(20),
                  bitness == 1 ? MessageIcon::kInformation : MessageIcon::kQuestion);
    ExitInstall();
  }
  if (bitness == 1) {
    PVOID old = nullptr;
    if (!Wow64DisableWow64FsRedirection(&old)) Fatal(u"Wow64DisableWow64FsRedirection() failed");
  }
}

void CheckExcludedSystems() {
  int code = SystemCode();
  if (code == 0 || code / 2 >= 32) return;
  if (Settings().excluded_systems & (1u << (code / 2))) {
    String text = LocalizedString(61);
    ReplaceAll(text, u"%s", SystemDescription());
    ShowRunError(text);
    ExitInstall();
  }
}

void CheckMasterProduct(String& proposed) {
  InstallSettings& s = Settings();
  if (!Flag(0x10000)) return;
  String folder, version;
  HKEY key = OpenUninstallKey(s.master_product_key);
  if (key) {
    ReadRegistryText(key, L"InstallLocation", folder);
    ReadRegistryText(key, L"DisplayVersion", version);
    RegCloseKey(key);
  }
  const bool master_path = s.default_install_path == u"<master>";
  if (!key || (master_path && folder.empty())) {
    String text = LocalizedString(12);
    ReplaceAll(text, u"%s", s.master_product_name);
    ShowRunError(text);
    ExitInstall();
  }
  if (!s.master_min_version.empty() && CompareVersions(ToUtf8(version), ToUtf8(s.master_min_version)) < 0) {
    String text = LocalizedString(112);
    ReplaceAll(text, u"%s", s.master_min_version);
    ReplaceAll(text, u"<name>", s.master_product_name);
    ShowRunError(text);
    ExitInstall();
  }
  if (master_path) proposed = folder;
}

void TakeSingleInstanceMutex() {
  if (!Flag(0x100)) return;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "Brevandor TVK");
  if (!mutex) return;  // a mutex that cannot be created skips the check
  if (WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT) {
    ShowRunError(LocalizedString(91));
    ExitInstall();
  }
  // Held (or abandoned and now ours) until the process ends.
}

void ReadEarlierInstallation() {
  RunState& run = CurrentRun();
  if (!Flag(0x4)) return;
  HKEY key = OpenUninstallKey(Settings().uninstall_key_name);
  if (!key) return;
  String location, shared, start_menu;
  ReadRegistryText(key, L"InstallLocation", location);
  ReadRegistryText(key, L"DisplayVersion", run.old_version);
  if (ReadRegistryText(key, L"SharedFiles", shared)) run.shared_files_record = ToCodePage(shared, AnsiCodePage());
  if (ReadRegistryText(key, L"ProductStartMenu", start_menu)) run.old_start_menu = start_menu;
  RegCloseKey(key);
  run.old_folder = location;
  run.old_folder_exists = !location.empty() && FolderExists(location);
  if (Flag2(0x2000)) RecordPathLine(ToUtf8(Settings().uninstall_data_line), 2);
}

// Step 14: programs that must be closed before the installation goes on.
void CloseListedWindowsBeforeInstall() {
  InstallSettings& s = Settings();
  if (s.auto_close.empty()) return;
  std::vector<AutoCloseRule> rules;
  for (const AutoCloseRecord& r : s.auto_close) rules.push_back(ToAutoCloseRule(r));
  if (!CloseMatchingWindows(rules, 0x1, true)) CancelRun();
  // What the uninstaller applies: rules it closes by itself (2) and rules that ask (4).
  std::vector<AutoCloseRecord> kept;
  for (const AutoCloseRecord& r : s.auto_close)
    if (r.phase_mask & 0x6) kept.push_back(r);
  s.auto_close = kept;
  PumpMessagesFor(333);
  BringBackgroundWindowToFront();
  RecordAutoCloseRules(s.auto_close);
}

// Step 15: a proposal that names a registry value.
String ResolveRegistryProposal(const String& reference) {
  HKEY root = StartsWithIgnoreAsciiCase(reference, u"HKLM\\") ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  String rest = reference.substr(5);
  size_t cut = rest.rfind(u'\\');
  String key_path = cut == String::npos ? String() : rest.substr(0, cut);
  String value_name = cut == String::npos ? rest : rest.substr(cut + 1);
  String folder;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, W(key_path), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    ReadRegistryText(key, W(value_name), folder);
    RegCloseKey(key);
  }
  if (folder.empty()) {
    ShowRunError(u"Failed to obtain installation path from \"" + reference + u"\"");
    ExitInstall();
  }
  String expanded = Expanded(folder);
  if (!FolderExists(expanded)) {
    ShowRunError(u"Installation path \"" + expanded + u"\" obtained from \"" + reference + u"\" does not exist.");
    ExitInstall();
  }
  return expanded;
}

void MustUninstallCheck() {
  const RunState& run = CurrentRun();
  if (!(Flag(0x4) && Flag(0x1) && run.old_folder_exists)) return;
  const String& below = Settings().must_uninstall_below;
  if (!below.empty() && CompareVersions(ToUtf8(run.old_version), ToUtf8(below)) >= 0) return;
  Options().automatic = false;
  String command;
  if (HKEY key = OpenUninstallKey(Settings().uninstall_key_name)) {
    if (!ReadRegistryText(key, L"QuietUninstallString", command) || command.empty())
      ReadRegistryText(key, L"UninstallString", command);
    RegCloseKey(key);
  }
  if (command.empty()) {
    ShowRunError(LocalizedString(5));
    ExitInstall();
  }
  if (!ShowMustUninstallPage()) CancelRun();
  String own = S(GetCommandLineW());
  for (auto& c : own)
    if (c == u'"') c = u'`';
  String full = command + u" /r:\"" + own + u"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, W(full), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  ExitInstall();
}

void NoDowngradeCheck() {
  const RunState& run = CurrentRun();
  if (!(Flag(0x4) && run.old_folder_exists)) return;
  String below;
  if (HKEY key = OpenUninstallKey(Settings().uninstall_key_name)) {
    ReadRegistryText(key, L"NoDowngradeBelow", below);
    RegCloseKey(key);
  }
  if (below.empty() || CompareVersions(ToUtf8(Settings().display_version), ToUtf8(below)) >= 0) return;
  if (!Options().automatic) {
    String text = LocalizedString(106);
    ReplaceAll(text, u"%s", below);
    ShowMessage(text, ErrorCaption(), MessageIcon::kError);
  }
  ExitInstall();
}

void DecideInstallType() {
  RunState& run = CurrentRun();
  run.install_type = kFirstInstall;
  if (!(Flag(0x4) && run.old_folder_exists)) return;
  run.install_type = kReinstall;
  if (HighFlag(0x10) && !run.old_version.empty() && !Settings().display_version.empty()) {
    int c = CompareVersions(ToUtf8(Settings().display_version), ToUtf8(run.old_version));
    run.install_type = c == 0 ? kReinstall : c > 0 ? kUpgrade : kDowngrade;
  }
  if (!Options().automatic && !Flag(0x10000000)) {
    // String 7 asks about the earlier installation; 2, 3 and 4 say what this run does to it.
    String text = LocalizedString(7) + u"\r\n\r\n" + LocalizedString(1 + run.install_type);
    if (!AskYesNo(text, LocalizedString(20))) CancelRun();
  }
}

void UpgradeWarning() {
  const RunState& run = CurrentRun();
  if (!HighFlag(0x1000) || run.old_version.empty()) return;
  const std::string& below = Settings().upgrade_warning_below;
  if (!below.empty() && CompareVersions(ToUtf8(run.old_version), below) >= 0) return;
  if (!AskYesNo(LocalizedString(72), LocalizedString(20))) CancelRun();
}

// The installer's own size: the uninstaller image's length when the product strips the
// installation data from its uninstaller, else the file's size.
uint64_t InstallerOwnSize() { return CurrentPayload().installer_size; }

std::vector<uint32_t> ArchiveEntrySizes() {
  std::vector<uint32_t> sizes;
  for (int32_t size : CurrentPayload().header.entry_sizes) sizes.push_back(size > 0 ? static_cast<uint32_t>(size) : 0);
  return sizes;
}

// Rounds `size` up to whole clusters.
uint64_t RoundToCluster(uint64_t size, uint64_t cluster) { return (size + cluster - 1) / cluster * cluster; }

uint64_t ClusterSizeOf(const String& folder) {
  if (folder.size() < 2 || folder[1] != u':') return 4096;
  String root = folder.substr(0, 2) + u"\\";
  DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
  if (!GetDiskFreeSpaceW(W(root), &spc, &bps, &free_clusters, &total) || spc == 0 || bps == 0) return 4096;
  return static_cast<uint64_t>(spc) * bps;
}

uint64_t DiskSpaceNeed(const String& folder) {
  uint64_t cluster = ClusterSizeOf(folder);
  uint64_t need = InstallerOwnSize();
  for (uint32_t size : ArchiveEntrySizes()) need += RoundToCluster(size, cluster);
  return need + Settings().extra_disk_space;
}

String ReadableSize(uint64_t bytes) {
  if (bytes >= (1ull << 30)) return FromUtf8(OneDecimalText(bytes / double(1ull << 30)) + " GB");
  if (bytes >= (1ull << 20)) return FromUtf8(OneDecimalText(bytes / double(1ull << 20)) + " MB");
  return FromUtf8(Format8("%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024)));
}

// Step 20's checks of a chosen folder; returns an empty text when the folder is good.
String CheckChosenFolder(const String& folder) {
  for (const String& special : SpecialFolderList())
    if (!special.empty() && EqualsIgnoreCaseInvariant(WithoutTrailingBackslash(special), folder))
      return LocalizedString(15).empty() ? u"\"" + folder + u"\" is a system folder." : LocalizedString(15);
  if (folder.size() >= 2 && folder[1] == u':') {
    String root = folder.substr(0, 2) + u"\\";
    UINT type = GetDriveTypeW(W(root));
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return LocalizedString(16);
    ULARGE_INTEGER free_bytes{};
    uint64_t need = DiskSpaceNeed(folder);
    if (GetDiskFreeSpaceExW(W(root), &free_bytes, nullptr, nullptr) && free_bytes.QuadPart < need) {
      String text = FormatPlaceholders(LocalizedString(19), {ReadableSize(need), ReadableSize(free_bytes.QuadPart)});
      if (!AskYesNo(text, LocalizedString(20), false)) return LocalizedString(16);
    }
  }
  uint32_t error = 0;
  if (!CreateFolderChain(folder, &error)) return SystemErrorText(error);
  return {};
}

void SettleInstallFolder(const String& proposed) {
  RunState& run = CurrentRun();
  bool show_page = !Options().automatic && !Flag(0x80);
  String folder = !Options().install_folder.empty() ? Options().install_folder : proposed;
  for (;;) {
    if (show_page && !ShowFolderPage(folder)) CancelRun();
    folder = WithoutTrailingBackslash(Expanded(folder));
    const std::vector<String> missing = MissingFolders(folder);  // what the check creates
    String problem = CheckChosenFolder(folder);
    if (problem.empty()) {
      RecordCreatedParents(missing, folder);
      break;
    }
    // A failed check is shown and brings the folder page back, even in automatic mode.
    ShowMessage(problem, ErrorCaption(), MessageIcon::kError);
    show_page = true;
    if (!FolderPageAvailable()) ExitInstall();
  }
  run.install_folder = folder;
  UpdateRecordContext();
}

// Step 10: the start sound, played from memory while the run goes on.
void PlayStartSound() {
  const Bytes& sound = Settings().start_sound;
  if (sound.empty()) return;
  // The settings live for the whole process, so the memory stays valid while it plays.
  using PlaySoundFn = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
  static const PlaySoundFn play = SystemProc<PlaySoundFn>(L"winmm.dll", "PlaySoundW");
  if (play) play(reinterpret_cast<LPCWSTR>(sound.data()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

// ---- Steps 22 to 27: folders of the installation.

void PrepareFolders() {
  RunState& run = CurrentRun();
  InstallSettings& s = Settings();
  GrantProductRights(run.install_folder);
  if (!IsUserAnAdmin()) LogText8("Warning: the installer does not have admin rights.\r\n\r\n");
  if (Flag2(0x2)) {
    LogText8("Creating restore point...");
    String reason;
    if (BeginRestorePoint(reason)) {
      LogText8("OK\r\n");
    } else {
      LogText8("FAILED\r\n");
      LogStringWide(reason + u"\r\n\r\n");
      s.product_flags2 &= ~0x2u;
    }
  }
  run.uninstall_folder = JoinPath(run.install_folder, s.uninstall_subdir);
  if (!s.uninstall_subdir.empty()) {
    uint32_t error = 0;
    if (!CreateFolderChain(run.uninstall_folder, &error))
      LogStringWide(u"Failed to create uninstall data folder \"" + run.uninstall_folder + u"\": " +
                    SystemErrorText(error) + u"\r\n");
  }
  // The shared folder is settled for every product: shared files need a place even when
  // the product has no uninstaller (only their counting depends on the uninstaller).
  if (run.portable && !s.portable_shared_path.empty()) {
    run.shared_folder = JoinPath(run.install_folder, s.portable_shared_path);
  } else {
    run.shared_folder = JoinPath(SharedFolderBase(), s.shared_path);
  }
  if (!run.shared_folder.empty()) {
    uint32_t error = 0;
    if (!CreateFolderChain(run.shared_folder, &error))
      LogStringWide(u"Failed to create shared folder \"" + run.shared_folder + u"\": " + SystemErrorText(error) +
                    u"\r\n");
    if (HighFlag(0x40000000)) GrantProductRights(run.shared_folder);
  }
  run.disk_space_need = DiskSpaceNeed(run.install_folder);
  if (run.portable && HighFlag(0x1000000)) s.product_flags &= ~0x4ull;
}

// Step 49: removes a folder that holds no files (after dropping the shell's own litter).
void RemoveIfEmpty(const String& folder) {
  if (folder.empty()) return;
  // One look at the folder: the shell's own litter is deleted only when nothing else is
  // there, so litter next to real files stays.
  std::vector<String> litter;
  bool others = false;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(W(folder + u"\\*"), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      String name = S(fd.cFileName);
      if (name == u"." || name == u"..") continue;
      if (EqualsIgnoreAsciiCase(name, u"thumbs.db") || EqualsIgnoreAsciiCase(name, u"desktop.ini"))
        litter.push_back(JoinPath(folder, name));
      else
        others = true;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  if (others) return;
  for (const String& path : litter) {
    SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(W(path));
  }
  RemoveDirectoryW(W(folder));
}

// Step 44: the notification of how the installation went.
void SendFinishNotification() {
  const InstallSettings& s = Settings();
  const RunState& run = CurrentRun();
  if (run.install_type == kUpgrade)
    SendNotification(s.upgraded_notify_url);
  else if (run.install_type == kDowngrade)
    SendNotification(s.downgraded_notify_url);
  else if (run.old_folder_exists)
    SendNotification(s.reinstalled_notify_url);
  else
    SendNotification(s.installed_notify_url);
}

// Step 42: the uninstall data file, with a failure added to the error text.
void WriteUninstallDataFile() {
  RecordUninstallerTexts(Settings().display_title);
  // Over an earlier installation: what it recorded stays recorded.
  std::string earlier;
  int status = 0;
  if (ReadWholeFile(UninstallDataPath(), earlier, status) && IsGenuineUninstallData(earlier)) KeepEarlierRecords(earlier);
  if (!WriteUninstallData()) {
    DWORD error = GetLastError();
    AppendErrorText(RecordWriteFailureText(UninstallDataPath(), error, SystemErrorText(error)));
  }
}

}  // namespace

void RunInstallationPhases() {
  InstallSettings& s = Settings();
  RunState& run = CurrentRun();
  RunOptions& options = Options();

  OpenRunLog();
  FillRecordContext();
  // 4. Language page.
  if (!options.automatic && !ShowLanguagePage()) CancelRun();
  // 5 to 9. Checks that end the run.
  CheckBitness();
  CheckExcludedSystems();
  String proposed = s.default_install_path;
  CheckMasterProduct(proposed);
  TakeSingleInstanceMutex();
  ReadEarlierInstallation();
  // 10 to 13. Sound and pages.
  if (!options.automatic) PlayStartSound();
  if (!options.automatic && !HighFlag(0x800) && !ShowGreetingPage()) CancelRun();
  if (!ShowPasswordPage()) CancelRun();
  if (!options.automatic && !ShowLicenceAndReadmePages()) CancelRun();
  // 14. Programs that must be closed first.
  CloseListedWindowsBeforeInstall();
  // 15. Registry-named proposal.
  if (StartsWithIgnoreAsciiCase(proposed, u"HKLM\\") || StartsWithIgnoreAsciiCase(proposed, u"HKCU\\"))
    proposed = ResolveRegistryProposal(proposed);
  // 16 to 19. Earlier installation.
  MustUninstallCheck();
  NoDowngradeCheck();
  DecideInstallType();
  UpgradeWarning();
  // 20 and 21. Installation folder, portable test, start-menu page.
  UpdateRecordContext();
  SettleInstallFolder(proposed);
  run.portable = IsPortableFolder(run.install_folder);
  run.start_menu_folder = s.product_start_menu;
  if (!options.automatic && !run.portable && !Flag2(0x800) && !ShowStartMenuPage(run.start_menu_folder))
    CancelRun();
  GrantProductRights(run.start_menu_folder.empty() ? String() : JoinPath(ProgramsMenuFolder(), run.start_menu_folder));

  // 22 to 27. From here on the run does not stop for single failures.
  OpenProgressWindow();
  SendNotification(s.install_notify_url);
  PrepareFolders();
  CrashPoint(CrashPlace::kRun);  // only the crash-test build of the engine crashes here

  // 28 to 30. Batches before the files.
  SetStatusString(8);
  SetProgress(2);
  RunBatch(WithBatchAddition(s.pre_install_batch, options.batch_additions[0]), Flag2(0x40) ? "Pre-Installation Batch" : nullptr,
           Flag(0x800000));
  if (run.install_type == kUpgrade)
    RunBatch(s.upgrade_batch, Flag2(0x100) ? "Upgrade Batch" : nullptr, HighFlag(0x10000000));
  if (run.old_folder_exists && (run.install_type == kReinstall || !Flag2(0x1)))
    RunBatch(s.reinstall_batch, Flag2(0x200) ? "Reinstall Batch" : nullptr, HighFlag(0x20000000));

  // 31. Files.
  SetStatusString(62);
  SetProgress(21);
  OpenFileArchive();
  SetStatusString(54);
  SetProgress(26);
  ApplyDeleteList();
  SetProgress(27);
  RunFilePhase();
  // 32. Shared-file counts, then component registration.
  if (Flag(0x4) && !run.portable) {
    std::string log;
    CountSharedFiles(FilePhaseResults().shared_list, run.shared_files_record, log, ErrorText(),
                     SystemDescription());
    LogUtf8(log);
  }
  RegisterComponents();
  // 33 to 38. System integration.
  PrepareUninstallerEntries();
  CreateShortcuts();
  WriteRegistryEntries();
  RegisterFileAssociations();
  AddFirewallExceptions();
  AddPathEntries();
  // 37 and 39 to 42. Files for the uninstaller, the uninstaller and its key, the restart
  // marker, the records.
  RegisterUninstaller();
  if (Flag(0x4)) WriteUninstallDataFile();
  // 43 to 45.
  RunBatch(WithBatchAddition(s.post_install_batch, options.batch_additions[1]), Flag2(0x80) ? "Post-Installation Batch" : nullptr,
           Flag(0x1000000));
  SendFinishNotification();
  RefreshDesktop();
  if (Flag2(0x2) && !CommitRestorePoint()) LogText8("Failed to commit restore point.\r\n");
  HonourStatusHoldTime();
  // 46 to 48.
  if (!options.launch_command.empty()) LogStringWide(u"Launch on exit: " + options.launch_command + u"\r\n");
  WriteInstallLog(!options.silent, ErrorText());
  SummaryChoices choices = ShowSummaryPage();
  bool reboot = false;
  if (Flag(0x4000)) {
    reboot = (options.automatic && !HighFlag(0x200)) ? true : AskYesNo(LocalizedString(37), LocalizedString(20), false);
  }
  RunBatch(WithBatchAddition(s.exit_batch, options.batch_additions[2]), nullptr, Flag(0x2000000));
  // 49. Empty folders.
  RemoveIfEmpty(run.shared_folder);
  RemoveIfEmpty(run.uninstall_folder);
  RemoveIfEmpty(run.install_folder);
  if (s.bitness == 1) {
    PVOID old = nullptr;
    Wow64RevertWow64FsRedirection(old);
  }
  // 50. Restart.
  if (reboot) {
    // The run is over: its windows go before the session ends, so that the end of the
    // session finds nothing of ours to close and the run ends with its own exit code.
    CloseProgressWindow();
    DestroyBackgroundWindow();
    RestartComputer();
    ExitInstall();
  }
  // 51 to 54. Launches.
  RunLaunches(choices);
  // 55.
  ExitInstall();
}

}  // namespace bv
