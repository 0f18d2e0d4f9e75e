// Control-panel applets: a class key that names the applet, its icon and how it opens, and
// the control panel's namespace entry for that class. Both keys are recorded for the
// uninstaller, which deletes them in the 64-bit view.
#include <windows.h>

#include "core/codepage.h"
#include "core/text_forms.h"
#include "core/win32/wide.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/progress.h"
#include "install/run/settings.h"
#include "install/system/components.h"
#include "payload/container.h"

namespace bv {
namespace {

// Access of the applet's keys: query, set, create and enumerate, read control, 64-bit view.
constexpr REGSAM kAppletAccess = 0x2010F;

// Returns the new or opened key, which the caller must close, or null; `error` receives the
// registry call's result either way, so a later successful call overwrites an earlier failure
// code.
HKEY CreateKey(HKEY parent, const String& path, LONG& error) {
  HKEY key = nullptr;
  error = RegCreateKeyExW(parent, W(path), 0, nullptr, 0, kAppletAccess, nullptr, &key, nullptr);
  return error == ERROR_SUCCESS ? key : nullptr;
}

// Writes the default value as REG_SZ; the size counts the terminating null, so "Icon" is written
// as 10 bytes. Its result is not checked, so only key creation decides the outcome logged at the
// end.
void SetDefault(HKEY key, const String& text) {
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// "\HKLM\<path>" without the leading "\HKLM\".
String Below(const String& recorded) { return recorded.substr(6); }

// Records the key with its leading "\HKLM\" kept, converted to the ANSI code page.
void RecordKey(const String& recorded) { RecordPathLine(ToCodePage(recorded, AnsiCodePage()), 4); }

// Cuts at the last dot only: "tools.old.cpl" gives "tools.old", and a name without a dot is
// returned whole.
String NameWithoutExtension(const String& path) {
  String name = FileNameOf(path);
  size_t dot = name.rfind(u'.');
  return dot == String::npos ? name : name.substr(0, dot);
}

}  // namespace

// The prefix "\HKLM\" is six characters, the count Below strips before the key is created under
// HKEY_LOCAL_MACHINE.
String AppletClassKey(const String& class_id) { return u"\\HKLM\\Software\\Classes\\CLSID\\" + class_id; }

String AppletNameSpaceKey(const String& class_id) {
  return u"\\HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace\\" + class_id;
}

void RegisterApplet(const String& path, const ArchiveRecord& entry) {
  String name = FromUtf8(entry.info);
  if (name.empty()) name = NameWithoutExtension(path);
  if (name.empty()) CorruptError(78);

  String status = LocalizedString(77);
  ReplaceAll(status, u"<file>", u"Control Panel extension \"" + name + u"\"");
  if (!status.empty()) SetStatus(status);
  LogStringWide(u"Registering control panel applet \"" + name + u"\"...");

  const String class_id = DecodePath(entry.start_in);
  if (class_id.empty()) CorruptError(79);

  LONG error = ERROR_SUCCESS;
  bool class_done = false, command_done = false, namespace_done = false;
  // When the class key cannot be created, its icon and command keys are skipped and command_done
  // stays false.
  if (HKEY cls = CreateKey(HKEY_LOCAL_MACHINE, Below(AppletClassKey(class_id)), error)) {
    class_done = true;
    RecordKey(AppletClassKey(class_id));
    SetDefault(cls, name);
    // A DefaultIcon key that cannot be created is not part of the outcome checked at the end.
    if (HKEY icon = CreateKey(cls, u"DefaultIcon", error)) {
      SetDefault(icon, path);
      RegCloseKey(icon);
    }
    if (HKEY command = CreateKey(cls, u"Shell\\Open\\Command", error)) {
      command_done = true;
      String line = u"\"" + path + u"\"";
      // The arguments follow one space only when present, and the path is quoted so spaces in it
      // survive: C:\A B\x.cpl with -s gives "C:\A B\x.cpl" -s.
      const String arguments = FromCodePage(entry.shortcut_arguments, kCodePageWestern);
      if (!arguments.empty()) line += u" " + arguments;
      SetDefault(command, line);
      RegCloseKey(command);
    }
    RegCloseKey(cls);
  }
  LONG namespace_error = ERROR_SUCCESS;
  // Its own error variable keeps a class-phase code when this call succeeds; only a failure here
  // replaces the reported code.
  if (HKEY ns = CreateKey(HKEY_LOCAL_MACHINE, Below(AppletNameSpaceKey(class_id)), namespace_error)) {
    namespace_done = true;
    SetDefault(ns, name);
    RecordKey(AppletNameSpaceKey(class_id));
    RegCloseKey(ns);
  } else {
    error = namespace_error;
  }
  if (class_done && command_done && namespace_done) {
    LogText8("OK\r\n");
  } else {
    LogText8("FAILED!\r\n");
    LogStringWide(SystemErrorText(static_cast<DWORD>(error)) + u"\r\n\r\n");
  }
}

}  // namespace bv
