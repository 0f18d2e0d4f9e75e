// Real installers under Wine, damaged at one place each: the engine shows the corrupt error
// with its number (or the version mismatch), in a box that is answered, and exits with 1;
// silently it shows nothing and still exits with 1.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <vector>

#include "../fixtures/container_fixtures.h"
#include "built_installer.h"
#include "core/win32/wide.h"
#include "payload/container.h"
#include "window_driver.h"

namespace bvtest {
namespace {

String Fixture(const char* name) {
  return BuildDir() + u"\\fixtures\\container\\" + bv::FromUtf8(name);
}

String ExpectedMessage(const bvfixtures::DamagedInstaller& d) {
  if (d.corrupt_number == bvfixtures::kVersionMismatch) return bv::VersionMismatchMessage("44.0");
  return bv::CorruptMessage(d.corrupt_number, bv::FromUtf8(d.localized));
}

// The first message box that is not the greeting: these products keep the default greeting
// style, which greets in a message box with OK and Cancel (an error box has OK alone).
HWND ErrorBox(const Process& p) {
  HWND box = PassPagesToMessageBox(p);
  for (int i = 0; i < 3 && box && GetDlgItem(box, IDCANCEL); ++i) {
    PressButton(box, u"OK");
    for (int k = 0; k < 200 && IsWindow(box); ++k) Sleep(20);
    box = PassPagesToMessageBox(p);
  }
  return box;
}

class PayloadContainer : public ::testing::TestWithParam<bvfixtures::DamagedInstaller> {};

TEST_P(PayloadContainer, DamagedInstallerSaysWhyAndExitsOne) {
  const bvfixtures::DamagedInstaller& d = GetParam();
  Process p = StartProcess(Quoted(Fixture(d.file)));
  HWND box = ErrorBox(p);
  ASSERT_NE(box, nullptr) << d.file;
  EXPECT_EQ(bv::ToUtf8(WindowText(box)), d.caption);
  EXPECT_EQ(bv::ToUtf8(StaticTexts(box)), bv::ToUtf8(ExpectedMessage(d))) << d.file;
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(p), 1u) << d.file;
}

TEST_P(PayloadContainer, SilentlyNoWindowAndExitOne) {
  const bvfixtures::DamagedInstaller& d = GetParam();
  Process p = StartProcess(Quoted(Fixture(d.file)) + u" /silent");
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    EXPECT_TRUE(TopWindows(p.pid).empty()) << d.file;
  EXPECT_EQ(WaitExit(p), 1u) << d.file;
}

INSTANTIATE_TEST_SUITE_P(Damage, PayloadContainer, ::testing::ValuesIn(bvfixtures::kDamagedInstallers),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// Polls the process's windows until it ends; true when none ever appeared.
bool EndsWithoutAWindow(Process& p, DWORD& exit_code) {
  bool windowless = true;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(p.handle, 10) == WAIT_TIMEOUT && GetTickCount() - start < 20000)
    if (!TopWindows(p.pid).empty()) windowless = false;
  exit_code = WaitExit(p);
  return windowless;
}

TEST(PayloadContainerSound, SoundInstallersRunWithoutAnError) {
  for (const char* file : bvfixtures::kSoundInstallers) {
    // Silent: no window at all.
    Process p = StartProcess(Quoted(Fixture(file)) + u" /silent");
    DWORD code = 0;
    EXPECT_TRUE(EndsWithoutAWindow(p, code)) << file;
    EXPECT_EQ(code, 1u) << file;
    // Automatic: a final message may come, an error never.
    std::vector<String> boxes;
    DWORD automatic = RunAnsweringBoxes(Quoted(Fixture(file)) + u" /a", &boxes);
    if (automatic == 0u) {
      // The uninstaller of the silent run was still open (Wine's shell reads its icon), so
      // its copy waits for the restart that an automatic run then asks for; the end of the
      // session may end the installer before it returns its own code.
      WIN32_FIND_DATAW fd;
      String pattern = String(bvfixtures::kInstallDir) + u"\\" + bvfixtures::kUninstallSubdir + u"\\VAD*.tmp";
      HANDLE waiting = FindFirstFileW(bv::W(pattern), &fd);
      EXPECT_NE(waiting, INVALID_HANDLE_VALUE) << file << ": exit code 0 without a restart";
      if (waiting != INVALID_HANDLE_VALUE) FindClose(waiting);
    } else {
      EXPECT_EQ(automatic, 1u) << file;
    }
    for (const String& b : boxes) EXPECT_NE(b.rfind(u"Error: ", 0), 0u) << file << ": " << bv::ToUtf8(b);
  }
}

String FolderOf(bvfixtures::Folder folder) {
  wchar_t path[MAX_PATH] = {};
  switch (folder) {
    case bvfixtures::kInstall: return bvfixtures::kInstallDir;
    case bvfixtures::kUninstall: return String(bvfixtures::kInstallDir) + u"\\" + bvfixtures::kUninstallSubdir;
    case bvfixtures::kShared:
      SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES_COMMON, FALSE);
      return bv::S(path) + u"\\" + bvfixtures::kSharedPath;
    case bvfixtures::kFonts:
      SHGetSpecialFolderPathW(nullptr, path, CSIDL_FONTS, FALSE);
      return bv::S(path);
    case bvfixtures::kSystem:
      GetSystemDirectoryW(path, MAX_PATH);
      return bv::S(path);
  }
  return {};
}

std::vector<uint8_t> ReadAll(const String& path, bool& exists) {
  std::vector<uint8_t> bytes;
  HANDLE f = CreateFileW(bv::W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  exists = f != INVALID_HANDLE_VALUE;
  if (!exists) return bytes;
  uint8_t buffer[65536];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  CloseHandle(f);
  return bytes;
}

// Every record of the archive lands in the folder its kind, flags and destination name,
// with its content and its date.
TEST(PayloadContainerSound, FilesLandInTheirFolders) {
  for (const char* file : bvfixtures::kSoundInstallers) {
    size_t count = sizeof(bvfixtures::kFixtureFiles) / sizeof(bvfixtures::kFixtureFiles[0]);
    for (size_t i = 0; i < count; ++i) {
      const bvfixtures::FixtureFile& f = bvfixtures::kFixtureFiles[i];
      DeleteFileW(bv::W(FolderOf(f.folder) + u"\\" + f.relative));
    }
    Process p = StartProcess(Quoted(Fixture(file)) + u" /silent");
    ASSERT_EQ(WaitExit(p), 1u) << file;
    for (size_t i = 0; i < count; ++i) {
      const bvfixtures::FixtureFile& f = bvfixtures::kFixtureFiles[i];
      String path = FolderOf(f.folder) + u"\\" + f.relative;
      bool exists = false;
      std::vector<uint8_t> content = ReadAll(path, exists);
      ASSERT_TRUE(exists) << file << ": " << bv::ToUtf8(path);
      ASSERT_EQ(content.size(), bvfixtures::FixtureSize(i)) << bv::ToUtf8(path);
      bool same = true;
      for (size_t at = 0; at < content.size() && same; ++at) same = content[at] == bvfixtures::FixtureByte(i, at);
      EXPECT_TRUE(same) << bv::ToUtf8(path);
      WIN32_FILE_ATTRIBUTE_DATA data;
      ASSERT_TRUE(GetFileAttributesExW(bv::W(path), GetFileExInfoStandard, &data));
      FILETIME local;
      SYSTEMTIME st;
      FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
      FileTimeToSystemTime(&local, &st);
      EXPECT_EQ(st.wYear, 2023) << bv::ToUtf8(path);
      EXPECT_EQ(st.wHour, 10) << bv::ToUtf8(path);
    }
  }
}

// A folder that cannot be made (a file holds its name) costs that one file only.
TEST(PayloadContainerSound, ABlockedFolderSkipsOnlyItsFile) {
  String install = bvfixtures::kInstallDir;
  CreateDirectoryW(L"C:\\BvFixture", nullptr);
  CreateDirectoryW(bv::W(install), nullptr);
  String sub = install + u"\\sub";
  DeleteFileW(bv::W(sub + u"\\k0deep.txt"));
  RemoveDirectoryW(bv::W(sub));
  DeleteFileW(bv::W(install + u"\\empty.txt"));
  HANDLE blocker = CreateFileW(bv::W(sub), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  CloseHandle(blocker);
  Process p = StartProcess(Quoted(Fixture("sound_xor.exe")) + u" /silent");
  EXPECT_EQ(WaitExit(p), 1u);
  DWORD attributes = GetFileAttributesW(bv::W(sub));
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // a later record was still written
  EXPECT_NE(GetFileAttributesW(bv::W(install + u"\\empty.txt")), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(bv::W(sub));
}

// Mode 2 follows the verifier's result under the rule: whatever this system says about
// the unsigned installer, the engine passes or fails it as the rule demands.
// Programs and DLLs are packed into blocks compressed with the x86 branch filter: the engine
// checks and decodes them like any other block and installs them byte for byte.
TEST(PayloadContainerSound, ProgramsPackedWithTheBranchFilterInstallByteForByte) {
  const String folder = u"C:\\BvBranchFilter";
  RunAndWait(u"cmd.exe /c rd /s /q \"" + folder + u"\"", 10000);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const String programs[] = {BinDir() + u"\\brevandor-engine.exe", bv::S(self)};
  std::string project = "[product]\nname = \"Bv Branch Filter\"\ninstall-folder = " + TomlText(folder) +
                        "\n[flags]\nuninstaller = false\n[archive]\nblock-size = 262144\ncompression-level = 1\n";
  for (const String& p : programs) project += "[[files]]\nsource = " + TomlText(p) + "\n";
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  String installer = bv::S(temp) + u"bv-branch-filter-setup.exe";
  ASSERT_EQ(BuildInstallerAt(project, BinDir() + u"\\brevandor-engine.exe", installer), "");
  EXPECT_EQ(RunAndWait(Quoted(installer) + u" /silent", 120000), 1u);
  for (const String& p : programs) {
    String name = p.substr(p.find_last_of(u'\\') + 1);
    bool source_exists = false, installed_exists = false;
    std::vector<uint8_t> source = ReadAll(p, source_exists);
    std::vector<uint8_t> installed = ReadAll(folder + u"\\" + name, installed_exists);
    ASSERT_TRUE(source_exists && installed_exists) << bv::ToUtf8(name);
    EXPECT_TRUE(source == installed) << bv::ToUtf8(name);
  }
  DeleteFileW(bv::W(installer));
  RunAndWait(u"cmd.exe /c rd /s /q \"" + folder + u"\"", 10000);
}

TEST(PayloadContainerSound, SignatureVerdictFollowsTheRule) {
  String path = Fixture(bvfixtures::kSignatureInstaller);
  SetLastError(0);
  int r = bv::VerifyFileSignature(path);
  DWORD last_error = GetLastError();
  bool passes = bv::SignatureResultPasses(r, last_error);
  std::printf("verifier result %d, last error 0x%08lX: %s\n", r, static_cast<unsigned long>(last_error),
              passes ? "passes" : "fails");
  if (passes) {
    Process p = StartProcess(Quoted(path) + u" /silent");
    EXPECT_EQ(WaitExit(p), 1u);
    return;
  }
  Process p = StartProcess(Quoted(path));
  HWND box = ErrorBox(p);
  ASSERT_NE(box, nullptr);
  String expected = bv::CorruptMessage(1000 + r, u"") + u"\r\nSystem error, code ";
  String text = StaticTexts(box);
  EXPECT_EQ(bv::ToUtf8(text.substr(0, expected.size())), bv::ToUtf8(expected));
  EXPECT_TRUE(PressButton(box, u"OK"));
  EXPECT_EQ(WaitExit(p), 1u);
}

// Files larger than the engine takes whole are written while they are decoded.
String LargeFolder(const char* tag) { return String(bvfixtures::kLargeFolder) + u"\\" + bv::FromUtf8(tag); }
String InstalledLarge(const char* tag) { return LargeFolder(tag) + u"\\" + bvfixtures::kLargeFileNameWide; }
String InstalledAfter(const char* tag) { return LargeFolder(tag) + u"\\after.txt"; }

TEST(PayloadContainerLarge, ALargeFileOverSeveralBlocksInstallsByteForByte) {
  DeleteFileW(bv::W(InstalledLarge("sound")));
  DeleteFileW(bv::W(InstalledAfter("sound")));
  Process p = StartProcess(Quoted(Fixture("large_sound.exe")) + u" /silent");
  EXPECT_EQ(WaitExit(p), 1u);
  bool exists = false;
  std::vector<uint8_t> content = ReadAll(InstalledLarge("sound"), exists);
  ASSERT_TRUE(exists);
  ASSERT_EQ(content.size(), bvfixtures::kLargeFileSize);
  size_t first_wrong = content.size();
  for (size_t i = 0; i < content.size() && first_wrong == content.size(); ++i)
    if (content[i] != static_cast<uint8_t>((i >> 12) ^ (i % 251))) first_wrong = i;
  EXPECT_EQ(first_wrong, content.size());
  // the record behind it was read from where the large one ended
  EXPECT_EQ(ReadAll(InstalledAfter("sound"), exists), (std::vector<uint8_t>{1, 2, 3}));
}

// The damage lies in the file's second half, after its first half was written: the run ends
// with the corrupt error (the damaged-installer table checks the message) and neither the
// broken file nor anything behind it is left as if installed. An older copy that the file
// would have replaced is kept as it was, and nothing is left beside it.
TEST(PayloadContainerLarge, ADamagedLargeFileIsNotLeftBehind) {
  struct {
    const char* file;
    const char* tag;
  } cases[] = {{"large_checksum.exe", "checksum"}, {"large_block_data.exe", "block"}};
  const std::vector<uint8_t> older = {'o', 'l', 'd', 'e', 'r', '\r', '\n'};
  for (const auto& c : cases) {
    for (bool older_there : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (older_there ? ", over an older copy" : ""));
      RunAndWait(u"cmd.exe /c rd /s /q \"" + LargeFolder(c.tag) + u"\"", 10000);
      if (older_there) {
        CreateDirectoryW(bv::W(bvfixtures::kLargeFolder), nullptr);
        ASSERT_TRUE(CreateDirectoryW(bv::W(LargeFolder(c.tag)), nullptr));
        HANDLE f = CreateFileW(bv::W(InstalledLarge(c.tag)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, older.data(), static_cast<DWORD>(older.size()), &written, nullptr);
        FILETIME long_ago = {0, 0x01A00000u};  // 1985: older than the installer's copy
        SetFileTime(f, nullptr, nullptr, &long_ago);
        CloseHandle(f);
      }
      Process p = StartProcess(Quoted(Fixture(c.file)) + u" /silent");
      EXPECT_EQ(WaitExit(p), 1u);
      bool exists = false;
      std::vector<uint8_t> left = ReadAll(InstalledLarge(c.tag), exists);
      EXPECT_EQ(exists, older_there);
      if (older_there) {
        EXPECT_EQ(left, older);
      }
      EXPECT_EQ(GetFileAttributesW(bv::W(InstalledAfter(c.tag))), INVALID_FILE_ATTRIBUTES);
      // nothing of the broken copy beside it
      WIN32_FIND_DATAW found;
      int entries = 0;
      HANDLE h = FindFirstFileW(bv::W(LargeFolder(c.tag) + u"\\*"), &found);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          if (found.cFileName[0] != L'.') ++entries;
        } while (FindNextFileW(h, &found));
        FindClose(h);
      }
      EXPECT_EQ(entries, older_there ? 1 : 0);
    }
  }
}

// 40 MB, ten of the builder's blocks, from a project: installed byte for byte.
TEST(PayloadContainerLarge, AFortyMegabyteFileFromTheBuilderInstallsByteForByte) {
  const String folder = u"C:\\BvLargeFile";
  RunAndWait(u"cmd.exe /c rd /s /q \"" + folder + u"\"", 10000);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const String source = bv::S(temp) + u"bv-large-source.txt";
  const String installer = bv::S(temp) + u"bv-large-setup.exe";
  std::vector<uint8_t> data;
  data.reserve(40u << 20);
  char line[64];
  for (unsigned n = 0; data.size() < (40u << 20); ++n) {
    int k = std::snprintf(line, sizeof line, "line %u of a large text file, %u\r\n", n, n * 2654435761u);
    data.insert(data.end(), line, line + k);
  }
  data.resize(40u << 20);
  HANDLE f = CreateFileW(bv::W(source), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(f);
  ASSERT_EQ(written, data.size());
  std::string project = "[product]\nname = \"Bv Large File\"\ninstall-folder = " + TomlText(folder) +
                        "\n[flags]\nuninstaller = false\n[archive]\ncompression-level = 1\n[[files]]\nsource = " +
                        TomlText(source) + "\n";
  ASSERT_EQ(BuildInstallerAt(project, BinDir() + u"\\brevandor-engine.exe", installer), "");
  EXPECT_EQ(RunAndWait(Quoted(installer) + u" /silent", 300000), 1u);
  bool exists = false;
  std::vector<uint8_t> installed = ReadAll(folder + u"\\bv-large-source.txt", exists);
  ASSERT_TRUE(exists);
  EXPECT_EQ(installed.size(), data.size());
  EXPECT_TRUE(installed == data);
  DeleteFileW(bv::W(installer));
  DeleteFileW(bv::W(source));
  RunAndWait(u"cmd.exe /c rd /s /q \"" + folder + u"\"", 10000);
}

}  // namespace
}  // namespace bvtest
