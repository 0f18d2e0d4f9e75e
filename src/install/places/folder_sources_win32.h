// The system provider of folder sources, open to tests that wrap it (for instance to read
// registry values from a scratch key while keeping the engine's own reading code).
#pragma once
#include <windows.h>

#include "install/places/folder_sources.h"

namespace bv {

// A string value (REG_SZ or REG_EXPAND_SZ, as stored) of `key` below `root` in the process's
// own registry view; empty when missing, not a string, or longer than `max_chars` characters.
String ReadRegistryText(HKEY root, StringView key, StringView value, size_t max_chars);

class Win32FolderSources : public FolderSources {
 public:
  String ShellFolder(int csidl) override;
  String KnownFolderPath(KnownFolder id) override;
  String RegistryText(RegistryRoot root, StringView key, StringView value, size_t max_chars) override;
  String EnvironmentValue(StringView name) override;
  bool ExpandEnvironment(StringView text, size_t buffer_chars, String& result) override;
  String WindowsFolder() override;
  String SystemFolder() override;
  String TempPath() override;
  String UserName() override;
  bool FolderExists(StringView path) override;
  void CreateFolder(StringView path) override;
  const OsVersionInfo& Os() override;
  bool IsServerR2() override;
  String InstallerPath() override;
  bool IsRemoteDrive(char16_t letter) override;
};

}  // namespace bv
