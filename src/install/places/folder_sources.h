// The sources that special folders and variables are read from. The engine uses the one
// system provider (SystemSources()), which asks Windows; a test may wrap it to make single
// sources yield nothing and watch the resolvers fall through to the next one.
//
// Every source answers with a text; an empty text means "this source yields nothing".
#pragma once
#include <mutex>

#include "core/string.h"
#include "install/places/os_version.h"

namespace bv {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// The known folders the program-files chains ask for.
enum class KnownFolder { kProgramFiles, kProgramFilesX64, kProgramFilesCommon, kProgramFilesCommonX64 };

class FolderSources {
 public:
  virtual ~FolderSources() = default;

  // SHGetSpecialFolderPathW for a CSIDL number, without creating the folder.
  virtual String ShellFolder(int csidl) = 0;
  // SHGetKnownFolderPath without flags or token.
  virtual String KnownFolderPath(KnownFolder id) = 0;
  // A string value (REG_SZ or REG_EXPAND_SZ, read as stored) of `key` below `root` in the
  // process's own registry view; nothing when the key or value is missing, is not a string,
  // or holds more than `max_chars` characters.
  virtual String RegistryText(RegistryRoot root, StringView key, StringView value, size_t max_chars) = 0;
  // An environment variable; nothing when unset, empty, or 65,536 characters or longer.
  virtual String EnvironmentValue(StringView name) = 0;
  // ExpandEnvironmentStringsW into a buffer of `buffer_chars` characters. False when the
  // system reports failure or the result does not fit; `result` is then unchanged.
  virtual bool ExpandEnvironment(StringView text, size_t buffer_chars, String& result) = 0;
  virtual String WindowsFolder() = 0;    // GetWindowsDirectoryW
  virtual String SystemFolder() = 0;     // GetSystemDirectoryW
  virtual String TempPath() = 0;         // GetTempPathW, as the system gives it
  virtual String UserName() = 0;         // GetUserNameW
  // True when `path` is not empty and can be made the current directory (the previous one
  // is restored at once), or when that is refused with access denied.
  virtual bool FolderExists(StringView path) = 0;
  virtual void CreateFolder(StringView path) = 0;

  // Facts of the system and of the running installer that the variables need.
  virtual const OsVersionInfo& Os() = 0;
  virtual bool IsServerR2() = 0;            // GetSystemMetrics(SM_SERVERR2)
  virtual String InstallerPath() = 0;       // GetModuleFileNameW; nothing beyond 1,024 characters
  virtual bool IsRemoteDrive(char16_t letter) = 0;  // GetDriveTypeA("X:\") is DRIVE_REMOTE

  // The temporary folder, resolved on first use through these sources and then kept.
  // The system provider lives for the process, so for the engine this is once per process.
  String TemporaryFolder();

 private:
  std::mutex temp_mutex_;  // a plain lock, not std::call_once: that one's thread layer is heavy
  bool temp_resolved_ = false;
  String temp_folder_;
};

// The provider that asks the running system (on native builds: one that yields nothing).
FolderSources& SystemSources();

}  // namespace bv
