// The engine's own source provider with switches, for tests: single sources can be made to
// yield nothing, registry reads can be sent to a scratch key (through the engine's reading
// code), and the system can be made to report itself 32-bit. Everything not switched is
// answered by the running system.
#pragma once
#include <windows.h>

#include <optional>
#include <set>

#include "core/win32/wide.h"
#include "install/places/folder_sources_win32.h"

namespace bvtest {

using bv::String;
using bv::StringView;

class TestSources : public bv::Win32FolderSources {
 public:
  std::set<int> shell_off;
  std::set<bv::KnownFolder> known_off;
  std::set<String> environment_off;
  // When set, registry reads of the machine hive go to HKCU\<scratch>\HKLM\<key> and those
  // of the user hive to HKCU\<scratch>\HKCU\<key>.
  String scratch;
  std::optional<bool> is_64bit;
  std::optional<String> temp_path;
  std::optional<String> windows_folder;
  std::optional<String> installer_path;

  String ShellFolder(int csidl) override { return shell_off.count(csidl) ? String() : Win32FolderSources::ShellFolder(csidl); }
  String KnownFolderPath(bv::KnownFolder id) override {
    return known_off.count(id) ? String() : Win32FolderSources::KnownFolderPath(id);
  }
  String RegistryText(bv::RegistryRoot root, StringView key, StringView value, size_t max_chars) override {
    if (scratch.empty()) return Win32FolderSources::RegistryText(root, key, value, max_chars);
    return bv::ReadRegistryText(HKEY_CURRENT_USER, ScratchKey(root, key), value, max_chars);
  }
  String EnvironmentValue(StringView name) override {
    return environment_off.count(String(name)) ? String() : Win32FolderSources::EnvironmentValue(name);
  }
  String WindowsFolder() override { return windows_folder ? *windows_folder : Win32FolderSources::WindowsFolder(); }
  String TempPath() override { return temp_path ? *temp_path : Win32FolderSources::TempPath(); }
  String InstallerPath() override { return installer_path ? *installer_path : Win32FolderSources::InstallerPath(); }
  const bv::OsVersionInfo& Os() override {
    os_ = Win32FolderSources::Os();
    if (is_64bit) os_.is_64bit = *is_64bit;
    return os_;
  }

  String ScratchKey(bv::RegistryRoot root, StringView key) const {
    return scratch + (root == bv::RegistryRoot::kLocalMachine ? u"\\HKLM\\" : u"\\HKCU\\") + String(key);
  }
  // Writes a REG_SZ value below the scratch key.
  void SetRegistry(bv::RegistryRoot root, StringView key, StringView value, StringView data, DWORD type = REG_SZ) const {
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, bv::W(ScratchKey(root, key)), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    String v(value), d(data);
    RegSetValueExW(k, bv::W(v), 0, type, reinterpret_cast<const BYTE*>(bv::W(d)),
                   static_cast<DWORD>((d.size() + 1) * sizeof(char16_t)));
    RegCloseKey(k);
  }

 private:
  bv::OsVersionInfo os_;
};

// A scratch key below HKCU that is empty at the start and removed at the end.
class ScratchKey {
 public:
  explicit ScratchKey(const String& name) : path_(u"Software\\BrevandorTest\\" + name) { Clear(); }
  ~ScratchKey() { Clear(); }
  const String& path() const { return path_; }

 private:
  void Clear() { RegDeleteTreeW(HKEY_CURRENT_USER, bv::W(path_)); }
  String path_;
};

}  // namespace bvtest
