// File associations: for each record and verb, the extension key pointed at the ProgID,
// the ProgID's description, icon, verb and command under HKEY_CLASSES_ROOT; every default
// value replaced is kept in the backup value first; each association and verb is recorded
// for the uninstaller ([Associations]); the shell is told once at the end.
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/error_text.h"
#include "core/path.h"
#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/associations.h"
#include "install/system/foreign_call.h"
#include "install/system/registry_access_win32.h"
#include "install/system/registry_text.h"

namespace bv {
namespace {

constexpr REGSAM kClassesAccess = 0x2000F;

String Wide(const std::string& text) { return FromCodePage(text, kCodePageWestern); }
std::string Narrow(const String& text) { return ToCodePage(text, kCodePageWestern); }

// Closes its key whatever way the verb's work ends.
struct Key {
  HKEY handle = nullptr;
  ~Key() {
    if (handle) RegCloseKey(handle);
  }
  bool Create(HKEY parent, const String& name) {
    DWORD disposition = 0;
    return parent && RegCreateKeyExW(parent, W(name), 0, nullptr, 0, kClassesAccess, nullptr, &handle, &disposition) ==
                         ERROR_SUCCESS;
  }
  bool Open(HKEY parent, const String& name) {
    return parent && RegOpenKeyExW(parent, W(name), 0, kClassesAccess, &handle) == ERROR_SUCCESS;
  }
};

String DefaultValue(HKEY key) {
  String value;
  ReadTextValue(key, nullptr, value);
  return value;
}

LONG SetText(HKEY key, const wchar_t* name, const String& text) {
  std::vector<uint8_t> bytes;
  ConvertRegistryDatum(1, text, bytes);
  return RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Sets the key's default value, keeping a different one that was there in the backup
// value first. A backup that exists already is kept: it holds what was there before this
// product's first installation, which is what the uninstaller must restore.
bool BackUpAndSet(HKEY key, const String& value, const String& backup_name) {
  const String current = DefaultValue(key);
  if (!IsBlank(current) && !EqualsIgnoreCaseInvariant(current, value) &&
      RegQueryValueExW(key, W(backup_name), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    SetText(key, W(backup_name), current);
  return SetText(key, nullptr, value) == ERROR_SUCCESS;
}

String IconLocation(const String& stored) {
  String icon = stored;
  ExpandVariables(icon);
  const bool absolute = (icon.size() >= 2 && icon[1] == u':') || (!icon.empty() && (icon[0] == u'\\' || icon[0] == u'"'));
  if (!icon.empty() && !absolute) icon = JoinPath(CurrentRun().install_folder, icon);
  return icon;
}

bool LanguageMatches(const String& language) {
  if (language.empty()) return true;
  const InstallSettings& s = Settings();
  return s.current_language < s.languages.size() && s.languages[s.current_language] == language;
}

void AssociateVerb(const FileAssociationRecord& a, const String& extension, const String& command,
                   const String& icon, const std::string& verb, const String& backup) {
  String prog_id = Wide(a.prog_id);
  bool own = !prog_id.empty() && prog_id[0] != u'!';
  int changes = 0;
  bool done = false;

  // 2. The extension's key: only opened when no ProgID is given.
  Key ext;
  const bool ext_open = a.prog_id.empty() ? ext.Open(HKEY_CLASSES_ROOT, extension)
                                          : ext.Create(HKEY_CLASSES_ROOT, extension);
  if (!ext_open && !own) {
    LogFormat8("Association failed/key inaccessible:  \"%s\".\r\n\r\n", Narrow(extension).c_str());
    return;
  }
  if (ext_open) {
    // 3. Which ProgID; point the extension at our own.
    if (a.mode != 2) {
      if (!own) {
        const String current = DefaultValue(ext.handle);
        if (!current.empty()) {
          prog_id = current;
        } else if (!prog_id.empty() && prog_id[0] == u'!') {
          prog_id.erase(0, 1);
          own = true;
        } else {
          LogFormat8("Association failed/no label:  \"%s\".\r\n\r\n", Narrow(extension).c_str());
          return;
        }
      }
      if (own && BackUpAndSet(ext.handle, prog_id, backup)) ++changes;
    } else if (!prog_id.empty() && prog_id[0] == u'!') {
      prog_id.erase(0, 1);
    }
    // 4. "Open with" entry.
    if (!prog_id.empty() && (a.mode == 2 || verb == "open")) {
      Key open_with;
      if (open_with.Create(ext.handle, u"OpenWithProgids")) {
        RegSetValueExW(open_with.handle, W(prog_id), 0, REG_NONE, nullptr, 0);
        LogStringWide(extension + u" Open With " + command + u"\r\n");
      }
    }
  }
  // 5 to 9. The ProgID's keys.
  Key prog;
  if (!prog_id.empty() && prog.Create(HKEY_CLASSES_ROOT, prog_id)) {
    const String description = Wide(a.description);
    if (own && !IsBlank(description)) BackUpAndSet(prog.handle, description, backup);
    if (!icon.empty()) {
      Key default_icon;
      if (default_icon.Create(prog.handle, u"DefaultIcon")) BackUpAndSet(default_icon.handle, icon, backup);
    }
    Key shell;
    if (shell.Create(prog.handle, u"shell")) {
      if (a.mode == 1) BackUpAndSet(shell.handle, Wide(verb), backup);
      Key verb_key;
      if (verb_key.Create(shell.handle, Wide(verb))) {
        SetText(verb_key.handle, nullptr, Wide(a.verb_label));
        Key command_key;
        if (command_key.Create(verb_key.handle, u"command") && BackUpAndSet(command_key.handle, command, backup)) {
          done = true;
          ++changes;
        }
      }
    }
  }
  // 10. The record, also for an association that failed half-way.
  UninstallSections().associations.push_back({Narrow(extension), Narrow(prog_id), verb, icon});
  // 11.
  if (!done) {
    AppendErrorText(u"Failed to associate file type:  \"" + extension + u"\".\r\n");
  } else if (changes == 2) {
    LogFormat8("Associated %s with %s (verb=%s)\r\n", Narrow(extension).c_str(), Narrow(prog_id).c_str(),
               verb.c_str());
  }
}

void AssociateAll(void*) {
  const InstallSettings& s = Settings();
  const String backup = AssociationBackupName(s.product_name);
  for (const FileAssociationRecord& a : s.associations) {
    if (a.extension.empty() || !LanguageMatches(a.language)) continue;
    String command = a.command;
    ExpandVariables(command);
    const String extension = Wide(WithLeadingPoint(a.extension));
    const String icon = a.icon.empty() ? String() : IconLocation(a.icon);
    for (const std::string& verb : SplitVerbs(a.verbs)) AssociateVerb(a, extension, command, icon, verb, backup);
  }
}

void NotifyShell(void*) {
  using ChangeNotifyFn = void(WINAPI*)(LONG, UINT, LPCVOID, LPCVOID);
  if (auto notify = SystemProc<ChangeNotifyFn>(L"shell32.dll", "SHChangeNotify"))
    notify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // namespace

void RegisterFileAssociations() {
  const InstallSettings& s = Settings();
  if (s.associations.empty()) return;
  if (CurrentRun().portable && (s.product_flags2 & 0x20000)) return;
  ForeignFault fault;
  if (!CallForeignCode(&AssociateAll, nullptr, &fault)) {
    LogFormat8("CRASHED! (exception 0x%08X)\r\n", static_cast<unsigned>(fault.code));
    AppendErrorText(u"Crashed while installing associations.\r\n");
  }
  if (!CallForeignCode(&NotifyShell, nullptr, &fault)) {
    LogFormat8("CRASHED! (exception 0x%08X in the shell's change notice)\r\n", static_cast<unsigned>(fault.code));
    AppendErrorText(u"Crashed while installing associations.\r\n");
  }
}

}  // namespace bv
