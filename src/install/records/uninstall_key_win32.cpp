// The uninstaller, its files and its Uninstall key, written at the end of an installation.
#include <windows.h>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/path.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/files/file_writer.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/record_file.h"
#include "install/records/uninstall_data.h"
#include "install/records/uninstall_key.h"
#include "install/run/progress.h"
#include "install/run/run_state.h"
#include "install/run/session.h"
#include "install/run/settings.h"
#include "install/files/file_phase.h"
#include "payload/container.h"

namespace bv {
namespace {

// Icon images written into the uninstaller get ids from here on; the group is id 1.
constexpr uint16_t kIconBaseId = 200;
// The one language every RT_ICON and RT_GROUP_ICON entry below is written with; UpdateResourceW
// replaces only an entry with the same type, name and language.
constexpr WORD kIconLanguage = 0x409;

// True when any bit of `bit` is set in the 64-bit product flags; several of the callers' bits lie
// above bit 31.
bool Flag(uint64_t bit) { return (Settings().product_flags & bit) != 0; }

// Writes `bytes` to `path` and records it for deletion. Returns the file status code.
int SaveRecordedFile(const String& path, std::string_view bytes) {
  // Only a file that was written is recorded, so the deletion record never names a file this call
  // failed to create.
  int status = WriteWholeFile(path, bytes);
  if (StatusIsSuccess(status)) RecordWidePath(path, 0);
  return status;
}

// A view of the bytes without a copy, valid only as long as `bytes` lives.
std::string_view AsText(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

String StatusTextOf(int status) { return FromUtf8(StatusText(status)); }

// Step 1: "Installer Background.bmp", readme and licence copies.
void SaveDisplayFiles() {
  const InstallSettings& s = Settings();
  // The bitmap goes to the uninstaller folder, while the readme and licence copies go to the
  // installation folder. An empty bitmap writes nothing even when the flag is set.
  if (Flag(0x8000) && !s.background_bitmap.empty())
    SaveRecordedFile(JoinPath(UninstallerFolder(), u"Installer Background.bmp"), AsText(s.background_bitmap));
  // One row per kind of text: the enabling flag, the texts, the stem for SavedTextName, and the
  // prefixes for success and failure log lines.
  struct Kind {
    uint64_t flag;
    const std::vector<Bytes>* texts;
    const char* stem;
    const char* logged;
    const char* failed;
  } kinds[] = {
      {0x0000400000000000ull, &s.readme_texts, "readme", "README >>> ", "Failed to save readme to: "},
      {0x0000800000000000ull, &s.license_texts, "eula", "EULA >>> ", "Failed to save EULA to: "},
  };
  for (const Kind& kind : kinds) {
    if (!Flag(kind.flag)) continue;
    const std::vector<Bytes>& texts = *kind.texts;
    // Positions count every text, empty ones included, so with three readmes whose second is empty
    // the two files get the positions 1 and 3.
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].empty()) continue;
      const String path = JoinPath(CurrentRun().install_folder,
                                   SavedTextName(kind.stem, i + 1, texts.size(), IsRichText(texts[i])));
      if (!Flag(0x0002000000000000ull)) SetStatus(path);
      // A failed write is only logged; the loop goes on, and nothing reaches the run's error text.
      int status = WriteWholeFile(path, SavedTextBytes(texts[i]));
      if (StatusIsSuccess(status)) {
        RecordWidePath(path, 0);
        if (Flag(0x100000)) LogStringWide(FromAscii(kind.logged) + path + u"\r\n");
      } else {
        LogStringWide(FromAscii(kind.failed) + path + u"\r\n" + StatusTextOf(status) + u"\r\n");
      }
    }
  }
}

// Rewrites the icon resources of the program at `path` from the uninstaller icon. Each image
// becomes an RT_ICON with ids from kIconBaseId upward, and the group becomes RT_GROUP_ICON id 1.
void ReplaceUninstallerIcon(const String& path) {
  const Bytes& icon = Settings().uninstaller_icon;
  if (icon.empty()) return;
  std::vector<Bytes> images;
  Bytes group;
  HANDLE update = BeginUpdateResourceW(W(path), FALSE);
  if (!update) {
    LogText8("Failed to open uninstaller for icon replacement.\r\n");
    return;
  }
  bool ok = SplitIconFile(icon, kIconBaseId, images, group);
  // Stops at the first image that fails. The group is written only after all images, since its
  // entries refer to their ids.
  for (size_t i = 0; ok && i < images.size(); ++i)
    ok = UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(kIconBaseId + i), kIconLanguage, images[i].data(),
                         static_cast<DWORD>(images[i].size())) != FALSE;
  if (ok)
    ok = UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(1), kIconLanguage, group.data(),
                         static_cast<DWORD>(group.size())) != FALSE;
  // Discarding on failure leaves the file's resources as they were; a failed commit and an earlier
  // failure give the same log line.
  if (!EndUpdateResourceW(update, ok ? FALSE : TRUE) || !ok) LogText8("Failed to replace uninstaller icon.\r\n");
}

// A copy of the running installer; a locked target is replaced at the next restart.
void CopyInstallerAsUninstaller(const String& target) {
  const String source = ModulePath();
  // Fail-if-exists is FALSE, so an existing uninstaller is overwritten. If the copy fails, a copy
  // goes to a temporary file in the same folder and replaces the target at the next restart.
  if (CopyFileW(W(source), W(target), FALSE)) {
    LogStringWide(u"Uninstaller >>> " + target + u"\r\n");
    return;
  }
  const String temporary = CreateTemporaryFile(UninstallerFolder());
  if (temporary.empty() || !CopyFileW(W(source), W(temporary), FALSE)) {
    // GetLastError is read before DeleteFileW, which can change it.
    DWORD error = GetLastError();
    if (!temporary.empty()) DeleteFileW(W(temporary));
    AppendErrorText(NoTemporaryFileMessage(target, SystemErrorText(error)));
    return;
  }
  if (!ScheduleReplaceAtRestart(temporary, target)) {
    DWORD error = GetLastError();
    DeleteFileW(W(temporary));
    AppendErrorText(ScheduleFailedMessage(target, temporary, SystemErrorText(error)));
    return;
  }
  // The replacement happens only at restart, so the run is marked as needing one.
  RecordFlags() |= product_flag::kRestartRequired;
  LogStringWide(ReplacementRegisteredMessage(target, temporary));
}

// Step 3.
void WriteUninstallerProgram() {
  const String target = UninstallerProgramPath();
  // Without bit 0x20 of the second flag word the running installer is copied; with it, the
  // payload's own uninstaller image is written.
  if (!(Settings().product_flags2 & 0x20)) {
    CopyInstallerAsUninstaller(target);
    return;
  }
  // A copy, because FinishUninstallerImage changes the image in place and the payload keeps its
  // bytes.
  std::vector<uint8_t> image = CurrentPayload().uninstaller_image;
  FinishUninstallerImage(image);
  bool pending = false;
  if (!WriteFileWithReplace(EncodePath(target), image.data(), static_cast<int64_t>(image.size()), nullptr,
                            ErrorText(), kNoAttributes, true, &pending))
    return;
  LogStringWide(u"Uninstaller >>> " + target + u"\r\n");
  // The icon goes in after the image is on disk, since the resource update works on the file.
  ReplaceUninstallerIcon(target);
}

// "product.ico" for DisplayIcon: its path when it was written.
String SaveProductIcon() {
  const Bytes& icon = Settings().product_icon;
  if (icon.empty()) return {};
  const String path = JoinPath(UninstallerFolder(), u"product.ico");
  // The path is returned only when the file was written, so DisplayIcon stays empty for a missing
  // or unwritable icon.
  return StatusIsSuccess(SaveRecordedFile(path, AsText(icon))) ? path : String();
}

// ---- Registry writes

REGSAM ProductView() { return (Settings().product_flags >> 32 & 0x1) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Index order matches ParseRegistryRoot; -1 or any index outside 0 to 4 gives null, which callers
// treat as no root.
HKEY RootKey(int index) {
  static const HKEY kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS,
                                HKEY_CURRENT_CONFIG};
  return index >= 0 && index < 5 ? kRoots[index] : nullptr;
}

LSTATUS DeleteValue(HKEY key, const std::string& name) {
  LSTATUS r = RegDeleteValueA(key, name.c_str());
  // A value that is already absent counts as deleted, so removing a value that was never written
  // is no error.
  return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LSTATUS WriteWideText(HKEY key, const String& name, const String& text, DWORD type) {
  // The size counts the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
  return RegSetValueExW(key, W(name), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS WriteDword(HKEY key, const String& name, uint32_t value) {
  return RegSetValueExW(key, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// kRemove always deletes. delete_if_empty deletes an empty text or a zero number. kExtraValues,
// which the caller handles, reaches the default case and does nothing.
LSTATUS WriteValue(HKEY key, const UninstallValue& v) {
  const bool empty = (v.kind == UninstallValue::kWide && v.wide.empty()) ||
                     (v.kind == UninstallValue::kNarrow && v.narrow.empty()) ||
                     ((v.kind == UninstallValue::kDword || v.kind == UninstallValue::kQword) && v.number == 0);
  if (v.kind == UninstallValue::kRemove || (v.delete_if_empty && empty)) return DeleteValue(key, v.name);
  const String name = FromAscii(v.name);
  switch (v.kind) {
    case UninstallValue::kWide: return WriteWideText(key, name, v.wide, REG_SZ);
    case UninstallValue::kNarrow:
      return RegSetValueExA(key, v.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.narrow.c_str()),
                            static_cast<DWORD>(v.narrow.size() + 1));
    // Only the low 32 bits of the number are stored.
    case UninstallValue::kDword: return WriteDword(key, name, static_cast<uint32_t>(v.number));
    case UninstallValue::kQword:
      return RegSetValueExW(key, W(name), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
    default: return ERROR_SUCCESS;
  }
}

// One UninstallData value into `key`, with delete-if-empty.
LSTATUS WriteExtraValue(HKEY key, const String& name, const String& data, uint8_t type) {
  // Type 4 is a DWORD given as decimal text with an optional sign. Other types are text, with type
  // 2 as REG_EXPAND_SZ.
  if (type == 4) {
    int64_t n = 0;
    size_t i = 0;
    bool negative = false;
    if (i < data.size() && (data[i] == u'-' || data[i] == u'+')) negative = data[i++] == u'-';
    // Digits stop at the first non-digit, and the sum is kept to 32 bits: "-1" gives 0xFFFFFFFF,
    // "12ab" gives 12, and "abc" gives 0.
    for (; i < data.size() && data[i] >= u'0' && data[i] <= u'9'; ++i) n = (n * 10 + (data[i] - u'0')) & 0xFFFFFFFFll;
    const uint32_t value = static_cast<uint32_t>(negative ? -n : n);
    // Zero, from "0" or from text without digits, deletes the value instead of writing it.
    if (value == 0) {
      LSTATUS r = RegDeleteValueW(key, W(name));
      return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
    }
    return WriteDword(key, name, value);
  }
  if (data.empty()) {
    LSTATUS r = RegDeleteValueW(key, W(name));
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
  }
  return WriteWideText(key, name, data, type == 2 ? REG_EXPAND_SZ : REG_SZ);
}

// Step 5, the UninstallData values: inside the key, or where the name says.
void WriteExtraValues(HKEY uninstall_key) {
  for (const SettingRecord& record : Settings().settings_list) {
    // Only types 1, 2 and 4 are known; any other type ends the run before this record writes
    // anything.
    if (record.type != 1 && record.type != 2 && record.type != 4) CorruptInstallerData(200);
    const String full_name = FromCodePage(record.name, kCodePageWestern);
    String key_path, value_name;
    SplitExtraValueName(full_name, key_path, value_name);
    String data = record.value;
    ExpandVariables(data);
    LSTATUS r;
    // A name without a backslash goes into the product's Uninstall key. Any other name goes to its
    // own key in the product's registry view and, once written or deleted, gets a removal line for
    // the uninstaller.
    if (key_path.empty()) {
      r = WriteExtraValue(uninstall_key, value_name, data, record.type);
    } else {
      String sub_key;
      HKEY root = RootKey(ParseRegistryRoot(key_path, sub_key));
      HKEY key = nullptr;
      r = root ? RegCreateKeyExW(root, W(sub_key), 0, nullptr, 0, KEY_SET_VALUE | ProductView(), nullptr, &key, nullptr)
               : ERROR_BAD_PATHNAME;
      if (r == ERROR_SUCCESS) {
        r = WriteExtraValue(key, value_name, data, record.type);
        RegCloseKey(key);
      }
      if (r == ERROR_SUCCESS) UninstallSections().registry2 += RemovalLineForValue(key_path, value_name);
    }
    if (r != ERROR_SUCCESS)
      AppendErrorText(u"Failed to save data in registry key \"" + full_name + u"\": " + SystemErrorText(r) + u"\r\n");
  }
}

// Step 7: the installation folder into the value UninstallDataLine names.
void WriteUninstallDataLine() {
  // A bare value name has an empty key path, which names no root, so nothing is written.
  const String& line = Settings().uninstall_data_line;
  if (line.empty()) return;
  String key_path, value_name, sub_key;
  SplitExtraValueName(line, key_path, value_name);
  HKEY root = RootKey(ParseRegistryRoot(key_path, sub_key));
  HKEY key = nullptr;
  if (!root || RegCreateKeyExW(root, W(sub_key), 0, nullptr, 0, KEY_SET_VALUE | ProductView(), nullptr, &key,
                               nullptr) != ERROR_SUCCESS)
    return;
  // The result is not checked, so a failure here adds no error text.
  WriteWideText(key, value_name, CurrentRun().install_folder, REG_SZ);
  RegCloseKey(key);
}

UninstallKeyFacts CurrentFacts(const String& display_icon) {
  const RunState& run = CurrentRun();
  UninstallKeyFacts f;
  f.uninstaller_path = UninstallerProgramPath();
  f.installer_path = ModulePath();
  f.display_icon = display_icon;
  f.install_folder = run.install_folder;
  f.start_menu_folder = run.start_menu_folder;
  f.shared_folder = run.shared_folder;
  f.font_list = FilePhaseResults().font_list;
  f.shared_files = run.shared_files_record;
  f.session = Session();
  f.disk_space_need = run.disk_space_need;
  SYSTEMTIME now;
  GetLocalTime(&now);
  f.today = DateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  // The 8-bit values of the plan use the system's ANSI code page, and the date and time are local.
  f.code_page = AnsiCodePage();
  return f;
}

// Steps 4 to 8.
void WriteUninstallKey() {
  // product.ico is written first, so its path can go into the plan.
  const String display_icon = SaveProductIcon();
  const std::vector<UninstallValue> plan = PlanUninstallValues(Settings(), CurrentFacts(display_icon));
  const String path = String(kUninstallKeyRoot) + u"\\" + Settings().uninstall_key_name;
  String system_error;
  bool registered = false;
  HKEY key = nullptr;
  // The key always lives in the 32-bit view of HKLM, whatever ProductView gives for other keys.
  LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr);
  if (r != ERROR_SUCCESS) {
    system_error = SystemErrorText(r);
  } else {
    // Values are written in plan order, and kExtraValues marks where the UninstallData values go.
    // Only an UninstallString failure is kept for the error text.
    for (const UninstallValue& v : plan) {
      if (v.kind == UninstallValue::kExtraValues) {
        WriteExtraValues(key);
        continue;
      }
      LSTATUS w = WriteValue(key, v);
      if (w != ERROR_SUCCESS && v.name == "UninstallString") system_error = SystemErrorText(w);
    }
    // Registered when the command line reads back as written.
    const String& expected = plan.front().wide;
    DWORD type = 0, size = 0;
    // The first query asks only for the size in bytes; a value of another type leaves the run
    // unregistered.
    if (RegQueryValueExW(key, L"UninstallString", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
      String back(size / 2 + 1, u'\0');
      if (RegQueryValueExW(key, L"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(W(back)), &size) ==
          ERROR_SUCCESS) {
        // Keeps only the bytes returned, then drops trailing nulls: 8 bytes for "abc" give four
        // characters, and the last one, a null, is removed.
        back.resize(size / 2);
        while (!back.empty() && back.back() == u'\0') back.pop_back();
        registered = back == expected;
      }
    }
    RegCloseKey(key);
  }
  // Written even when the Uninstall key could not be created.
  WriteUninstallDataLine();
  if (!registered) {
    // The system error comes from creating the key or writing UninstallString; a read-back
    // mismatch alone gives only the second message.
    if (!system_error.empty()) AppendErrorText(u"System error: " + system_error + u"\r\n\r\n");
    AppendErrorText(u"Unable to save the uninstall information to the registry.  Uninstall will not work properly.\r\n\r\n");
  }
}

// Step 9: a file that exists until the machine restarts.
void WriteRestartMarker() {
  const String path = JoinPath(CurrentRun().install_folder, u"reboot.dat");
  // The file is deleted at the next restart, so it exists only until then. Nothing is scheduled
  // when the write fails.
  if (StatusIsSuccess(WriteWholeFile(path, {}))) ScheduleDeleteAtRestart(path);
}

}  // namespace

String UninstallerProgramPath() { return JoinPath(UninstallerFolder(), FromCodePage(Settings().uninstaller_name, kCodePageWestern)); }

// Quotes keep a name with spaces one atom: /u:"My Product" parses back to My Product.
String UninstallArgument() { return u"/u:\"" + Settings().uninstall_key_name + u"\""; }

void PrepareUninstallerEntries() {
  const Bytes& icon = Settings().uninstaller_icon;
  // Written only with an uninstaller (bit 0x4) and an icon; a failure is logged and the run goes
  // on.
  if (!Flag(0x4) || icon.empty()) return;
  const String path = JoinPath(UninstallerFolder(), u"uninstall.ico");
  int status = SaveRecordedFile(path, AsText(icon));
  if (!StatusIsSuccess(status))
    LogStringWide(u"Failed to install uninstaller icon to " + path + u"\r\n" + StatusTextOf(status) + u"\r\n");
}

void RegisterUninstaller() {
  // The display files are saved even when there is no uninstaller.
  SaveDisplayFiles();
  SetProgress(99);
  if (Flag(0x4)) {
    WriteUninstallerProgram();
    WriteUninstallKey();
  }
  // The restart marker does not depend on the uninstaller bit.
  if (Flag(0x0020000000000000ull)) WriteRestartMarker();
}

}  // namespace bv
