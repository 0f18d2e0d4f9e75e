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

#include <cstdlib>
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

// Control identifiers used by the engine's dialog templates. The tests tell pages apart by which
// of these controls a dialog holds, since the pages share one window class.
constexpr int kNext = 1001, kCancel = 1003, kText = 1005, kProgressBar = 1007, kMainText = 1009, kStatus = 1011,
              kBrowse = 1013, kEdit = 1015, kLanguages = 1017, kPassword = 1019, kPicture = 1021, kLaunch2 = 1023,
              kLaunch1 = 1025, kViewLog = 1027, kLaunch3 = 1029, kBand = 1032, kHeaderTitle = 1034,
              kHeaderSubtitle = 1035, kSpaceNeeded = 1036, kSpaceFree = 1037, kPasswordLabel = 1039, kLink = 1040,
              kPanel = 1042;

// GetTempPathW returns the folder with a trailing backslash, so the name is appended without one.
// Every build, log and temporary project of the file lives under this one folder.
String TempRoot() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return S(temp) + u"bv-wizard";
}

// Deletes the whole tree through cmd's rd and waits up to 20 s; a folder that is already gone is
// not an error here, because the result is not checked.
void RemoveTree(const String& path) { RunAndWait(u"cmd.exe /c rd /s /q \"" + path + u"\"", 20000); }

// A file and a folder both count, since any attribute value other than INVALID_FILE_ATTRIBUTES
// means the path exists.
bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

void WriteText(const String& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, so rebuilding a project with new side texts replaces
  // the old contents.
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A fatal assertion inside a void helper returns from WriteText only, so the calling test goes
  // on after a failed write.
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << bv::ToUtf8(path);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// The engine, optionally damaged: every occurrence of each `from` (same length as its `to`)
// replaced, so that a resource is no longer found or no longer decodes.
bv::Bytes EngineBytes(const std::vector<std::pair<std::string, std::string>>& patches = {}) {
  // Every call reads the engine afresh from BinDir, so the patches of one test never reach
  // another.
  bv::Bytes bytes;
  std::string error;
  EXPECT_TRUE(bv::ReadWholeFile(bv::ToUtf8(BinDir() + u"\\brevandor-engine.exe"), bytes, error)) << error;
  for (auto& [from, to] : patches) {
    int found = 0;
    // Each byte offset is tried, so overlapping and repeated copies are all replaced. Because `to`
    // has the same length as `from`, offsets and sizes in the file stay where they were.
    for (size_t i = 0; i + from.size() <= bytes.size(); ++i) {
      if (memcmp(bytes.data() + i, from.data(), from.size()) != 0) continue;
      memcpy(bytes.data() + i, to.data(), to.size());
      ++found;
    }
    // Each pattern must be found at least once. Otherwise a test meant to run on a damaged engine
    // would quietly run on an intact one.
    EXPECT_GT(found, 0);
  }
  return bytes;
}

// A resource name as the resource directory stores it: its length, then UTF-16 letters.
std::string ResourceName(const std::string& name) {
  // The first char is the low byte of the 16-bit length and the pushed '\0' is its high byte, so
  // only names under 256 ASCII letters come out right. Example: "GREETINGDLG" has 11 letters,
  // which gives 0x0B 0x00 'G' 0 'R' 0 … for 24 bytes.
  std::string out(1, static_cast<char>(name.size()));
  out += '\0';
  for (char c : name) {
    out += c;
    out += '\0';
  }
  return out;
}

// Builds `toml` (with its side files) into TempRoot()\name.exe.
String BuildInstaller(const std::string& name, const std::string& toml,
                      const std::map<std::string, std::string>& files = {}, const bv::Bytes& engine = EngineBytes()) {
  // Each installer gets its own project folder named after `name`, so different tests can build
  // side by side under TempRoot.
  String dir = TempRoot() + u"\\" + bv::FromUtf8(name);
  CreateDirectoryW(W(TempRoot()), nullptr);
  CreateDirectoryW(W(dir), nullptr);
  CreateDirectoryW(W(dir + u"\\payload"), nullptr);
  // These three payload files are the ones Project() lists under [[files]]; the walk test later
  // looks for each at its destination.
  WriteText(dir + u"\\payload\\app.txt", "the program\r\n");
  WriteText(dir + u"\\payload\\lang.txt", "language marker\r\n");
  WriteText(dir + u"\\payload\\menu.txt", "start menu marker\r\n");
  // Side files such as licence.txt and readme.rtf go next to project.toml, where the project's
  // [wizard.license] and [wizard.readme] entries name them.
  for (auto& [file, text] : files) WriteText(dir + u"\\" + bv::FromUtf8(file), text);
  bv::Project project;
  std::string error;
  // The text is parsed as if it were dir\project.toml, so the relative sources in the project
  // refer to the files just written.
  EXPECT_TRUE(bv::ParseProject(toml, bv::ToUtf8(dir) + "\\project.toml", project, error)) << error;
  bv::Bytes out;
  // The engine bytes, patched or not, are what the builder makes the installer from; a damaged
  // engine therefore yields a damaged installer.
  EXPECT_TRUE(bv::BuildInstaller(project, engine, out, error)) << error;
  // The installer lands beside its project folder, as TempRoot\name.exe.
  String exe = TempRoot() + u"\\" + bv::FromUtf8(name) + u".exe";
  EXPECT_TRUE(bv::WriteFileAtomically(bv::ToUtf8(exe), out, error)) << error;
  return exe;
}

// The same folder as install-folder in Project(); the folder page must propose it unchanged.
const char kInstallFolder[] = "C:\\BvWizard\\Proposed";

// A product with every page: two languages, a password, a licence and a readme.
std::string Project(int style, const std::string& extra = {}) {
  // One style number is written into every page's style key, so a walk sees every page in one
  // style.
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

// The licence writes its placeholders in different letter cases to check that replacement ignores
// case. The readme begins with a UTF-8 byte-order mark ahead of its RTF.
const std::map<std::string, std::string> kTexts = {
    {"licence.txt", "Licence of <PRODUCT> for <description>.\r\nSecond line.\r\n"},
    {"readme.rtf", "\xEF\xBB\xBF{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Read me: {\\b bold} text.\\par}"},
};

// ---- Driving the windows.

bool IsPage(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }
// A message box: the engine's own (its text is control 1800) or the system's (0xFFFF).
bool IsMessageBox(HWND dialog) {
  // The extra tests keep out dialogs that also carry control 0xFFFF or 1800 but are wizard pages
  // or the progress window.
  return (GetDlgItem(dialog, 1800) != nullptr || GetDlgItem(dialog, 0xFFFF) != nullptr) && !IsPage(dialog, kMainText) &&
         !IsPage(dialog, kProgressBar);
}

// The first visible dialog of `p` for which `match` holds; null after the wait (or when
// the process ended).
HWND WaitForDialog(const Process& p, const std::function<bool(HWND)>& match, DWORD timeout_ms = 20000) {
  // Polls every 50 ms, so the default 20000 ms allows about 400 rounds. A disabled window is
  // passed over, the way an owner page is disabled while a modal box sits on it, so the box is
  // found and not the page under it.
  for (DWORD waited = 0; waited < timeout_ms; waited += 50) {
    for (HWND w : TopWindows(p.pid, u"#32770"))
      if (IsWindowEnabled(w) && match(w)) return w;
    // Once the process has ended no dialog can appear, so the wait stops early instead of running
    // out the timeout.
    if (WaitForSingleObject(p.handle, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(50);
  }
  return nullptr;
}
HWND WaitForPage(const Process& p, int id) {
  // Finds a page by one control it alone carries, for example kLanguages for the language page.
  return WaitForDialog(p, [id](HWND w) { return IsPage(w, id); });
}

String Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }
void Type(HWND dialog, int id, const String& text) {
  // SendMessageW waits until the target has handled WM_SETTEXT, so the page has seen the new text
  // by the time Type returns. StartMenuNamesEnableNextOnlyWhenUsable relies on this when it checks
  // Next straight after typing.
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(text)));
}
void Press(HWND dialog, int id) {
  // The click is posted rather than sent, so the test is not blocked while the page handles it,
  // for example by showing a modal message box or closing itself.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
// Waits until `dialog` is gone (pressing a button ends a page).
void WaitGone(HWND dialog) {
  // Waits at most 400 × 50 ms = 20 s; a window that is destroyed or only hidden both count as
  // gone.
  for (int i = 0; i < 400 && IsWindow(dialog) && IsWindowVisible(dialog); ++i) Sleep(50);
}
void Answer(const Process& p, int id, String* text = nullptr) {
  // Only a dialog that IsMessageBox accepts is taken, so a page still on screen is not answered by
  // mistake.
  HWND box = WaitForDialog(p, IsMessageBox);
  ASSERT_NE(box, nullptr) << "no message box";
  // The box's static texts are read before the button is pressed, while the box still exists.
  if (text) *text = StaticTexts(box);
  Press(box, id);
  WaitGone(box);
}

String ProgramsFolder() {
  wchar_t path[MAX_PATH] = {};
  // The per-user Programs folder of the Start menu, under which the start-menu folder the walk
  // chooses is created.
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAMS, FALSE);
  return S(path);
}

// ---- One complete walk for each style value.

// Removes what an earlier run left of the product: its folders and its Uninstall key (with
// the key in place, a later run takes the earlier folder and skips the pages that ask for it).
void ForgetProduct() {
  RemoveTree(u"C:\\BvWizard");
  RemoveTree(ProgramsFolder() + u"\\Bv Wizard");
  // KEY_WOW64_32KEY deletes the key from the 32-bit registry view.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bv Wizard",
                  KEY_WOW64_32KEY, 0);
}

class WizardWalk : public testing::TestWithParam<int> {};

TEST_P(WizardWalk, FromTheLanguageToTheSummary) {
  const int style = GetParam();
  // Each style installs into its own folder and start-menu folder, so the checks of one parameter
  // cannot be satisfied by files left by another.
  const String folder = u"C:\\BvWizard\\Typed " + bv::FromInt(style);
  const String menu = u"Bv Wizard Walk\\Style " + bv::FromInt(style);
  ForgetProduct();
  // Clears the start-menu tree the walk creates; ForgetProduct only clears the "Bv Wizard" folder.
  RemoveTree(ProgramsFolder() + u"\\Bv Wizard Walk");
  String exe = BuildInstaller("walk" + std::to_string(style), Project(style), kTexts);
  Process p = StartProcess(Quoted(exe));

  // Language: every text follows the chosen language at once.
  HWND page = WaitForPage(p, kLanguages);
  ASSERT_NE(page, nullptr);
  HWND list = GetDlgItem(page, kLanguages);
  // Two entries, in the order of [languages] list; English is selected first, as the English label
  // on Next shows.
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(Text(page, kNext), u"&Next >");
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  // Setting the selection through LB_SETCURSEL sends no notification, so the LBN_SELCHANGE the
  // list would send on a click is posted by hand.
  PostMessageW(page, WM_COMMAND, MAKEWPARAM(kLanguages, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  // The posted notification is handled asynchronously; this waits up to 5 s for the relabelling
  // before the checks below.
  for (int i = 0; i < 100 && Text(page, kNext) != u"&Weiter >"; ++i) Sleep(50);
  EXPECT_EQ(Text(page, kNext), u"&Weiter >");
  EXPECT_EQ(Text(page, kCancel), u"Abbrechen");
  // Decoration of the variant.
  EXPECT_EQ(IsPage(page, kPicture), style == 1 || style == 3);
  EXPECT_EQ(IsPage(page, kBand), style == 2);
  EXPECT_EQ(IsPage(page, kPanel), style == 3);
  if (style == 2) {
    // The header title is the caption "<product> Setup" with the product name filled in.
    EXPECT_EQ(Text(page, kHeaderTitle), u"Bv Wizard Setup");
  }
  Press(page, kNext);
  WaitGone(page);

  // Greeting: a page, or with style 0 a message box with OK and Cancel.
  if (style == 0) {
    String text;
    // With style 0 the greeting is a box, so it is answered with OK, and its text must contain the
    // product name.
    Answer(p, IDOK, &text);
    EXPECT_NE(text.find(u"Bv Wizard"), String::npos) << bv::ToUtf8(text);
  } else {
    page = WaitForPage(p, kLink);
    ASSERT_NE(page, nullptr);
    // The link control's text carries the [wizard] link as an href attribute.
    EXPECT_NE(Text(page, kLink).find(u"href=\"https://example.com/\""), String::npos);
    EXPECT_NE(Text(page, kMainText).find(u"Bv Wizard"), String::npos);
    Press(page, kNext);
    WaitGone(page);
  }

  // Password.
  page = WaitForPage(p, kPassword);
  ASSERT_NE(page, nullptr);
  // The exact password from [product]; any other text brings a refusal box (see
  // AWrongPasswordIsRefusedAndTheRightOneAccepted).
  Type(page, kPassword, u"Sesame-42");
  Press(page, kNext);
  WaitGone(page);

  // Licence (plain text, placeholders replaced whatever their letter case).
  page = WaitForPage(p, kText);
  ASSERT_NE(page, nullptr);
  // Both <PRODUCT> and <description> come out as the product name, and the CRLF line ends stay as
  // written.
  EXPECT_EQ(Text(page, kText), u"Licence of Bv Wizard for Bv Wizard.\r\nSecond line.\r\n");
  // A plain-text licence is shown in an ordinary Edit control; the readme below goes to a
  // rich-edit control instead.
  EXPECT_EQ(ClassOf(GetDlgItem(page, kText)), u"Edit");
  Press(page, kNext);
  WaitGone(page);

  // Readme: rich text with a byte-order mark, in the rich-text view.
  page = WaitForPage(p, kText);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ClassOf(GetDlgItem(page, kText)), u"RichEdit20W");
  String readme = Text(page, kText);
  EXPECT_NE(readme.find(u"Read me: bold text."), String::npos) << bv::ToUtf8(readme);
  // The RTF control words must be interpreted, not shown: no "rtf" remains in the visible text.
  EXPECT_EQ(readme.find(u"rtf"), String::npos);
  Press(page, kNext);
  WaitGone(page);

  // Folder: the proposal, the space lines, then the typed folder.
  page = WaitForPage(p, kSpaceNeeded);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kEdit), bv::FromUtf8(kInstallFolder));
  // German string 11 replaces the English prompt and its <product> is filled in, showing the
  // language choice reaches this page.
  EXPECT_EQ(Text(page, kMainText), u"Wählen Sie den Ordner, in den Bv Wizard installiert werden soll:");
  // Both space lines carry a size in KB because show-disk-space is set in [flags].
  EXPECT_NE(Text(page, kSpaceNeeded).find(u" KB"), String::npos);
  EXPECT_NE(Text(page, kSpaceFree).find(u" KB"), String::npos);
  Type(page, kEdit, folder);
  Press(page, kNext);
  WaitGone(page);

  // Start menu.
  page = WaitForDialog(p, [](HWND w) { return IsPage(w, kEdit) && !IsPage(w, kSpaceNeeded); });
  ASSERT_NE(page, nullptr);
  // The proposal is start-menu-folder from [product].
  EXPECT_EQ(Text(page, kEdit), u"Bv Wizard");
  Type(page, kEdit, menu);
  // A name with a backslash between two parts is allowed, so Next stays enabled for the typed "Bv
  // Wizard Walk\Style n".
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kNext)));
  Press(page, kNext);
  WaitGone(page);

  // Summary: the first launch is offered and ticked; nothing else is shown.
  page = WaitForPage(p, kLaunch1);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kLaunch1)));
  // program-checked = true makes the first launch box start out ticked.
  EXPECT_EQ(SendMessageW(GetDlgItem(page, kLaunch1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLaunch2)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kLaunch3)));
  Press(page, kNext);
  // Next on the summary ends the run; the installer is expected to exit with 1, the same code as a
  // cancelled run below.
  EXPECT_EQ(WaitExit(p, 60000), 1u);

  EXPECT_TRUE(Exists(folder + u"\\app.txt"));
  // %Language% in the destination became the chosen language, Deutsch.
  EXPECT_TRUE(Exists(folder + u"\\lang-Deutsch\\lang.txt"));
  // %StartMenuChosen% became the typed start-menu folder under the Programs folder.
  EXPECT_TRUE(Exists(ProgramsFolder() + u"\\" + menu + u"\\menu.txt"));
  // The log sits in the [uninstaller] subfolder and exists after a successful run because of
  // product-flags 0x40.
  std::string log = ReadWholeFile(folder + u"\\uninst\\Install.log");
  EXPECT_NE(log.find(bv::ToUtf8(menu + u"\\menu.txt")), std::string::npos) << log;
  // The ticked program runs on its own after the installer exits; this waits up to 10 s for the
  // file its echo writes into the install folder.
  for (int i = 0; i < 200 && !Exists(folder + u"\\launched1.txt"); ++i) Sleep(50);
  EXPECT_TRUE(Exists(folder + u"\\launched1.txt")) << "the ticked program was not started";
  RemoveTree(ProgramsFolder() + u"\\Bv Wizard Walk");
}

// Runs the walk for styles 0 to 3, each named StyleN in the test output.
INSTANTIATE_TEST_SUITE_P(Styles, WizardWalk, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Style" + std::to_string(info.param); });


// ---- The pages one by one.

bool IsPasswordPage(HWND w) { return IsPage(w, kPassword); }
// Same rule as the start-menu match in the walk: an edit field without the folder page's space
// lines.
bool IsStartMenuPage(HWND w) { return IsPage(w, kEdit) && !IsPage(w, kSpaceNeeded); }

// Goes on through the pages (with the right password, the proposals and OK on message
// boxes) until `stop` holds for a dialog; returns it, or null when the run ended first.
HWND AdvanceTo(const Process& p, const std::function<bool(HWND)>& stop) {
  // At most 40 dialogs, each waited for up to 30 s. A null from WaitForBox means the run ended or
  // stalled, and null is returned.
  for (int step = 0; step < 40; ++step) {
    HWND box = WaitForBox(p, 30000);
    if (!box) return nullptr;
    if (stop(box)) return box;
    // The password page is the only one that needs input before Next; on every other page the
    // proposals are accepted.
    if (IsPasswordPage(box)) Type(box, kPassword, u"Sesame-42");
    // Message boxes have no Next, so they get OK.
    Press(box, IsMessageBox(box) ? IDOK : kNext);
    WaitGone(box);
  }
  return nullptr;
}

// Every case starts from a prefix without the product: an earlier case (or an earlier
// round of the suite) that installed it would otherwise change which pages come.
class WizardPages : public testing::Test {
 protected:
  // Clears folders and the Uninstall key before every test, so each run shows the full set of
  // pages.
  void SetUp() override { ForgetProduct(); }
};

// A page to cancel on, and the label reported when a case fails.
struct CancelCase {
  const char* name;
  std::function<bool(HWND)> page;
};

TEST_F(WizardPages, CancelOnEveryPageEndsTheRunWithTheCancelMessage) {
  // The licence and readme pages both hold kText; they are told apart by Next's label, "I &Agree"
  // on the licence and "&Next >" on the readme.
  const CancelCase cases[] = {
      {"language", [](HWND w) { return IsPage(w, kLanguages); }},
      {"greeting", [](HWND w) { return IsPage(w, kLink); }},
      {"password", IsPasswordPage},
      {"licence", [](HWND w) { return IsPage(w, kText) && Text(w, kNext) == u"I &Agree"; }},
      {"readme", [](HWND w) { return IsPage(w, kText) && Text(w, kNext) == u"&Next >"; }},
      {"folder", [](HWND w) { return IsPage(w, kSpaceNeeded); }},
      {"start menu", IsStartMenuPage},
  };
  String exe = BuildInstaller("cancel", Project(1), kTexts);
  // One installer serves every case; each case starts a new process from a cleared install folder.
  for (const CancelCase& c : cases) {
    RemoveTree(u"C:\\BvWizard");
    Process p = StartProcess(Quoted(exe));
    HWND page = AdvanceTo(p, c.page);
    ASSERT_NE(page, nullptr) << c.name;
    Press(page, kCancel);
    WaitGone(page);
    HWND box = WaitForBox(p, 20000);
    ASSERT_NE(box, nullptr) << c.name;
    // The box is titled Cancelled and names the product, whichever page was cancelled.
    EXPECT_EQ(WindowText(box), u"Cancelled") << c.name;
    EXPECT_EQ(StaticTexts(box), u"The installation of Bv Wizard was cancelled.") << c.name;
    Press(box, IDOK);
    EXPECT_EQ(WaitExit(p), 1u) << c.name;
    // No payload file is copied when the run is cancelled before the progress window.
    EXPECT_FALSE(Exists(u"C:\\BvWizard\\Proposed\\app.txt")) << c.name;
  }
}

TEST_F(WizardPages, CancelInTheProgressWindowAsksFirst) {
  RemoveTree(u"C:\\BvWizard");
  // A long status hold keeps the progress window up long enough to be answered.
  std::string project = Project(2);
  // "status-hold-time = 0" is exactly 20 characters, so only the value changes and the rest of the
  // project stays as it was.
  project.replace(project.find("status-hold-time = 0"), 20, "status-hold-time = 3000");
  String exe = BuildInstaller("progress-cancel", project, kTexts);
  Process p = StartProcess(Quoted(exe));
  ASSERT_NE(AdvanceTo(p, IsStartMenuPage), nullptr);
  // AdvanceTo stops on the start-menu page without pressing anything; that page is fetched again
  // here and its Next starts the installation.
  HWND page = WaitForBox(p);
  Press(page, kNext);
  WaitGone(page);
  HWND progress = WaitForDialog(p, [](HWND w) { return IsProgressWindow(w); });
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(WindowText(progress), u"Bv Wizard Setup");
  EXPECT_EQ(Text(progress, kHeaderSubtitle), u"Installing");
  EXPECT_EQ(Text(progress, kMainText), u"Please wait while Bv Wizard is being installed.");
  // Cancel stays enabled while files are being copied.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(progress, kCancel)));
  Press(progress, kCancel);
  String question;
  // The progress window asks before cancelling: Yes confirms, and the cancelled box that follows
  // gets OK.
  Answer(p, IDYES, &question);
  EXPECT_EQ(question, u"Do you really want to cancel the installation of Bv Wizard?");
  String cancelled;
  Answer(p, IDOK, &cancelled);
  EXPECT_EQ(cancelled, u"The installation of Bv Wizard was cancelled.");
  EXPECT_EQ(WaitExit(p), 1u);
}

TEST_F(WizardPages, AWrongPasswordIsRefusedAndTheRightOneAccepted) {
  String exe = BuildInstaller("password", Project(1), kTexts);
  Process p = StartProcess(Quoted(exe));
  HWND page = AdvanceTo(p, IsPasswordPage);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(WindowText(page), u"Password");
  EXPECT_EQ(Text(page, kPasswordLabel), u"Password:");
  // Each wrong entry differs from "Sesame-42" in one way: letter case, one character short, a
  // trailing space, or empty. The comparison is exact on every count.
  for (const char16_t* wrong : {u"sesame-42", u"Sesame-4", u"Sesame-42 ", u""}) {
    Type(page, kPassword, wrong);
    Press(page, kNext);
    String text;
    Answer(p, IDOK, &text);
    EXPECT_EQ(text, u"The password is not correct. Please try again.") << bv::ToUtf8(wrong);
    // After a refusal the same page stays up for another try.
    EXPECT_TRUE(IsWindowVisible(page)) << bv::ToUtf8(wrong);
  }
  // At most 64 characters go in.
  EXPECT_EQ(SendMessageW(GetDlgItem(page, kPassword), EM_GETLIMITTEXT, 0, 0), 64);
  Type(page, kPassword, u"Sesame-42");
  Press(page, kNext);
  // The right password leads on to the licence, the next page holding kText.
  EXPECT_NE(WaitForDialog(p, [](HWND w) { return IsPage(w, kText); }), nullptr);
  // The test ends the installer by force instead of finishing the run; the next SetUp clears
  // whatever it left.
  TerminateProcess(p.handle, 0);
  WaitExit(p);
}

TEST_F(WizardPages, StartMenuNamesEnableNextOnlyWhenUsable) {
  String exe = BuildInstaller("startmenu", Project(1), kTexts);
  Process p = StartProcess(Quoted(exe));
  HWND page = AdvanceTo(p, IsStartMenuPage);
  ASSERT_NE(page, nullptr);
  const struct {
    const char16_t* name;
    bool next;
  } cases[] = {{u"Acme\\Tools", true}, {u"Acme\\\\Tools", false}, {u"\\Acme", false}, {u"C:Acme", false},
               {u"A*", false},         {u"", true},               {u"Acme Tools", true}};
  for (const auto& c : cases) {
    Type(page, kEdit, c.name);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, kNext)) != FALSE, c.next) << bv::ToUtf8(c.name);
  }
  TerminateProcess(p.handle, 0);
  WaitExit(p);
}

TEST_F(WizardPages, ALicenceThatMustBeScrolledEnablesNextAtItsEnd) {
  std::string long_text;
  // 300 clauses of about 28 bytes each are far longer than the edit's view, so the end can only be
  // reached by scrolling.
  for (int i = 1; i <= 300; ++i) long_text += "Clause " + std::to_string(i) + " of the licence.\r\n";
  std::map<std::string, std::string> texts = kTexts;
  // Runs the same project twice, with a long and with a short licence, so both outcomes of the
  // scrolling rule are checked.
  for (const bool is_long : {true, false}) {
    texts["licence.txt"] = is_long ? long_text : "Short.\r\n";
    std::string project = Project(1);
    // Replaces the line with itself plus the new flag, which inserts license-must-be-scrolled into
    // [flags].
    project.replace(project.find("show-disk-space = true"), 22, "show-disk-space = true\nlicense-must-be-scrolled = true");
    String exe = BuildInstaller(is_long ? "scroll-long" : "scroll-short", project, texts);
    Process p = StartProcess(Quoted(exe));
    HWND page = AdvanceTo(p, [](HWND w) { return IsPage(w, kText); });
    ASSERT_NE(page, nullptr);
    HWND next = GetDlgItem(page, kNext);
    if (!is_long) {
      for (int i = 0; i < 100 && !IsWindowEnabled(next); ++i) Sleep(50);
      EXPECT_TRUE(IsWindowEnabled(next)) << "a short licence needs no scrolling";
    } else {
      // A disabled button cannot be waited out by polling, so this gives the page a fixed half
      // second to settle before checking that Next is still disabled.
      Sleep(500);
      HWND t = GetDlgItem(page, kText);
      EXPECT_EQ(SendMessageW(t, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the text opens at its top";
      EXPECT_FALSE(IsWindowEnabled(next));
      // Page Down on the focused button scrolls the text, not the focus.
      HWND cancel = GetDlgItem(page, kCancel);
      for (int i = 0; i < 200 && !IsWindowEnabled(next); ++i) {
        // Page Down is posted to the Cancel button, where focus may rest; up to 200 presses 30 ms
        // apart reach the end of the 300 lines.
        PostMessageW(cancel, WM_KEYDOWN, VK_NEXT, 0);
        Sleep(30);
      }
      EXPECT_TRUE(IsWindowEnabled(next)) << "scrolling to the end enables Next";
      // Reaching the end only enables Next; it must not end the page.
      EXPECT_TRUE(IsWindow(page));
    }
    TerminateProcess(p.handle, 0);
    WaitExit(p);
  }
}

TEST_F(WizardPages, ADamagedRichTextStillShowsAndGoesOn) {
  std::map<std::string, std::string> texts = kTexts;
  // Three broken readmes: groups never closed, a bare header, and a \bin whose byte count runs far
  // past the data.
  for (const char* damaged : {"{\\rtf1 {\\b unclosed {{{ text", "{\\rtf", "{\\rtf1\\bin999999 x}"}) {
    texts["readme.rtf"] = damaged;
    String exe = BuildInstaller("damaged", Project(1), texts);
    Process p = StartProcess(Quoted(exe));
    HWND page = AdvanceTo(p, [](HWND w) { return IsPage(w, kText) && Text(w, kNext) == u"&Next >"; });
    ASSERT_NE(page, nullptr) << damaged;
    Press(page, kNext);
    // Whatever the readme shows, Next must still lead to the folder page.
    EXPECT_NE(WaitForDialog(p, [](HWND w) { return IsPage(w, kSpaceNeeded); }), nullptr) << damaged;
    TerminateProcess(p.handle, 0);
    WaitExit(p);
  }
}

TEST_F(WizardPages, AMissingGreetingTemplateSaysSoAndCancels) {
  // Renames the greeting template in the resource directory to another name of the same length, so
  // the engine cannot find it.
  bv::Bytes engine = EngineBytes({{ResourceName("GREETINGDLG"), ResourceName("GREETINGDLX")}});
  String exe = BuildInstaller("no-template", Project(1), kTexts, engine);
  Process p = StartProcess(Quoted(exe));
  // The earlier pages are passed as usual until the engine reports that the greeting could not be
  // created.
  HWND box = AdvanceTo(p, [](HWND w) { return IsMessageBox(w) && WindowText(w) == u"Fatal Error"; });
  // If no box came, the exit code is printed to show how the run ended instead.
  ASSERT_NE(box, nullptr) << WaitExit(p);
  EXPECT_EQ(StaticTexts(box), u"Failed to create the dialog.");
  Press(box, IDOK);
  WaitGone(box);
  String cancelled;
  // The failed page is handled as a cancel: the usual cancelled box follows.
  Answer(p, IDOK, &cancelled);
  EXPECT_EQ(cancelled, u"The installation of Bv Wizard was cancelled.");
  EXPECT_EQ(WaitExit(p), 1u);
}

TEST_F(WizardPages, MissingPicturesLeaveThePagesWorking) {
  RemoveTree(u"C:\\BvWizard");
  // Both pictures' xz streams lose their signature.
  // (a stream header with a CRC-32 check: the decoder's own copy of the signature differs)
  const std::string header("\xFD" "7zXZ\0\0\x01\x69\x22\xDE\x36", 12);
  std::string broken = header;
  // One byte of every matching header in the engine is changed, so each stream that starts with it
  // no longer decodes.
  broken[4] = 'Y';
  bv::Bytes engine = EngineBytes({{header, broken}});
  String exe = BuildInstaller("no-pictures", Project(1), kTexts, engine);
  Process p = StartProcess(Quoted(exe));
  // With the pictures unusable, AdvanceTo must still get through every page to the summary.
  HWND summary = AdvanceTo(p, [](HWND w) { return IsPage(w, kLaunch1); });
  ASSERT_NE(summary, nullptr);
  // BM_SETCHECK unticks the box directly; the installer reads the box when Next is pressed, so
  // nothing is launched.
  SendMessageW(GetDlgItem(summary, kLaunch1), BM_SETCHECK, BST_UNCHECKED, 0);
  Press(summary, kNext);
  EXPECT_EQ(WaitExit(p, 30000), 1u);
  EXPECT_TRUE(Exists(u"C:\\BvWizard\\Proposed\\app.txt"));
  EXPECT_FALSE(Exists(u"C:\\BvWizard\\Proposed\\launched1.txt")) << "an unticked program was started";
}

TEST_F(WizardPages, SummaryWithoutOffersIsTheMessage) {
  RemoveTree(u"C:\\BvWizard");
  std::string project = Project(1);
  // Deletes the [launch] section by the length of its exact text in Project(), three lines ending
  // in newlines, leaving no launch program to offer.
  project.replace(project.find("[launch]"), std::string("[launch]\nprogram = \"cmd.exe /c echo started> launched1.txt\"\nprogram-checked = true\n").size(), "");
  // Clearing 0x40 as well takes away the install log, so the summary has nothing to offer and
  // becomes a message box.
  project.replace(project.find("product-flags = \"0x40\""), 22, "product-flags = \"0x0\"");
  String exe = BuildInstaller("no-offers", project, kTexts);
  Process p = StartProcess(Quoted(exe));
  HWND box = AdvanceTo(p, [](HWND w) { return IsMessageBox(w) && WindowText(w) == u"Installation Complete"; });
  ASSERT_NE(box, nullptr);
  // The completion box names the product; its OK ends the run with exit code 1.
  EXPECT_EQ(StaticTexts(box), u"Bv Wizard has been installed on this computer.");
  Press(box, IDOK);
  EXPECT_EQ(WaitExit(p), 1u);
}

// ---- The engine's resources, read back.

TEST(WizardTemplates, TheManifestAsksForWhatTheEngineNeeds) {
  // Loaded as a data file, so the engine's resources can be read without running any of its code.
  HMODULE engine = LoadLibraryExW(W(BinDir() + u"\\brevandor-engine.exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(engine, nullptr);
  // Resource id 1 of type 24 (RT_MANIFEST) is the application manifest.
  HRSRC found = FindResourceW(engine, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const char* data = static_cast<const char*>(LockResource(LoadResource(engine, found)));
  std::string manifest(data, SizeofResource(engine, found));
  // Each needed string is looked for anywhere in the manifest text; their order and surrounding
  // markup are not checked.
  for (const char* needed :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"requireAdministrator\"",
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">true/pm<",
        ">PerMonitorV2, PerMonitor<"})
    EXPECT_NE(manifest.find(needed), std::string::npos) << needed;
  FreeLibrary(engine);
}

// Every message gets the default dialog handling, so a template can be created and inspected
// without the engine's page code.
INT_PTR CALLBACK NoPage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct ControlSpec {
  int id;
  const char16_t* cls;
  DWORD style;  // bits that must be set
};

TEST(WizardTemplates, EveryPageInEveryVariantHasItsControls) {
  // The progress bar and SysLink classes must be registered in this process, or creating a
  // template that uses them fails.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HMODULE engine = LoadLibraryExW(W(BinDir() + u"\\brevandor-engine.exe"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(engine, nullptr);
  // Next must be the default push button; Cancel and the main text only need to exist with the
  // right class.
  const ControlSpec next{kNext, u"Button", BS_DEFPUSHBUTTON}, cancel{kCancel, u"Button", 0},
      text{kMainText, u"Static", 0};
  // Licence and readme share this layout: a multi-line, read-only edit with a vertical scroll bar.
  const std::vector<ControlSpec> text_page = {next, cancel, text, {kText, u"Edit", ES_MULTILINE | ES_READONLY | WS_VSCROLL}};
  const std::vector<ControlSpec> folder_page = {next,
                                                cancel,
                                                text,
                                                {kEdit, u"Edit", ES_AUTOHSCROLL},
                                                {kBrowse, u"Button", 0},
                                                {kSpaceNeeded, u"Static", 0},
                                                {kSpaceFree, u"Static", 0}};
  // Each page with its own controls; has_plain_variant is false where the template has no variant
  // 2.
  const struct {
    const char16_t* base;
    std::vector<ControlSpec> controls;
    bool has_plain_variant;
  } pages[] = {
      {u"LANGUAGEDLG", {next, cancel, text, {kLanguages, u"ListBox", LBS_NOTIFY}}, true},
      {u"GREETINGDLG", {next, cancel, text, {kLink, u"SysLink", 0}}, false},
      {u"LICENSEDLG", text_page, true},
      {u"READMEDLG", text_page, true},
      {u"CHOOSEDIRDLG", folder_page, true},
      {u"STARTMENUDLG", {next, cancel, text, {kEdit, u"Edit", 0}, {kBrowse, u"Button", 0}}, true},
      {u"PROGRESSDLG", {cancel, text, {kProgressBar, u"msctls_progress32", 0}, {kStatus, u"Static", 0}}, true},
      {u"SUMMARYDLG",
       {next, text, {kLaunch1, u"Button", BS_AUTOCHECKBOX}, {kLaunch2, u"Button", BS_AUTOCHECKBOX},
        {kLaunch3, u"Button", BS_AUTOCHECKBOX}, {kViewLog, u"Button", BS_AUTOCHECKBOX}},
       true},
  };
  for (const auto& page : pages) {
    for (int variant = 1; variant <= 4; ++variant) {
      if (variant == 2 && !page.has_plain_variant) continue;
      // Variant 1 is the bare name and others add their digit; for example, variant 3 of
      // LICENSEDLG is "LICENSEDLG3".
      String name = String(page.base) + (variant == 1 ? String() : String(1, static_cast<char16_t>(u'0' + variant)));
      HWND dialog = CreateDialogParamW(engine, W(name), nullptr, NoPage, 0);
      ASSERT_NE(dialog, nullptr) << bv::ToUtf8(name);
      std::vector<ControlSpec> expected = page.controls;
      // Controls each variant adds: a picture in 1 and 4, a band with title and subtitle in 3, and
      // a panel in 4.
      if (variant == 1 || variant == 4) expected.push_back({kPicture, u"Static", SS_OWNERDRAW});
      if (variant == 3) {
        expected.push_back({kBand, u"Static", SS_OWNERDRAW});
        expected.push_back({kHeaderTitle, u"Static", 0});
        expected.push_back({kHeaderSubtitle, u"Static", 0});
      }
      if (variant == 4) expected.push_back({kPanel, u"Static", SS_WHITERECT});
      for (const ControlSpec& c : expected) {
        HWND control = GetDlgItem(dialog, c.id);
        ASSERT_NE(control, nullptr) << bv::ToUtf8(name) << " " << c.id;
        EXPECT_EQ(ClassOf(control), c.cls) << bv::ToUtf8(name) << " " << c.id;
        DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // These styles are type codes in the control's low bits rather than independent flags, so
        // they are compared as whole codes; a plain bit test would accept a BS_AUTOCHECKBOX (3)
        // control as BS_DEFPUSHBUTTON (1), since 3 & 1 == 1.
        if (c.style == BS_AUTOCHECKBOX || c.style == BS_DEFPUSHBUTTON || c.style == SS_OWNERDRAW ||
            c.style == SS_WHITERECT)
          EXPECT_EQ(style & 0x1F, c.style) << bv::ToUtf8(name) << " " << c.id;
        else
          EXPECT_EQ(style & c.style, c.style) << bv::ToUtf8(name) << " " << c.id;
      }
      // The picture and band checks also hold the other way round: variants that should lack them
      // must not have them.
      EXPECT_EQ(GetDlgItem(dialog, kPicture) != nullptr, variant == 1 || variant == 4) << bv::ToUtf8(name);
      if (HWND list = GetDlgItem(dialog, kLanguages)) {
        // LBS_SORT would reorder the list alphabetically and break the index the walk selects.
        EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & LBS_SORT) << "the languages keep their order";
      }
      EXPECT_EQ(GetDlgItem(dialog, kBand) != nullptr, variant == 3) << bv::ToUtf8(name);
      // No Back button on any page; Cancel and Next are reached by Tab.
      for (int id : {kNext, kCancel}) {
        if (HWND b = GetDlgItem(dialog, id)) {
          EXPECT_TRUE(GetWindowLongW(b, GWL_STYLE) & WS_TABSTOP);
        }
      }
      DestroyWindow(dialog);
    }
  }
  // Templates with only one variant only need Next and Cancel.
  for (const char16_t* single : {u"ENTERPASSWORD", u"MUSTUNINSTALL", u"SUPPORTOFFER"}) {
    HWND dialog = CreateDialogParamW(engine, W(String(single)), nullptr, NoPage, 0);
    ASSERT_NE(dialog, nullptr) << bv::ToUtf8(single);
    EXPECT_NE(GetDlgItem(dialog, kNext), nullptr);
    EXPECT_NE(GetDlgItem(dialog, kCancel), nullptr);
    DestroyWindow(dialog);
  }
  HWND password = CreateDialogParamW(engine, L"ENTERPASSWORD", nullptr, NoPage, 0);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(password, kPassword), GWL_STYLE) & ES_PASSWORD);
  // On the password dialog, Next is labelled OK.
  EXPECT_EQ(Text(password, kNext), u"&OK");
  EXPECT_EQ(Text(password, kCancel), u"Cancel");
  DestroyWindow(password);
  FreeLibrary(engine);
}


// ---- The screenshot gallery (docs/wizard-gallery): run on demand by its script, never
// part of the suite; the pictures are looked at, not compared.

String GalleryDir() {
  wchar_t dir[MAX_PATH] = {};
  // An unset variable leaves the buffer empty, which the gallery test asserts against before it
  // takes any picture.
  GetEnvironmentVariableW(L"BV_GALLERY_DIR", dir, MAX_PATH);
  return WinePath(bv::ToUtf8(S(dir)));
}

// Saves what the screen shows of `window` as a 24-bit BMP file.
void Snap(HWND window, const String& name) {
  // The copy is taken from the screen, so the window is brought to the front, redrawn and given
  // 400 ms to paint before being captured.
  SetForegroundWindow(window);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(400);
  RECT r;
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // A positive height makes the section bottom-up, the row order a BMP file stores, so the bits
  // can be written out unchanged.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  // Each BMP row is padded to a multiple of 4 bytes; for a width of 101 pixels, 303 bytes round up
  // to 304.
  DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u, size = stride * static_cast<DWORD>(h);
  // 0x4D42 is the BMP signature. The file size counts both headers plus the pixels, and the pixels
  // begin right after the two headers.
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
  std::string out(reinterpret_cast<const char*>(&file), sizeof file);
  out.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
  out.append(static_cast<const char*>(bits), size);
  WriteText(GalleryDir() + u"\\" + name + u".bmp", out);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Walks one installation, taking a picture of every page (and of the progress window).
void GalleryWalk(const std::string& prefix, const std::string& project, bool german) {
  RemoveTree(u"C:\\BvWizard");
  String exe = BuildInstaller("gallery-" + prefix, project, kTexts);
  Process p = StartProcess(Quoted(exe));
  bool progress_taken = false;
  // At most 30 dialogs are photographed. Each step waits up to 600 × 50 ms = 30 s for an enabled
  // dialog other than the progress window.
  for (int step = 0; step < 30; ++step) {
    HWND box = nullptr;
    for (int i = 0; i < 600 && !box; ++i) {
      for (HWND w : TopWindows(p.pid, u"#32770")) {
        if (!IsWindowEnabled(w)) continue;
        // The progress window needs no button press and moves on by itself, so it is photographed
        // once and then skipped.
        if (IsProgressWindow(w)) {
          if (!progress_taken) Snap(w, bv::FromUtf8(prefix) + u"-progress");
          progress_taken = true;
          continue;
        }
        box = w;
        break;
      }
      if (!box && WaitForSingleObject(p.handle, 0) == WAIT_OBJECT_0) break;
      if (!box) Sleep(50);
    }
    if (!box) break;
    // Names the picture after the page; licence and readme are told apart by Next's label in
    // either language, and unknown dialogs such as message boxes are numbered by step.
    String page = IsPage(box, kLanguages) ? u"language"
                  : IsPage(box, kLink)    ? u"greeting"
                  : IsPasswordPage(box)   ? u"password"
                  : IsPage(box, kText)    ? (Text(box, kNext) == u"&Next >" || Text(box, kNext) == u"&Weiter >" ? u"readme" : u"licence")
                  : IsPage(box, kSpaceNeeded) ? u"folder"
                  : IsStartMenuPage(box)  ? u"startmenu"
                  : IsPage(box, kLaunch1) ? u"summary"
                                          : u"message-" + bv::FromInt(step);
    Snap(box, bv::FromUtf8(prefix) + u"-" + page);
    // Switches to the second language the same way the walk test does, and takes a second picture
    // after 300 ms.
    if (page == u"language" && german) {
      HWND list = GetDlgItem(box, kLanguages);
      SendMessageW(list, LB_SETCURSEL, 1, 0);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(kLanguages, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      Sleep(300);
      Snap(box, bv::FromUtf8(prefix) + u"-language-changed");
    }
    if (IsPasswordPage(box)) Type(box, kPassword, u"Sesame-42");
    // Unticks the launch box so a gallery run starts nothing.
    if (page == u"summary") SendMessageW(GetDlgItem(box, kLaunch1), BM_SETCHECK, BST_UNCHECKED, 0);
    Press(box, IsMessageBox(box) ? IDOK : kNext);
    WaitGone(box);
  }
  // Waits up to 30 s for the installer to exit; the exit code is not checked.
  WaitExit(p, 30000);
}

// Google Test skips a test whose name starts with DISABLED_ unless disabled tests are asked for
// explicitly.
TEST(WizardGallery, DISABLED_EveryPageInEveryStyle) {
  ASSERT_FALSE(GalleryDir().empty());
  const char* prefix = std::getenv("BV_GALLERY_PREFIX");
  std::string only = prefix ? prefix : "";
  // A 1500 ms status hold keeps the progress window up long enough to be photographed.
  auto slow = [](std::string project) {
    project.replace(project.find("status-hold-time = 0"), 20, "status-hold-time = 1500");
    return project;
  };
  // With BV_GALLERY_PREFIX set, only style 1 is walked, in German, under that prefix.
  if (!only.empty()) {
    GalleryWalk(only + "-style1", slow(Project(1)), true);
    return;
  }
  for (int style = 0; style <= 3; ++style)
    GalleryWalk("style" + std::to_string(style), slow(Project(style)), false);
  // German texts, a configured font and the panel colours.
  std::string german = slow(Project(1));
  // Replacing zero characters inserts the extra [wizard] keys just before status-hold-time.
  german.replace(german.find("status-hold-time"), 0,
                 "font = \"Tahoma,9\"\npanel-color = \"#FFF4E0\"\npanel-color2 = \"#402000\"\ncolor = \"#003060\"\n");
  GalleryWalk("german-panel", german, true);
  std::string header = slow(Project(2));
  // Adds a colour option to the style-2 project, the style whose pages carry a header band.
  header.replace(header.find("status-hold-time"), 0, "color = \"#003060\"\ncolor-option = 1\n");
  GalleryWalk("german-header", header, true);
}
}  // namespace
}  // namespace bvtest
