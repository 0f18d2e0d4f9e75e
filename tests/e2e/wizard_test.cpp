// The wizard driven as a person drives it: each page is found by its controls, its texts
// are read with WM_GETTEXT, edits are typed into and buttons pressed with messages, and
// the run's results are checked (where the files went, what the install log says, what
// the summary's choices started).
//
// Each test builds its own installer from a small project written into a temporary folder.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>

#include "builder/build.h"
#include "builder/installer_writer.h"
#include "builder/project.h"
#include "core/win32/wide.h"
#include "window_driver.h"

namespace bvtest {
namespace {

using bv::S;
using bv::W;

constexpr int kNext = 1001, kCancel = 1003, kText = 1005, kProgressBar = 1007, kMainText = 1009, kStatus = 1011,
              kBrowse = 1013, kEdit = 1015, kLanguages = 1017, kPassword = 1019, kPicture = 1021, kLaunch2 = 1023,
              kLaunch1 = 1025, kViewLog = 1027, kLaunch3 = 1029, kBand = 1032, kHeaderTitle = 1034,
              kHeaderSubtitle = 1035, kSpaceNeeded = 1036, kSpaceFree = 1037, kPasswordLabel = 1039, kLink = 1040,
              kPanel = 1042;

String TempRoot() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return S(temp) + u"bv-wizard";
}

void RemoveTree(const String& path) { RunAndWait(u"cmd.exe /c rd /s /q \"" + path + u"\"", 20000); }

bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const String& path, const std::string& bytes) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << bv::ToUtf8(path);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// The engine, optionally with resources taken out (a damaged engine for the failure cases).
bv::Bytes EngineBytes(const std::vector<std::pair<LPCWSTR, LPCWSTR>>& removed = {}) {
  String engine = BinDir() + u"\\brevandor-engine.exe";
  if (!removed.empty()) {
    String copy = TempRoot() + u"\\engine-copy.exe";
    CopyFileW(W(engine), W(copy), FALSE);
    HANDLE update = BeginUpdateResourceW(W(copy), FALSE);
    EXPECT_NE(update, nullptr);
    for (auto& [type, name] : removed)
      EXPECT_TRUE(UpdateResourceW(update, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), nullptr, 0) ||
                  UpdateResourceW(update, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), nullptr, 0));
    EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
    engine = copy;
  }
  bv::Bytes bytes;
  std::string error;
  EXPECT_TRUE(bv::ReadWholeFile(bv::ToUtf8(engine), bytes, error)) << error;
  return bytes;
}

// Builds `toml` (with its side files) into TempRoot()\name.exe.
String BuildInstaller(const std::string& name, const std::string& toml,
                      const std::map<std::string, std::string>& files = {}, const bv::Bytes& engine = EngineBytes()) {
  String dir = TempRoot() + u"\\" + bv::FromUtf8(name);
  CreateDirectoryW(W(TempRoot()), nullptr);
  CreateDirectoryW(W(dir), nullptr);
  CreateDirectoryW(W(dir + u"\\payload"), nullptr);
  WriteText(dir + u"\\payload\\app.txt", "the program\r\n");
  WriteText(dir + u"\\payload\\lang.txt", "language marker\r\n");
  WriteText(dir + u"\\payload\\menu.txt", "start menu marker\r\n");
  for (auto& [file, text] : files) WriteText(dir + u"\\" + bv::FromUtf8(file), text);
  bv::Project project;
  std::string error;
  EXPECT_TRUE(bv::ParseProject(toml, bv::ToUtf8(dir) + "\\project.toml", project, error)) << error;
  bv::Bytes out;
  EXPECT_TRUE(bv::BuildInstaller(project, engine, out, error)) << error;
  String exe = TempRoot() + u"\\" + bv::FromUtf8(name) + u".exe";
  EXPECT_TRUE(bv::WriteFileAtomically(bv::ToUtf8(exe), out, error)) << error;
  return exe;
}

const char kInstallFolder[] = "C:\\BvWizard\\Proposed";

// A product with every page: two languages, a password, a licence and a readme.
std::string Project(int style, const std::string& extra = {}) {
  std::string s = std::to_string(style);
  return std::string(R"(
[product]
name = "Bv Wizard"
company = "Brevandor Tests"
version = "1.0"
install-folder = "C:\\BvWizard\\Proposed"
start-menu-folder = "Bv Wizard"
password = "Sesame-42"

[uninstaller]
subfolder = "uninst"

[flags]
log-every-file = true
show-disk-space = true
# 0x40: the install log is written after a successful run too.
product-flags = "0x40"

[languages]
list = ["English", "Deutsch"]

[strings.Deutsch]
11 = "Wählen Sie den Ordner, in den <product> installiert werden soll:"
24 = "Installationsordner"
48 = "&Weiter >"
49 = "Abbrechen"
90 = "&Weiter >"

[wizard]
caption = "<product> Setup"
link = "https://example.com/"
status-hold-time = 0

[wizard.styles]
greeting = )") + s + "\nlanguage = " + s + "\nlicense = " + s + "\nreadme = " + s + "\nfolder = " + s +
         "\nstart-menu = " + s + "\nprogress = " + s + "\nsummary = " + s + R"(

[wizard.license]
English = "licence.txt"
Deutsch = "licence.txt"

[wizard.readme]
English = "readme.rtf"
Deutsch = "readme.rtf"

[launch]
program = "cmd.exe /c echo started> launched1.txt"
program-checked = true

[archive]
date = "2024-01-01 12:00:00"

[[files]]
source = "payload/app.txt"

[[files]]
source = "payload/lang.txt"
destination = "lang-%Language%\\"

[[files]]
source = "payload/menu.txt"
destination = "%StartMenuChosen%\\"
)" + extra;
}

const std::map<std::string, std::string> kTexts = {
    {"licence.txt", "Licence of <PRODUCT> for <description>.\r\nSecond line.\r\n"},
    {"readme.rtf", "\xEF\xBB\xBF{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Read me: {\\b bold} text.\\par}"},
};

// ---- Driving the windows.

bool IsPage(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }
bool IsMessageBox(HWND dialog) {
  return GetDlgItem(dialog, 0xFFFF) != nullptr && !IsPage(dialog, kMainText) && !IsPage(dialog, kProgressBar);
}

// The first visible dialog of `p` for which `match` holds; null after the wait (or when
// the process ended).
HWND WaitForDialog(const Process& p, const std::function<bool(HWND)>& match, DWORD timeout_ms = 20000) {
  for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
    for (HWND w : TopWindows(p.pid, u"#32770"))
      if (IsWindowEnabled(w) && match(w)) return w;
    if (WaitForSingleObject(p.handle, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(50);
  }
  return nullptr;
}
HWND WaitForPage(const Process& p, int id) {
  return WaitForDialog(p, [id](HWND w) { return IsPage(w, id); });
}

String Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }
void Type(HWND dialog, int id, const String& text) {
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(text)));
}
void Press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
// Waits until `dialog` is gone (pressing a button ends a page).
void WaitGone(HWND dialog) {
  for (int i = 0; i < 400 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(50);
}
void Answer(const Process& p, int id, String* text = nullptr) {
  HWND box = WaitForDialog(p, IsMessageBox);
  ASSERT_NE(box, nullptr) << "no message box";
  if (text) *text = StaticTexts(box);
  Press(box, id);
  WaitGone(box);
}

String ProgramsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAMS, FALSE);
  return S(path);
}

// ---- One complete walk for each style value.

class WizardWalk : public testing::TestWithParam<int> {};

TEST_P(WizardWalk, FromTheLanguageToTheSummary) {
  const int style = GetParam();
  const String folder = u"C:\\BvWizard\\Typed " + bv::FromInt(style);
  const String menu = u"Bv Wizard Walk\\Style " + bv::FromInt(style);
  RemoveTree(u"C:\\BvWizard");
  RemoveTree(ProgramsFolder() + u"\\Bv Wizard Walk");
  String exe = BuildInstaller("walk" + std::to_string(style), Project(style), kTexts);
  Process p = StartProcess(Quoted(exe));

  // Language: every text follows the chosen language at once.
  HWND page = WaitForPage(p, kLanguages);
  ASSERT_NE(page, nullptr);
  HWND list = GetDlgItem(page, kLanguages);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Text(page, kNext), u"&Next >");
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  PostMessageW(page, WM_COMMAND, MAKEWPARAM(kLanguages, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  for (int i = 0; i < 100 && Text(page, kNext) != u"&Weiter >"; ++i) Sleep(50);
  EXPECT_EQ(Text(page, kNext), u"&Weiter >");
  EXPECT_EQ(Text(page, kCancel), u"Abbrechen");
  // Decoration of the variant.
  EXPECT_EQ(IsPage(page, kPicture), style == 1 || style == 3);
  EXPECT_EQ(IsPage(page, kBand), style == 2);
  EXPECT_EQ(IsPage(page, kPanel), style == 3);
  if (style == 2) {
    EXPECT_EQ(Text(page, kHeaderTitle), u"Bv Wizard Setup");
  }
  Press(page, kNext);
  WaitGone(page);

  // Greeting: a page, or with style 0 a message box with OK and Cancel.
  if (style == 0) {
    String text;
    Answer(p, IDOK, &text);
    EXPECT_NE(text.find(u"Bv Wizard"), String::npos) << bv::ToUtf8(text);
  } else {
    page = WaitForPage(p, kLink);
    ASSERT_NE(page, nullptr);
    EXPECT_NE(Text(page, kLink).find(u"href=\"https://example.com/\""), String::npos);
    EXPECT_NE(Text(page, kMainText).find(u"Bv Wizard"), String::npos);
    Press(page, kNext);
    WaitGone(page);
  }

  // Password.
  page = WaitForPage(p, kPassword);
  ASSERT_NE(page, nullptr);
  Type(page, kPassword, u"Sesame-42");
  Press(page, kNext);
  WaitGone(page);

  // Licence (plain text, placeholders replaced whatever their letter case).
  page = WaitForPage(p, kText);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kText), u"Licence of Bv Wizard for Bv Wizard.\r\nSecond line.\r\n");
  EXPECT_EQ(ClassOf(GetDlgItem(page, kText)), u"Edit");
  Press(page, kNext);
  WaitGone(page);

  // Readme: rich text with a byte-order mark, in the rich-text view.
  page = WaitForPage(p, kText);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ClassOf(GetDlgItem(page, kText)), u"RichEdit20W");
  String readme = Text(page, kText);
  EXPECT_NE(readme.find(u"Read me: bold text."), String::npos) << bv::ToUtf8(readme);
  EXPECT_EQ(readme.find(u"rtf"), String::npos);
  Press(page, kNext);
  WaitGone(page);

  // Folder: the proposal, the space lines, then the typed folder.
  page = WaitForPage(p, kSpaceNeeded);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kEdit), bv::FromUtf8(kInstallFolder));
  EXPECT_EQ(Text(page, kMainText), u"Wählen Sie den Ordner, in den Bv Wizard installiert werden soll:");
  EXPECT_NE(Text(page, kSpaceNeeded).find(u" KB"), String::npos);
  EXPECT_NE(Text(page, kSpaceFree).find(u" KB"), String::npos);
  Type(page, kEdit, folder);
  Press(page, kNext);
  WaitGone(page);

  // Start menu.
  page = WaitForDialog(p, [](HWND w) { return IsPage(w, kEdit) && !IsPage(w, kSpaceNeeded); });
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kEdit), u"Bv Wizard");
  Type(page, kEdit, menu);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kNext)));
  Press(page, kNext);
  WaitGone(page);

  // Summary: the first launch is offered and ticked; nothing else is shown.
  page = WaitForPage(p, kLaunch1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kLaunch1)));
  EXPECT_EQ(SendMessageW(GetDlgItem(page, kLaunch1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLaunch2)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLaunch3)));
  Press(page, kNext);
  EXPECT_EQ(WaitExit(p, 60000), 1u);

  EXPECT_TRUE(Exists(folder + u"\\app.txt"));
  EXPECT_TRUE(Exists(folder + u"\\lang-Deutsch\\lang.txt"));
  EXPECT_TRUE(Exists(ProgramsFolder() + u"\\" + menu + u"\\menu.txt"));
  std::string log = ReadWholeFile(folder + u"\\uninst\\Install.log");
  EXPECT_NE(log.find(bv::ToUtf8(menu + u"\\menu.txt")), std::string::npos) << log;
  for (int i = 0; i < 200 && !Exists(folder + u"\\launched1.txt"); ++i) Sleep(50);
  EXPECT_TRUE(Exists(folder + u"\\launched1.txt")) << "the ticked program was not started";
  RemoveTree(ProgramsFolder() + u"\\Bv Wizard Walk");
}

INSTANTIATE_TEST_SUITE_P(Styles, WizardWalk, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Style" + std::to_string(info.param); });

}  // namespace
}  // namespace bvtest
