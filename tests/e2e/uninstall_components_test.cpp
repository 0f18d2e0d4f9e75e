// Uninstall runs under Wine that undo the components of a product: a COM server and a type
// library that two products share (unregistered through the real regsvr32 and the system's
// type-library calls when the last one goes), a Windows Installer package made by wixl that
// Wine's Windows Installer removes, a driver package that the Setup API takes back, and
// fonts in each of the three removal modes, the questions answered in the real message box.
#include <gtest/gtest.h>
#include <windows.h>
#include <msi.h>
#include <shlobj.h>

#include <functional>

#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

const wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kSharedDlls[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const wchar_t kFontsKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const char16_t kServerClass[] = u"Software\\Classes\\CLSID\\{6C1B3E2A-0F4D-4B8E-9A71-2D5C3B9E4F13}";
const char16_t kServerMark[] = u"Software\\Brevandor Tests\\Shared Server";
const char16_t kTypeLibrary[] = u"TypeLib\\{3F2B7A11-5C4E-4D8B-9E21-7A6C0B1D2E3F}";
const wchar_t kPackageCode[] = L"{5E0D3C2B-1A4A-4F7E-8D6C-3B2A19F0E4D7}";

struct Product {
  const char16_t* installer;
  String name;
  String folder;
};
const Product kA = {u"shared_a", u"Bv Shared A", u"C:\\BvShA"};
const Product kB = {u"shared_b", u"Bv Shared B", u"C:\\BvShB"};

struct Font {
  const char16_t* file;
  const wchar_t* name;
};
const Font kMono = {u"DejaVuSansMono.ttf", L"Bv Uninstall Mono (TrueType)"};
const Font kSerif = {u"DejaVuSerif.ttf", L"Bv Uninstall Serif (TrueType)"};

String Installer(const Product& p) { return BuildDir() + u"\\fixtures\\uninstall-components\\" + p.installer + u".exe"; }
String KeyPath(const Product& p) { return S(kUninstallRoot) + p.name; }

String Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE);
  return S(path);
}
String ServerFile() { return Folder(CSIDL_SYSTEM) + u"\\bvcomshared.dll"; }
String TypeLibraryFile() { return Folder(CSIDL_SYSTEM) + u"\\bvshared.tlb"; }
String DriverFile() { return Folder(CSIDL_WINDOWS) + u"\\inf\\bvundriver.inf"; }
String FontFile(const Font& f) { return Folder(CSIDL_FONTS) + u"\\" + f.file; }
String PackageFile() { return Folder(CSIDL_PROGRAM_FILES) + u"\\Brevandor Shared Package\\package-readme.txt"; }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

bool KeyExists(HKEY root, const String& path, REGSAM view = 0) {
  HKEY k;
  if (RegOpenKeyExW(root, W(path), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

String ReadText(HKEY root, const String& path, const wchar_t* name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(root, W(path), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return u"(missing)";
  return S(value);
}

String ProductValue(const Product& p, const wchar_t* name) {
  return ReadText(HKEY_LOCAL_MACHINE, KeyPath(p), name);
}

void SetProductDword(const Product& p, const wchar_t* name, DWORD value) {
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// The count of a shared file, or -1 when it has none.
int SharedCount(const String& path) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSharedDlls, W(path), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return -1;
  return static_cast<int>(value);
}

bool FontRegistered(const Font& f) {
  return ReadText(HKEY_LOCAL_MACHINE, S(kFontsKey), f.name) == f.file;
}

// The package's state as Windows Installer knows it (INSTALLSTATE_DEFAULT: installed).
int PackageState() {
  using Query = INSTALLSTATE(WINAPI*)(LPCWSTR);
  static HMODULE msi = LoadLibraryW(L"msi.dll");
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiQueryProductStateW")));
  return query ? query(kPackageCode) : -100;
}
bool PackageInstalled() { return PackageState() == INSTALLSTATE_DEFAULT; }

DWORD ProductDword(const Product& p, const wchar_t* name) {
  DWORD value = 0xDEAD, size = sizeof value;
  RegGetValueW(HKEY_LOCAL_MACHINE, W(KeyPath(p)), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

void DeleteTree(HKEY root, const String& path, REGSAM view = 0) {
  HKEY k;
  if (RegOpenKeyExW(root, W(path), 0, KEY_ALL_ACCESS | view, &k) == ERROR_SUCCESS) {
    RegDeleteTreeW(k, nullptr);
    RegCloseKey(k);
  }
  RegDeleteKeyExW(root, W(path), view, 0);
}

void DeleteValue(HKEY root, const wchar_t* path, const String& name) {
  HKEY k;
  if (RegOpenKeyExW(root, path, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueW(k, W(name));
  RegCloseKey(k);
}

// Nothing of either product: as before any installation.
void Reset() {
  if (PackageInstalled()) RunAndWait(u"msiexec.exe /x " + S(kPackageCode) + u" /qn", 60000);
  for (const Product* p : {&kA, &kB}) {
    RunAndWait(u"cmd.exe /c rd /s /q \"" + p->folder + u"\"", 10000);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(KeyPath(*p)), KEY_WOW64_32KEY, 0);
  }
  DeleteTree(HKEY_LOCAL_MACHINE, kServerClass);
  DeleteTree(HKEY_LOCAL_MACHINE, kServerMark);
  DeleteTree(HKEY_CLASSES_ROOT, kTypeLibrary);
  for (const String& file : {ServerFile(), TypeLibraryFile()}) {
    DeleteFileW(W(file));
    DeleteValue(HKEY_LOCAL_MACHINE, kSharedDlls, file);
  }
  for (const Font* f : {&kMono, &kSerif}) {
    RemoveFontResourceW(W(FontFile(*f)));
    DeleteFileW(W(FontFile(*f)));
    DeleteValue(HKEY_LOCAL_MACHINE, kFontsKey, S(f->name));
  }
  DeleteFileW(W(DriverFile()));
}

void Install(const Product& p) {
  ASSERT_EQ(RunAndWait(Quoted(Installer(p)) + u" /silent", 120000), 1u);
  ASSERT_NE(ProductValue(p, L"UninstallString"), u"(missing)") << "the installation registered no uninstaller";
}

// After a successful run the uninstaller's batch removes it and the installation folder a
// moment after it ended: waits for that, so that it cannot meet the next installation.
void WaitForSelfDeletion(const Product& p) {
  for (int i = 0; i < 300 && Exists(p.folder); ++i) Sleep(100);
  EXPECT_FALSE(Exists(p.folder)) << "the uninstaller's folder stays";
}

// The product's quiet uninstallation (/a): asks nothing, so it ends without anybody
// answering (a box would keep it waiting until the deadline kills it).
void UninstallQuietly(const Product& p) {
  EXPECT_EQ(RunAndWait(ProductValue(p, L"QuietUninstallString"), 120000), 0u);
  EXPECT_EQ(ProductValue(p, L"UninstallString"), u"(missing)") << "the key of " << bv::ToUtf8(p.name) << " stays";
  WaitForSelfDeletion(p);
}

// The next box that asks something: a dialog of the process with a caption or a text (a
// window that is still being made or taken down has neither yet).
HWND WaitForQuestion(const Process& p, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    HWND box = WaitForBox(p, timeout_ms - (GetTickCount() - start));
    if (!box) return nullptr;
    if (!WindowText(box).empty() || !StaticTexts(box).empty()) return box;
    Sleep(20);
  }
  return nullptr;
}

// Runs the product's UninstallString as a person would: answers the confirmation with Yes
// and every further box with the button `answer` names for its text (a caption and its
// texts); returns the boxes' texts in the order they came.
std::vector<String> UninstallAnswering(const Product& p, const std::function<String(const String&)>& answer) {
  std::vector<String> seen;
  Process proc = StartProcess(ProductValue(p, L"UninstallString"));
  for (int boxes = 0; boxes < 10; ++boxes) {
    HWND box = WaitForQuestion(proc, 30000);
    if (!box) break;
    String text = WindowText(box) + u": " + StaticTexts(box);
    String button = boxes == 0 ? String(u"Yes") : answer(text);
    if (boxes > 0) seen.push_back(text);
    EXPECT_TRUE(PressButton(box, button)) << bv::ToUtf8(text) << " has no button " << bv::ToUtf8(button);
    for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);
  }
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  WaitForSelfDeletion(p);
  return seen;
}

#define EXPECT_HAS(text, part) \
  EXPECT_NE(bv::ToUtf8(text).find(part), std::string::npos) << "missing: " << (part) << "\n" << bv::ToUtf8(text)

class UninstallComponents : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
};

// ---- shared COM server and type library -----------------------------------------------

TEST_F(UninstallComponents, SharedServerAndTypeLibraryStayUntilTheLastProductGoes) {
  Install(kA);
  Install(kB);
  ASSERT_EQ(SharedCount(ServerFile()), 2);
  ASSERT_EQ(SharedCount(TypeLibraryFile()), 2);
  ASSERT_EQ(bv::ToUtf8(ReadText(HKEY_LOCAL_MACHINE, kServerClass, L"RegisteredBy")), "regsvr32.exe");
  ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, String(kTypeLibrary) + u"\\1.0"));

  // The first product goes: the counts go down, the files and their registrations stay.
  UninstallQuietly(kA);
  EXPECT_EQ(SharedCount(ServerFile()), 1);
  EXPECT_EQ(SharedCount(TypeLibraryFile()), 1);
  EXPECT_TRUE(Exists(ServerFile()));
  EXPECT_TRUE(Exists(TypeLibraryFile()));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kServerClass));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kServerMark)) << "the server was unregistered while still in use";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, String(kTypeLibrary) + u"\\1.0"));

  // The last one: regsvr32 /u unregisters the server, the type library's keys go, the
  // counts are deleted with the files.
  UninstallQuietly(kB);
  EXPECT_EQ(SharedCount(ServerFile()), -1);
  EXPECT_EQ(SharedCount(TypeLibraryFile()), -1);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kServerClass));
  EXPECT_EQ(bv::ToUtf8(ReadText(HKEY_LOCAL_MACHINE, kServerMark, L"UnregisteredBy")), "regsvr32.exe");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, String(kTypeLibrary) + u"\\1.0"));
  EXPECT_FALSE(Exists(ServerFile()));
  EXPECT_FALSE(Exists(TypeLibraryFile()));
}

// A product that asks before it removes a shared file nobody uses: the person keeps the
// server (unregistered all the same) and lets the type library go.
TEST_F(UninstallComponents, SharedFileQuestionKeepsTheFileOnNo) {
  Install(kB);
  ASSERT_EQ(SharedCount(ServerFile()), 1);
  std::vector<String> boxes = UninstallAnswering(kB, [](const String& text) -> String {
    return text.find(u"bvcomshared.dll") != String::npos ? u"No" : u"Yes";
  });
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_HAS(boxes[0], "Remove Shared File: The shared file\r\n" + bv::ToUtf8(ServerFile()) +
                           "\r\nis no longer used by any other program that Windows knows of. Remove it?");
  EXPECT_HAS(boxes[1], bv::ToUtf8(TypeLibraryFile()));
  EXPECT_TRUE(Exists(ServerFile()));
  EXPECT_EQ(SharedCount(ServerFile()), -1);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kServerClass)) << "unregistered before the question";
  EXPECT_FALSE(Exists(TypeLibraryFile()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, String(kTypeLibrary) + u"\\1.0"));
}

// ---- Windows Installer package and driver package -------------------------------------

TEST_F(UninstallComponents, PackageAndDriverGoWithTheProduct) {
  Install(kA);
  ASSERT_TRUE(PackageInstalled());
  ASSERT_TRUE(Exists(PackageFile()));
  ASSERT_TRUE(Exists(DriverFile()));

  UninstallQuietly(kA);
  EXPECT_FALSE(PackageInstalled()) << "state " << PackageState();
  EXPECT_FALSE(Exists(PackageFile()));
  EXPECT_FALSE(Exists(DriverFile()));
  EXPECT_FALSE(Exists(kA.folder + u"\\bvshared.msi"));
}

// A package that cannot be removed (its file is damaged) fails the run and stays in the
// uninstall data with its file; the retry, with the package whole again, removes it.
TEST_F(UninstallComponents, PackageThatCannotBeRemovedIsKeptForARetry) {
  Install(kA);
  ASSERT_TRUE(PackageInstalled());
  const String package = kA.folder + u"\\bvshared.msi";
  const String whole = kA.folder + u"-package.msi";
  ASSERT_TRUE(CopyFileW(W(package), W(whole), FALSE));
  HANDLE h = CreateFileW(W(package), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "no package", 10, &written, nullptr);
  CloseHandle(h);

  EXPECT_EQ(RunAndWait(ProductValue(kA, L"QuietUninstallString"), 120000), 0u);
  EXPECT_TRUE(PackageInstalled());
  EXPECT_NE(ProductValue(kA, L"UninstallString"), u"(missing)") << "a failed run keeps the key";
  std::string rest = ReadWholeFile(kA.folder + u"\\uninst\\Uninstall.DAT");
  EXPECT_EQ(rest.substr(0, rest.find("\r\n\r\n[Strings]")), "C:\\BvShA\\bvshared.msi\r\n");
  EXPECT_NE(rest.find("\r\n\r\n[MSI]\r\n\"C:\\BvShA\\bvshared.msi\",2\r\n"), std::string::npos) << rest;
  EXPECT_FALSE(Exists(DriverFile())) << "the rest of the product went";
  EXPECT_FALSE(Exists(FontFile(kMono)));

  ASSERT_TRUE(CopyFileW(W(whole), W(package), FALSE));
  DeleteFileW(W(whole));
  UninstallQuietly(kA);
  EXPECT_FALSE(PackageInstalled()) << "state " << PackageState();
  EXPECT_FALSE(Exists(PackageFile()));
}

// ---- fonts -----------------------------------------------------------------------------

TEST_F(UninstallComponents, FontsByTheirRemovalMode) {
  const struct Case {
    const char* why;
    DWORD mode;              // UninstallFonts; -1: as the project wrote it ("ask")
    const char16_t* answers; // per font question, in order: Y yes, N no, A yes to all
    bool mono_stays, serif_stays;
  } cases[] = {
      {"keep", 0, u"", true, true},
      {"remove", 2, u"", false, false},
      {"ask: no, then yes", static_cast<DWORD>(-1), u"NY", true, false},
      {"ask: yes to all at the first", static_cast<DWORD>(-1), u"A", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    Install(kA);
    ASSERT_TRUE(Exists(FontFile(kMono)) && Exists(FontFile(kSerif)));
    ASSERT_TRUE(FontRegistered(kMono) && FontRegistered(kSerif));
    ASSERT_EQ(ProductDword(kA, L"UninstallFonts"), 1u) << "the project's \"ask\"";
    if (c.mode != static_cast<DWORD>(-1)) SetProductDword(kA, L"UninstallFonts", c.mode);

    size_t asked = 0;
    std::vector<String> boxes = UninstallAnswering(kA, [&](const String& text) -> String {
      char16_t a = asked < std::char_traits<char16_t>::length(c.answers) ? c.answers[asked] : u'?';
      ++asked;
      if (text.find(u"Remove Font") == String::npos) return u"OK";
      return a == u'Y' ? u"Yes" : a == u'N' ? u"No" : u"Yes to All";
    });
    // One question per font asked, the fonts in their order; none in the other modes.
    ASSERT_EQ(boxes.size(), std::char_traits<char16_t>::length(c.answers));
    if (!boxes.empty()) {
      EXPECT_HAS(boxes[0], "Remove Font: ");
      EXPECT_HAS(boxes[0], "Bv Uninstall Mono");
    }
    if (boxes.size() > 1) {
      EXPECT_HAS(boxes[1], "Bv Uninstall Serif");
    }

    EXPECT_EQ(Exists(FontFile(kMono)), c.mono_stays);
    EXPECT_EQ(FontRegistered(kMono), c.mono_stays);
    EXPECT_EQ(Exists(FontFile(kSerif)), c.serif_stays);
    EXPECT_EQ(FontRegistered(kSerif), c.serif_stays);
    EXPECT_EQ(ProductValue(kA, L"UninstallString"), u"(missing)");
  }
}

// A run that fails (a locked file) keeps the key with the fonts the person chose to keep;
// the retry finds only those.
TEST_F(UninstallComponents, FontsThatStayAreWrittenBackForTheRetry) {
  Install(kA);
  EXPECT_EQ(bv::ToUtf8(ProductValue(kA, L"ProductFonts")),
            "\"Bv Uninstall Mono (TrueType)\" \"DejaVuSansMono.ttf\" "
            "\"Bv Uninstall Serif (TrueType)\" \"DejaVuSerif.ttf\" ");
  const String locked = kA.folder + u"\\DejaVu-copyright.txt";
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"bv_fonts_ready");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"bv_fonts_release");
  Process holder = StartProcess(Quoted(BuildDir() + u"\\..\\windows\\out\\hold_file.exe") + u" " + Quoted(locked) +
                                u" bv_fonts_ready bv_fonts_release");
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  Process proc = StartProcess(ProductValue(kA, L"UninstallString"));
  std::vector<String> seen;
  for (int boxes = 0; boxes < 6; ++boxes) {
    HWND box = WaitForQuestion(proc, 30000);
    if (!box) break;
    String text = WindowText(box) + u": " + StaticTexts(box);
    seen.push_back(text);
    String button = boxes == 0 ? u"Yes" : text.find(u"Bv Uninstall Mono") != String::npos ? u"No"
                                      : text.find(u"Remove Font") != String::npos      ? u"Yes"
                                                                                         : u"OK";
    EXPECT_TRUE(PressButton(box, button)) << bv::ToUtf8(text);
    for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20);
  }
  EXPECT_EQ(WaitExit(proc, 60000), 0u);
  ASSERT_EQ(seen.size(), 4u) << "confirmation, two fonts, the warning";
  EXPECT_HAS(seen[3], "Could not remove " + bv::ToUtf8(locked));
  EXPECT_EQ(bv::ToUtf8(ProductValue(kA, L"ProductFonts")), "\"Bv Uninstall Mono (TrueType)\" \"DejaVuSansMono.ttf\" ");
  EXPECT_TRUE(Exists(FontFile(kMono)));
  EXPECT_FALSE(Exists(FontFile(kSerif)));

  SetEvent(release);
  EXPECT_EQ(WaitExit(holder, 20000), 0u);
  CloseHandle(ready);
  CloseHandle(release);
  SetProductDword(kA, L"UninstallFonts", 2);
  UninstallQuietly(kA);
  EXPECT_FALSE(Exists(FontFile(kMono)));
  EXPECT_FALSE(FontRegistered(kMono));
}

}  // namespace
}  // namespace bvtest
