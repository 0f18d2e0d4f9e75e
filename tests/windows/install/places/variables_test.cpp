// Variables under Wine: the edge cases of the expansion with the engine's own sources and
// the system's environment expansion, and every variable as the engine computes it in a
// helper process, compared with what Wine's shell, registry and environment say.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <map>
#include <string>

#include "folder_test_sources.h"
#include "install/places/folders.h"
#include "install/places/variables.h"
#include "window_driver.h"

namespace bv {
namespace {

using bvtest::TestSources;

// An empty string means the shell has no folder with this number.
String Csidl(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return {};
  return S(path);
}

String Env(const char16_t* name) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name), buf, 1024);
  return n ? S(buf, n) : String();
}

String WinDir() {
  wchar_t path[MAX_PATH];
  return S(path, GetWindowsDirectoryW(path, MAX_PATH));
}

// The trailing backslash is dropped only from paths longer than 3 characters, so a drive root like
// "C:\\" keeps it.
String SystemTemp() {
  wchar_t temp[MAX_PATH + 1];
  String t = S(temp, GetTempPathW(MAX_PATH, temp));
  if (t.size() > 3 && t.back() == u'\\') t.pop_back();
  return t;
}

// A string value of HKLM\Software\Microsoft\Windows\CurrentVersion in the given view.
String CurrentVersionValue(const wchar_t* name, REGSAM view) {
  // view is 0 for this process's own registry view, or KEY_WOW64_32KEY or KEY_WOW64_64KEY to read
  // the other one.
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE | view,
                    &k) != ERROR_SUCCESS)
    return {};
  wchar_t buf[1024] = {};
  // One character less than the buffer is offered, so the zeroed last element stays a terminator
  // even if the value fills the rest.
  DWORD bytes = sizeof(buf) - sizeof(wchar_t);
  LONG rc = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes);
  RegCloseKey(k);
  // A missing key or value, or any read error, gives an empty string.
  return rc == ERROR_SUCCESS ? S(buf) : String();
}

// The baseline inputs. old_version is left unset, which the "no earlier installation" case depends
// on.
VariableInputs Inputs() {
  VariableInputs in;
  in.product_name = u"Demo";
  in.version = u"3.1";
  in.install_folder = u"C:\\Apps\\Demo";
  return in;
}

// ExpandVariables edits the text in place, and this copy lets a case compare the result directly.
String Expand(String text, const VariableInputs& in, FolderSources& src) {
  ExpandVariables(text, in, src);
  return text;
}

// Sets an environment variable of this process for the life of the object.
class ScopedEnv {
 public:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
  // Passing nullptr deletes the variable, so any value it had before the object was made is not
  // restored.
  ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

TEST(Variables, EdgeCases) {
  TestSources src;
  // Used by the nested case below, where a value inserted for %Version% contains this environment
  // name.
  ScopedEnv product_env(L"BrevandorProductName", L"from the environment");
  struct Case {
    const char* what;
    VariableInputs in;
    String text;
    String expected;
  };
  VariableInputs in = Inputs();
  VariableInputs none = Inputs();
  VariableInputs dots = Inputs();
  // "2..5" is expected to give major 2 and minor 5.
  dots.old_version = u"2..5";
  VariableInputs seven = Inputs();
  // A version with no dot gives a major of 7 and an empty minor.
  seven.old_version = u"7";
  VariableInputs nested = Inputs();
  // Tracing "%ProductName%": it becomes "Demo %Version%", and the Version row, which comes later,
  // then inserts "3.1 %ProductName% %BrevandorProductName%". The ProductName row has already run,
  // so that name stays, and environment expansion replaces the last name.
  nested.product_name = u"Demo %Version%";
  nested.version = u"3.1 %ProductName% %BrevandorProductName%";
  VariableInputs unc = Inputs();
  unc.install_folder = u"\\\\server\\share\\Demo";
  VariableInputs x64 = Inputs();
  x64.product_64bit = true;
  const String temp = SystemTemp();
  const String root = Env(u"SystemRoot");
  // %installdir% matches in lower case, while the OldVersion rows are replaced only in their exact
  // spelling, as the "exact rows" case shows. Names no row or variable knows, and lone '%' signs,
  // are left as written.
  Case cases[] = {
      {"no percent sign", in, u"plain text, C:\\x", u"plain text, C:\\x"},
      {"lower-case name", in, u"%installdir%\\bin", u"C:\\Apps\\Demo\\bin"},
      {"exact rows", dots, u"%OldVersionMajor%|%oldversionmajor%|%OLDVERSIONMINOR%",
       u"2|%oldversionmajor%|%OLDVERSIONMINOR%"},
      {"no earlier installation", none, u"[%OldVersion%][%OldVersionMajor%][%OldVersionMinor%][%Existing%]",
       u"[][][][0]"},
      {"old version 2..5", dots, u"%OldVersion% %OldVersionMajor% %OldVersionMinor%", u"2..5 2 5"},
      {"old version 7", seven, u"[%OldVersionMajor%][%OldVersionMinor%]", u"[7][]"},
      {"common dir of a 32-bit product", in, u"%CommonDir%", CommonFilesFolder(kView32, src)},
      {"common dir 32", in, u"%CommonDir32%", Csidl(43)},
      {"programs dir of a 64-bit product", x64, u"%ProgramsDir%|%CommonDir%",
       Env(u"ProgramW6432") + u"|" + Env(u"CommonProgramW6432")},
      {"temp twice", in, u"%Temp%\\%TEMP%", temp + u"\\" + temp},
      {"later row expands an inserted name", nested, u"%ProductName%",
       u"Demo 3.1 %ProductName% from the environment"},
      {"unknown word", in, u"%BrevandorNoSuchThing%", u"%BrevandorNoSuchThing%"},
      {"lone percent signs", in, u"100% of %InstallDir% and 50%", u"100% of C:\\Apps\\Demo and 50%"},
      {"network share", unc, u"%NetworkInstall%[%InstallDrive%]", u"1[]"},
      {"local drive", in, u"%NetworkInstall%[%InstallDrive%]", u"0[C:]"},
      {"environment after the rows", in, u"%SystemRoot%\\%InstallDir%", root + u"\\C:\\Apps\\Demo"},
      {"bits", in, u"%Bits%", u"64"},
      {"boot drive", in, u"%BootDrive%", u"C:"},
      {"inetpub default", in, u"%Inetpub%", u"c:\\Inetpub"},
  };
  // Each case runs against the same TestSources, which defaults to a 64-bit system. That is why
  // %Bits% is expected to be "64".
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(Expand(c.text, c.in, src)), ToUtf8(c.expected)) << c.what;
}

TEST(Variables, EnvironmentExpansionThatDoesNotFitLeavesTheRows) {
  TestSources src;
  const String root = Env(u"SystemRoot");
  String fits = String(31000, u'x') + u"%SystemRoot%";
  // 31000 characters plus the expanded root still fit within the system's expansion limit.
  EXPECT_EQ(Expand(fits, Inputs(), src), String(31000, u'x') + root);
  // Beyond the system's limit the expansion fails: the rows are replaced, the rest stays.
  String big = u"%InstallDir%" + String(40000, u'x') + u"%SystemRoot%";
  EXPECT_EQ(Expand(big, Inputs(), src), u"C:\\Apps\\Demo" + String(40000, u'x') + u"%SystemRoot%");
  String empty;
  // Empty text stays empty.
  EXPECT_EQ(Expand(empty, Inputs(), src), u"");
}

TEST(Variables, ValuesAreComputedAtEachCall) {
  TestSources src;
  VariableInputs in = Inputs();
  EXPECT_EQ(Expand(u"%Version%", in, src), u"3.1");
  in.version = u"3.2";
  EXPECT_EQ(Expand(u"%Version%", in, src), u"3.2");
  // Folders too: a source that stops answering shows at the next call.
  bvtest::ScratchKey key(u"EachCall");
  src.scratch = key.path();
  EXPECT_EQ(Expand(u"%DesktopDir%", in, src), Csidl(16));
  // Switching the shell's desktop off after the first call changes the next answer, so nothing is
  // cached between calls.
  src.shell_off = {16};
  EXPECT_EQ(Expand(u"%DesktopDir%", in, src), WinDir() + u"\\Desktop");
}

TEST(Variables, A32BitSystemHasOneView) {
  TestSources src;
  src.is_64bit = false;
  VariableInputs in = Inputs();
  in.product_64bit = true;
  // On a 32-bit system %Bits% is "32" even for a 64-bit product, and the 64-bit names give the
  // same folders as the 32-bit ones.
  EXPECT_EQ(Expand(u"%Bits%", in, src), u"32");
  EXPECT_EQ(Expand(u"%ProgramsDir64%", in, src), Expand(u"%ProgramsDir32%", in, src));
  EXPECT_EQ(Expand(u"%CommonDir64%", in, src), Expand(u"%CommonDir32%", in, src));
  EXPECT_EQ(Expand(u"%ProgramsDir%", in, src), Csidl(38));
}

// Runs the printing helper (from `exe`) and returns its name=value lines.
std::map<std::string, std::string> PrintedVariables(const String& exe) {
  // The output file is deleted first, so a file left from an earlier run cannot be mistaken for
  // the helper's output.
  const String out = bvtest::WinePath(std::string(getenv("BV_BUILD_DIR"))) + u"\\printed-variables.txt";
  DeleteFileW(W(out));
  DWORD code = bvtest::RunAndWait(bvtest::Quoted(exe) + u" " + bvtest::Quoted(out));
  // A non-zero exit fails the test, but whatever the helper wrote is still parsed.
  EXPECT_EQ(code, 0u);
  std::map<std::string, std::string> values;
  HANDLE f = CreateFileW(W(out), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return values;
  // One ReadFile of at most 1 << 20 bytes, after which the text is cut to the bytes actually read.
  std::string text(1 << 20, '\0');
  DWORD got = 0;
  ReadFile(f, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(W(out));
  text.resize(got);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // The search for '=' starts at index 1, so a line starting with '=' never yields an empty
    // name.
    size_t eq = line.find('=', 1);
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    // Skips the CRLF. A last line without one sets pos past the end, which ends the loop.
    pos = end + 2;
  }
  return values;
}

String HelperPath() { return bvtest::BuildDir() + u"\\..\\windows\\out\\print_variables.exe"; }

TEST(VariablesPrinted, EveryVariableAgreesWithWine) {
  std::map<std::string, std::string> v = PrintedVariables(HelperPath());
  // The exact count is checked before any value is compared.
  ASSERT_EQ(v.size(), 56u + 7u);
  for (auto& [name, value] : v) std::printf("%s=%s\n", name.c_str(), value.c_str());

  wchar_t sys[MAX_PATH];
  const String system_dir = S(sys, GetSystemDirectoryW(sys, MAX_PATH));
  const String win = WinDir();
  // Rebuilt here the way the engine does it: first entry only, %SystemRoot% replaced, and the
  // Windows folder's INF when the value is empty.
  String device = CurrentVersionValue(L"DevicePath", 0);
  device = device.substr(0, device.find(u';'));
  if (device.empty()) device = win + u"\\INF";
  else ReplaceAll(device, u"%SystemRoot%", Env(u"SystemRoot"));
  String media = CurrentVersionValue(L"MediaPath", 0);
  if (media.empty()) media = win + u"\\Media";
  // When the shell has no common favorites folder, the per-user one is expected.
  const String favorites_all = Csidl(31).empty() ? Csidl(6) : Csidl(31);

  std::map<std::string, String> expected = {
      {"%AppDataAllDir%", Csidl(35)},
      {"%AppDataDir%", Csidl(26)},
      {"%Automatic%", u"0"},
      {"%Bits%", u"64"},
      {"%BootDrive%", u"C:"},
      {"%CommonDir%", Csidl(43)},
      {"%CommonDir32%", Csidl(43)},
      {"%CommonDir64%", Env(u"CommonProgramW6432")},
      {"%DesktopAllDir%", Csidl(25)},
      {"%DesktopDir%", Csidl(16)},
      {"%DesktopShortcuts%", Csidl(16)},
      {"%DeviceDir%", device},
      {"%DocumentAllDir%", Csidl(46)},
      {"%DocumentDir%", Csidl(5)},
      {"%Existing%", u"2"},
      {"%FavoritesAllDir%", favorites_all},
      {"%FavoritesDir%", Csidl(6)},
      {"%FontDir%", Csidl(20)},
      {"%Inetpub%", u"c:\\Inetpub"},
      {"%InstallDir%", u"C:\\Apps\\Print Demo"},
      {"%InstallDrive%", u"C:"},
      {"%InstallerFilename%", u"print_variables.exe"},
      {"%Language%", u"English"},
      {"%MediaDir%", media},
      {"%NetworkInstall%", u"0"},
      {"%OldVersion%", u"1.2.3"},
      {"%OldVersionMajor%", u"1"},
      {"%OldVersionMinor%", u"2"},
      {"%Portable%", u"0"},
      {"%ProductName%", u"Print Demo"},
      {"%CompanyName%", u""},
      {"%ProgramsDir%", Csidl(38)},
      {"%ProgramsDir32%", Csidl(38)},
      {"%ProgramsDir64%", Env(u"ProgramW6432")},
      {"%SharedDir%", u"C:\\Apps\\Shared"},
      {"%SMProgramsAllDir%", Csidl(23)},
      {"%SMProgramsDir%", Csidl(2)},
      {"%StartMenuAllDir%", Csidl(22)},
      {"%StartMenuChosen%", Csidl(2) + u"\\Print Demo"},
      {"%StartMenuDir%", Csidl(11)},
      {"%StartupAllDir%", Csidl(24)},
      {"%StartupDir%", Csidl(7)},
      {"%SystemDir%", system_dir},
      {"%Temp%", SystemTemp()},
      {"%UninstallDir%", u"C:\\Apps\\Print Demo\\uninstall"},
      {"%Version%", u""},
      {"%WinDir%", win},
      {"%OS%", u"36"},
      {"%OSMajor%", u"6"},
      {"%OSMinor%", u"1"},
      {"%OSName%", u"7"},
      {"%OSServer%", u"0"},
  };
  // v[name] inserts an empty string for an unprinted name, so a missing variable fails as an empty
  // value.
  for (auto& [name, value] : expected) EXPECT_EQ(v[name], ToUtf8(value)) << name;

  // What Wine's registry says of the two program-files views of a 64-bit prefix.
  EXPECT_EQ(v["%ProgramsDir32%"], ToUtf8(CurrentVersionValue(L"ProgramFilesDir", KEY_WOW64_32KEY)));
  EXPECT_EQ(v["%ProgramsDir64%"], ToUtf8(CurrentVersionValue(L"ProgramFilesDir", KEY_WOW64_64KEY)));
  EXPECT_EQ(v["%CommonDir64%"], ToUtf8(CurrentVersionValue(L"CommonFilesDir", KEY_WOW64_64KEY)));
  EXPECT_NE(v["%ProgramsDir32%"].find(" (x86)"), std::string::npos);
  // The 32-bit path minus its last 6 characters (" (x86)") must equal the 64-bit path.
  EXPECT_EQ(v["%ProgramsDir32%"].substr(0, v["%ProgramsDir32%"].size() - 6), v["%ProgramsDir64%"]);

  // The installer's own place (folder names compared without regard to case: Z: is a Unix folder).
  EXPECT_TRUE(EqualsIgnoreAsciiCase(FromUtf8(v["%InstallerFilepath%"]),
                                    FromUtf8(v["%InstallerDir%"]) + u"\\print_variables.exe"));
  // The helper is run from the build folder on Z:.
  EXPECT_EQ(v["%InstallerDrive%"], "Z:");
  EXPECT_FALSE(v["%InstallerDir%"].empty());

  // The long name: Wine first, then the version it reports.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // This export exists only in Wine's ntdll, so the assert fails when the test runs elsewhere.
  auto wine_get_version =
      reinterpret_cast<const char*(CDECL*)()>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  ASSERT_NE(wine_get_version, nullptr);
  // rfind with position 0 tests that the description starts with the Wine prefix.
  EXPECT_EQ(v["%OSDescription%"].rfind(std::string("WINE ") + wine_get_version() + " reporting as Windows 7", 0), 0u)
      << v["%OSDescription%"];
  EXPECT_NE(v["%OSDescription%"].find(" x64"), std::string::npos);
}

TEST(VariablesPrinted, InstallerInADriveRoot) {
  // The copy sits in a drive root, to check that %InstallerDir% keeps the root's backslash.
  const String copy = u"C:\\bv_print_root.exe";
  ASSERT_TRUE(CopyFileW(W(HelperPath()), W(copy), FALSE));
  std::map<std::string, std::string> v = PrintedVariables(copy);
  // The copy is deleted as soon as the helper has run.
  DeleteFileW(W(copy));
  EXPECT_EQ(v["%InstallerDir%"], "C:\\");
  EXPECT_EQ(v["%InstallerDrive%"], "C:");
  EXPECT_EQ(v["%InstallerFilename%"], "bv_print_root.exe");
  EXPECT_EQ(v["%InstallerFilepath%"], "C:\\bv_print_root.exe");
}

}  // namespace
}  // namespace bv
