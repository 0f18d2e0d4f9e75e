// Native builds have no system to ask: every source yields nothing, so the resolvers end
// in their literal fall-backs.
#include "install/places/folder_sources.h"

namespace bv {
namespace {

class NoSources : public FolderSources {
 public:
  String ShellFolder(int) override { return {}; }
  String KnownFolderPath(KnownFolder) override { return {}; }
  String RegistryText(RegistryRoot, StringView, StringView, size_t) override { return {}; }
  String EnvironmentValue(StringView) override { return {}; }
  bool ExpandEnvironment(StringView, size_t, String&) override { return false; }
  String WindowsFolder() override { return {}; }
  String SystemFolder() override { return {}; }
  String TempPath() override { return {}; }
  String UserName() override { return {}; }
  bool FolderExists(StringView) override { return false; }
  void CreateFolder(StringView) override {}
  const OsVersionInfo& Os() override { return CurrentOsVersion(); }
  bool IsServerR2() override { return false; }
  String InstallerPath() override { return {}; }
  bool IsRemoteDrive(char16_t) override { return false; }
};

}  // namespace

FolderSources& SystemSources() {
  static NoSources sources;
  return sources;
}

}  // namespace bv
