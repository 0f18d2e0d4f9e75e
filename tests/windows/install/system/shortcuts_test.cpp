// Shortcuts against Wine's real shell: link files written through the shell link object and
// read back through it, the guard around calls into foreign code, and the shortcut phase
// of a run with its log lines, its records and its refusals of names that would escape.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_text.h"
#include "core/path.h"
#include "core/win32/wide.h"
#include "install/files/file_phase.h"
#include "install/places/folders.h"
#include "install/records/install_log.h"
#include "install/records/record_context.h"
#include "install/records/uninstall_data.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/guarded_call_win32.h"
#include "install/system/shell_link_win32.h"
#include "install/system/shortcuts.h"
#include "window_driver.h"

namespace bv {
namespace {

// The same substring checks as in the registry tests, printing the whole text on failure.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "missing: " << (part) << "\n" << (text)
#define EXPECT_HAS_NOT(text, part) \
  EXPECT_EQ((text).find(part), std::string::npos) << "unexpected: " << (part) << "\n" << (text)

// An address the compiler cannot see to be null: a read from it faults at run time.
int* volatile g_nowhere = nullptr;

// A path that has any attributes at all exists, whether it is a file or a folder.
bool Exists(const String& path) { return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES; }

// Deletes a folder tree depth first. Each item's attributes are reset to normal before it is
// deleted, so read-only, hidden or system items such as a Desktop.ini do not block the delete.
// Failures are ignored, so a missing folder is fine.
void RemoveTree(const String& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(folder + u"\\*"), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      String name = S(fd.cFileName);
      if (name == u"." || name == u"..") continue;
      String path = folder + u"\\" + name;
      SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        DeleteFileW(W(path));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  SetFileAttributesW(W(folder), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(W(folder));
}

// GetTempPathW returns the length it wrote, and only that much of the buffer is used.
String TempPath(const String& name) {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return JoinPath(S(buffer, n), name);
}

// The show command as the link file stores it: the 32-bit field at offset 0x3C of the
// link header.
uint32_t StoredShowCommand(const String& link) {
  // Reads the four bytes at 0x3C..0x3F little-endian, so the bytes 03 00 00 00 give 3. A file
  // shorter than 0x40 bytes gives 0xFFFFFFFF, which matches no show command.
  std::string bytes = bvtest::ReadWholeFile(link);
  if (bytes.size() < 0x40) return 0xFFFFFFFF;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[0x3C + i]);
  return v;
}

// OLE is initialized before each test and uninitialized after it, since the shell link object is a
// COM object.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { OleInitialize(nullptr); }
  void TearDown() override { OleUninitialize(); }
};

// ---- Link files.

using ShellLinks = ComTest;

// Three rows: every field set, with a quoted argument and icon index 12; empty arguments and an
// empty icon; and a non-ASCII icon path and description with a negative icon index.
TEST_F(ShellLinks, EveryFieldReadsBack) {
  const String folder = TempPath(u"bv links");
  RemoveTree(folder);
  CreateDirectoryW(W(folder), nullptr);
  struct Row {
    ShellLinkFields fields;
  } rows[] = {
      {{u"C:\\windows\\notepad.exe", u"/a \"b c\"", u"C:\\windows", u"C:\\windows\\system32\\shell32.dll", 12,
        u"Edit notes", SW_SHOWMAXIMIZED}},
      {{u"C:\\windows\\regedit.exe", u"", u"C:\\", u"", 0, u"Registry", SW_SHOWMINNOACTIVE}},
      {{u"C:\\windows\\notepad.exe", u"x", u"C:\\windows", u"C:\\icons\\ünï.ico", -3, u"Notizen für Ünïcödé",
        SW_SHOWNORMAL}},
  };
  int n = 0;
  for (const Row& r : rows) {
    // The links are named link0.lnk, link1.lnk and link2.lnk, in the folder that was removed and
    // made fresh above.
    const String path = folder + u"\\link" + FromInt(n++) + u".lnk";
    LinkOutcome outcome = WriteShellLink(path, r.fields);
    ASSERT_EQ(outcome.result, LinkResult::kWritten) << ToUtf8(path) << " error " << outcome.error;
    ShellLinkFields back;
    ASSERT_TRUE(ReadShellLink(path, back)) << ToUtf8(path);
    EXPECT_EQ(back.target, r.fields.target);
    EXPECT_EQ(back.arguments, r.fields.arguments);
    EXPECT_EQ(back.working_folder, r.fields.working_folder);
    EXPECT_EQ(back.icon_file, r.fields.icon_file);
    EXPECT_EQ(back.icon_index, r.fields.icon_index);
    EXPECT_EQ(back.description, r.fields.description);
    // The interface reads the show command back as 1 under Wine; the file holds it.
    EXPECT_TRUE(back.show_command == r.fields.show_command || back.show_command == SW_SHOWNORMAL);
    EXPECT_EQ(StoredShowCommand(path), static_cast<uint32_t>(r.fields.show_command));
  }
  RemoveTree(folder);
}

// The folder under the temp folder does not exist, so the write fails with a non-zero system error
// code.
TEST_F(ShellLinks, AMissingFolderIsAFailureWithItsCode) {
  ShellLinkFields fields;
  fields.target = u"C:\\windows\\notepad.exe";
  LinkOutcome outcome = WriteShellLink(TempPath(u"bv no such folder\\x.lnk"), fields);
  EXPECT_EQ(outcome.result, LinkResult::kFailed);
  EXPECT_NE(outcome.error, 0u);
}

// A link object of someone else's that faults in the middle of its work.
class FaultingLink : public IShellLinkW {
 public:
  // Refuses every interface and clears the out pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the object lives on the stack or inside a factory, so reference counting must
  // never delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Getters are not implemented. Every setter except SetArguments succeeds, so the only fault
  // comes from the argument call.
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDList(LPITEMIDLIST*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIDList(LPCITEMIDLIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
  // The write through the null pointer raises an access violation inside the call.
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override {
    *g_nowhere = 1;  // the fault
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR) override { return S_OK; }
};

// Writing through FaultingLink must report kCrashed with EXCEPTION_ACCESS_VIOLATION. A real shell
// link written afterwards in the same process shows that the guard left the process usable.
TEST_F(ShellLinks, AFaultInTheLinkObjectIsCaught) {
  FaultingLink link;
  ShellLinkFields fields;
  fields.target = u"C:\\windows\\notepad.exe";
  LinkOutcome outcome = WriteShellLinkWith(&link, TempPath(u"bv-fault.lnk"), fields);
  EXPECT_EQ(outcome.result, LinkResult::kCrashed);
  EXPECT_EQ(outcome.fault_code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  // The process goes on, and the shell's own object still works.
  fields.description = u"after the fault";
  const String path = TempPath(u"bv-after-fault.lnk");
  EXPECT_EQ(WriteShellLink(path, fields).result, LinkResult::kWritten);
  DeleteFileW(W(path));
}

// ---- The guard.

void ReadNull(void*) { *static_cast<volatile int*>(g_nowhere); }
// The divisor is read into a volatile int so the compiler cannot fold the division away; the test
// passes a value of 0.
void DivideByZero(void* context) {
  volatile int zero = *static_cast<int*>(context);
  volatile int x = 7 / zero;
  (void)x;
}
// Raises a software exception with its own code, which the guard must report unchanged.
void RaiseOwn(void*) { RaiseException(0xE0424C56, 0, 0, nullptr); }
// Increments the counter once, so a normal return leaves value at 1.
void Normal(void* context) { ++*static_cast<int*>(context); }
// A callee that handles its own fault: the outer guard never hears of it.
void HandlesItsOwn(void* context) {
  // The inner guard catches ReadNull, and its false result increments the counter. The outer call
  // therefore returns true with value 1.
  GuardedFault inner;
  if (!GuardedCall(&ReadNull, nullptr, &inner)) ++*static_cast<int*>(context);
}

// Each row gives the callee, whether GuardedCall returns true, and the fault code expected when it
// does not.
TEST(GuardedCalls, FaultsEndOnlyTheCall) {
  struct Row {
    void (*call)(void*);
    bool returns;
    DWORD code;
  } rows[] = {
      {&ReadNull, false, EXCEPTION_ACCESS_VIOLATION},
      {&DivideByZero, false, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {&RaiseOwn, false, 0xE0424C56},
      {&Normal, true, 0},
      {&HandlesItsOwn, true, 0},
  };
  // Three rounds over every row show that a caught fault leaves the guard working for the calls
  // that follow.
  for (int round = 0; round < 3; ++round) {  // the guard leaves the handler chain as it found it
    for (const Row& r : rows) {
      int value = 0;
      GuardedFault fault;
      EXPECT_EQ(GuardedCall(r.call, &value, &fault), r.returns);
      // fault.code is checked only for calls that failed, and value only for calls that returned.
      if (!r.returns) {
        EXPECT_EQ(fault.code, r.code);
      }
      if (r.returns) {
        EXPECT_EQ(value, 1);
      }
    }
  }
}

// ---- The phase.

String UserDesktop() { return DesktopFolder(); }

// Each test resets settings to 120 empty strings plus the few the phase reads. It also gives the
// run state a fresh temp install folder with an uninst subfolder, and resets the records, file
// phase output, uninstall list, error text and run log.
class ShortcutPhase : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    install_ = TempPath(u"BvShortcuts");
    RemoveTree(install_);
    CreateDirectoryW(W(install_), nullptr);
    CreateDirectoryW(W(install_ + u"\\uninst"), nullptr);
    InstallSettings& s = Settings();
    s = InstallSettings();
    s.product_name = u"Bv Shortcut Test";
    s.description = u"Bv Shortcut Test";
    s.uninstaller_name = "uninstall.exe";
    s.uninstall_key_name = u"Bv Shortcut Test";
    s.product_flags = 0x100000;  // every item logged
    s.languages = {u"English"};
    s.string_count = 120;
    s.strings.assign(120, String());
    // The phase reads strings by index: 31 opens failure lines, 33 names the uninstaller link, 38
    // names a startup link whose description is blank, and 86 names the log link.
    s.strings[31] = u"Could not write";
    s.strings[33] = u"Uninstall Bv Shortcut Test";
    s.strings[38] = u"%s";
    s.strings[86] = u"Installation Log";
    RunState& run = CurrentRun();
    run = RunState();
    run.install_folder = install_;
    run.uninstall_folder = install_ + u"\\uninst";
    run.start_menu_folder = u"Bv Shortcut Test";
    Records() = RecordContext();
    Records().install_folder = install_;
    Records().uninstall_subdir = u"uninst";
    // Records points at the flags inside the global settings, set after those were reset, so flag
    // changes a test makes later are seen through this pointer.
    Records().product_flags = &Settings().product_flags;
    FilePhaseResults() = FilePhaseOutput();
    ClearUninstallList();
    ErrorText().clear();
    CloseRunLog();
    ASSERT_TRUE(OpenRunLog());
    // Removes links left by an earlier run, so a test never finds a file it did not write.
    CleanPlaces();
  }
  void TearDown() override {
    CleanPlaces();
    RemoveTree(install_);
    CloseRunLog();
    ComTest::TearDown();
  }

  // Covers both scopes, current user and all users, for every folder and link name the tests use.
  void CleanPlaces() {
    for (bool all : {false, true}) {
      RemoveTree(JoinPath(all ? ProgramsAllFolder() : ProgramsFolder(), u"Bv Shortcut Test"));
      RemoveTree(JoinPath(all ? DesktopAllFolder() : DesktopFolder(), u"Bv Desk"));
      for (const char16_t* name : {u"Bv Notes.lnk", u"Bv Startup.lnk", u"Bv Uninstall.lnk"}) {
        DeleteFileW(W(JoinPath(all ? DesktopAllFolder() : DesktopFolder(), name)));
        DeleteFileW(W(JoinPath(all ? StartupAllFolder() : StartupFolder(), name)));
      }
      RemoveTree(JoinPath(all ? DesktopAllFolder() : DesktopFolder(), u"Bv Tools"));
    }
  }

  // Reads the run log from the start in 4096-byte pieces until a read fails or returns nothing;
  // returns an empty string when no log is open.
  static std::string RunLogText() {
    std::string out;
    RecordFile* log = RunLog();
    if (!log) return out;
    char buffer[4096];
    for (;;) {
      size_t got = 0;
      if (!log->ReadAt(out.size(), buffer, sizeof buffer, got) || got == 0) break;
      out.append(buffer, got);
    }
    return out;
  }

  // Sets only the target and the description; all place flags stay at their defaults, so each test
  // chooses where the link goes.
  static ShortcutRecord Shortcut(const char16_t* target, const char16_t* name) {
    ShortcutRecord r;
    r.target = target;
    r.description = name;
    return r;
  }

  // A missing link fails the expectation rather than an assert, so the test goes on with empty
  // fields.
  static ShellLinkFields Read(const String& path) {
    ShellLinkFields f;
    EXPECT_TRUE(ReadShellLink(path, f)) << "no link " << ToUtf8(path);
    return f;
  }

  String install_;
};

// Three records: notes on the desktop and in the start menu; editor in a start-menu subfolder and
// a named folder; and startup, a permanent link with a blank description.
TEST_F(ShortcutPhase, EveryPlaceOfTheProductsList) {
  InstallSettings& s = Settings();
  const String start_menu = JoinPath(ProgramsFolder(), u"Bv Shortcut Test");
  // Desktop and start menu, with a relative target and icon, arguments and a window state.
  ShortcutRecord notes = Shortcut(u"notes.exe", u"Bv Notes");
  notes.desktop = notes.start_menu = 1;
  notes.arguments = u"--folder \"%InstallDir%\"";
  // The icon path is relative, with its index after the comma. It resolves to notes.ico in the
  // uninstall folder with index 2.
  notes.icon = u"notes.ico,2";
  // The blanks around the start-in folder are trimmed and %InstallDir% is expanded; the data
  // folder is created before the phase runs.
  notes.start_in = u"  %InstallDir%\\data  ";
  // Window state 2 is stored in the link as 3 (SW_SHOWMAXIMIZED), and state 1 below as 7
  // (SW_SHOWMINNOACTIVE).
  notes.window_state = 2;
  // A sub-folder in the start menu, a named folder, and the target carried in the arguments.
  ShortcutRecord editor = Shortcut(u"C:\\unused.exe", u"Tools\\Editor");
  editor.start_menu = 1;
  editor.folder = "%InstallDir%\\links";
  // Arguments that begin with ~ carry the target: the quoted path becomes the link target, the
  // rest becomes the arguments, and the target field is ignored.
  editor.arguments = u"~\"C:\\windows\\notepad.exe\" readme.txt";
  editor.window_state = 1;
  // Startup, permanent, with an empty description.
  ShortcutRecord startup = Shortcut(u"%InstallDir%\\Bv Startup.exe", u"  ");
  startup.startup = 1;
  startup.permanent = 1;
  s.shortcuts = {notes, editor, startup};
  CreateDirectoryW(W(install_ + u"\\data"), nullptr);

  CreateShortcuts();

  const String desk = JoinPath(UserDesktop(), u"Bv Notes.lnk");
  const String menu = start_menu + u"\\Bv Notes.lnk";
  for (const String& link : {desk, menu}) {
    ShellLinkFields f = Read(link);
    // The relative notes.exe resolves against the install folder.
    EXPECT_EQ(f.target, install_ + u"\\notes.exe");
    EXPECT_EQ(f.arguments, u"--folder \"" + install_ + u"\"");
    EXPECT_EQ(f.working_folder, install_ + u"\\data");
    EXPECT_EQ(f.icon_file, install_ + u"\\uninst\\notes.ico");
    EXPECT_EQ(f.icon_index, 2);
    EXPECT_EQ(f.description, u"Bv Notes");
    EXPECT_EQ(StoredShowCommand(link), 3u);
  }
  const String editor_menu = start_menu + u"\\Tools\\Editor.lnk";
  const String editor_folder = install_ + u"\\links\\Tools\\Editor.lnk";
  for (const String& link : {editor_menu, editor_folder}) {
    ShellLinkFields f = Read(link);
    EXPECT_EQ(f.target, u"C:\\windows\\notepad.exe");
    EXPECT_EQ(f.arguments, u"readme.txt");
    EXPECT_EQ(f.working_folder, install_) << "an empty start-in folder is the installation folder";
    EXPECT_EQ(f.description, u"Tools\\Editor");
    EXPECT_EQ(StoredShowCommand(link), 7u);
  }
  const String startup_link = JoinPath(StartupFolder(), u"Bv Startup.lnk");
  ShellLinkFields f = Read(startup_link);
  EXPECT_EQ(f.target, install_ + u"\\Bv Startup.exe");
  EXPECT_EQ(f.description, u"Bv Startup.exe") << "named by string 38 and the target";

  const std::string log = RunLogText();
  EXPECT_HAS(log, "Desktop Shortcut(Bv Notes) >>> " + ToUtf8(desk) + "\r\n");
  EXPECT_HAS(log, "Start Menu Shortcut(Bv Notes) >>> " + ToUtf8(menu) + "\r\n");
  EXPECT_HAS(log, "Start Menu Shortcut(Tools\\Editor) >>> " + ToUtf8(editor_menu) + "\r\n");
  EXPECT_HAS(log, "Shortcut(Tools\\Editor) >>> " + ToUtf8(editor_folder) + "\r\n");
  EXPECT_HAS(log, "Startup Shortcut(Bv Startup.exe) >>> " + ToUtf8(startup_link) + "\r\n");
  EXPECT_HAS_NOT(log, "doesn't exist");

  // The links and the sub-folders this run made, once each; nothing of the permanent one;
  // never the places themselves.
  const std::string list = UninstallFileList();
  // Folders appear with a leading ~, each right after the first link written into it.
  EXPECT_EQ(list, ToUtf8(desk) + "\r\n" + ToUtf8(menu) + "\r\n" + ToUtf8(editor_menu) + "\r\n~" +
                      ToUtf8(start_menu) + "\\Tools\r\n" + ToUtf8(editor_folder) + "\r\n~" + ToUtf8(install_) +
                      "\\links\\Tools\r\n");
  EXPECT_EQ(ErrorText(), u"");
}

// Every name goes both to the start menu and to startup. Every row but the last must fail with the
// first code, and the 300-character name fails with the second.
TEST_F(ShortcutPhase, NamesThatWouldEscapeOrCannotBeFileNamesAreRefused) {
  InstallSettings& s = Settings();
  const String start_menu = JoinPath(ProgramsFolder(), u"Bv Shortcut Test");
  const String programs = ProgramsFolder();
  struct Row {
    String name;
    const char* code;
  } rows[] = {
      {u"..\\..\\Bv Escaped", "Code 0x0000007B: "},
      {u"Tools\\..\\..\\Bv Escaped", "Code 0x0000007B: "},
      {u"CON", "Code 0x0000007B: "},
      {u"Bv Notes.", "Code 0x0000007B: "},
      {u"Bv Notes ", "Code 0x0000007B: "},
      {u"Bv<Notes>", "Code 0x0000007B: "},
      {u"C:\\Bv Escaped", "Code 0x0000007B: "},
      {String(300, u'n'), "Code 0x000000CE: "},
  };
  for (const Row& r : rows) {
    ShortcutRecord sc = Shortcut(u"C:\\windows\\notepad.exe", u"x");
    sc.description = r.name;
    sc.start_menu = 1;
    sc.startup = 1;
    s.shortcuts.push_back(sc);
  }
  // A trailing blank is trimmed from the whole description: give the blank inside.
  s.shortcuts[4].description = u"Tools \\Bv Notes";
  CreateShortcuts();

  const std::string log = RunLogText();
  for (const Row& r : rows) EXPECT_HAS(log, r.code);
  // The failure line shows the joined path with its .. parts, followed by the code on the next
  // line.
  EXPECT_HAS(log, "Could not write " + ToUtf8(start_menu) + "\\..\\..\\Bv Escaped.lnk\r\nCode 0x0000007B: ");
  // Nothing escaped the start menu folder, nor anywhere else.
  EXPECT_FALSE(Exists(programs + u"\\..\\Bv Escaped.lnk"));
  EXPECT_FALSE(Exists(JoinPath(ProgramsFolder(), u"Bv Escaped.lnk")));
  EXPECT_FALSE(Exists(u"C:\\Bv Escaped.lnk"));
  EXPECT_FALSE(Exists(JoinPath(StartupFolder(), u"..\\..\\Bv Escaped.lnk")));
  // The folder whose name ends in a blank is not created either.
  EXPECT_FALSE(Exists(start_menu + u"\\Tools "));
  // Neither a link nor a folder is recorded.
  EXPECT_EQ(UninstallFileList(), "");
  // Start-menu failures stay in the log; startup failures also reach the error text.
  const std::string errors = ToUtf8(ErrorText());
  EXPECT_HAS(errors, "Could not write " + ToUtf8(StartupFolder()) + "\\..\\..\\Bv Escaped.lnk\r\nCode 0x0000007B: ");
  // The start-menu failures must not reach the error text.
  EXPECT_HAS_NOT(errors, ToUtf8(start_menu));
}

// The start menu folder and the desktop folder from the settings both contain .. parts. Both are
// refused and nothing is created outside their places. The desktop one also logs the failed folder
// creation.
TEST_F(ShortcutPhase, FolderNamesThatWouldEscapeAreRefused) {
  CurrentRun().start_menu_folder = u"..\\..\\Bv Shortcut Test";
  Settings().desktop_folder = u"..\\Bv Desk";
  ShortcutRecord sc = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Notes");
  sc.start_menu = 1;
  sc.desktop = 1;
  Settings().shortcuts = {sc};
  CreateShortcuts();
  const std::string log = RunLogText();
  EXPECT_HAS(log, "Could not write " + ToUtf8(ProgramsFolder()) + "\\..\\..\\Bv Shortcut Test\\Bv Notes.lnk\r\nCode 0x0000007B: ");
  EXPECT_HAS(log, "Failed to create folder " + ToUtf8(UserDesktop()) + "\\..\\Bv Desk: ");
  EXPECT_HAS(log, "Could not write " + ToUtf8(UserDesktop()) + "\\..\\Bv Desk\\Bv Notes.lnk\r\nCode 0x0000007B: ");
  EXPECT_FALSE(Exists(JoinPath(ProgramsFolder(), u"..\\..\\Bv Shortcut Test")));
  EXPECT_FALSE(Exists(JoinPath(UserDesktop(), u"..\\Bv Desk")));
  EXPECT_EQ(UninstallFileList(), "");
}

TEST_F(ShortcutPhase, FilesUninstallerAndLogShortcuts) {
  InstallSettings& s = Settings();
  // The uninstaller in the start menu, on the desktop, in the uninstall data and
  // installation folders; the install log in the start menu.
  s.product_flags |= 0x4 | 0x2 | (uint64_t(0x2 | 0x40 | 0x8000000) << 32);
  s.product_flags2 |= 0x200000;
  // These icon bytes become uninstall.ico in the uninstall folder, which every uninstaller link
  // below uses as its icon.
  s.uninstaller_icon = {0, 0, 1, 0};
  s.strings[33] = u"Bv Uninstall";
  // A link request from the file phase for the start menu and startup; %InstallDir% in start_in
  // becomes the install folder.
  ShortcutRequest file;
  file.start_menu = true;
  file.startup = true;
  file.target = install_ + u"\\Bv Startup.exe";
  file.description = u"Bv Startup";
  file.arguments = u"-tray";
  file.start_in = u"%InstallDir%";
  FilePhaseResults().shortcuts = {file};

  CreateShortcuts();

  const String start_menu = JoinPath(ProgramsFolder(), u"Bv Shortcut Test");
  ShellLinkFields f = Read(start_menu + u"\\Bv Startup.lnk");
  EXPECT_EQ(f.arguments, u"-tray");
  EXPECT_EQ(f.working_folder, install_);
  EXPECT_TRUE(Exists(JoinPath(StartupFolder(), u"Bv Startup.lnk")));
  for (const String& link : {start_menu + u"\\Bv Uninstall.lnk", JoinPath(UserDesktop(), u"Bv Uninstall.lnk"),
                             install_ + u"\\uninst\\Bv Uninstall.lnk", install_ + u"\\Bv Uninstall.lnk"}) {
    f = Read(link);
    EXPECT_EQ(f.target, install_ + u"\\uninst\\uninstall.exe");
    // The uninstaller is given /u: followed by the quoted uninstall key name.
    EXPECT_EQ(f.arguments, u"/u:\"Bv Shortcut Test\"");
    EXPECT_EQ(f.icon_file, install_ + u"\\uninst\\uninstall.ico");
  }
  f = Read(start_menu + u"\\Installation Log.lnk");
  EXPECT_EQ(f.target, install_ + u"\\uninst\\Install.log");
  EXPECT_EQ(ErrorText(), u"");
}

// A file named blocked stands where a folder is needed, so both the uninstaller link and the loud
// link fail. Only the loud one, from the product's shortcut list, reaches the error text.
TEST_F(ShortcutPhase, AQuietRequestThatFailsAddsNothingToTheErrorText) {
  InstallSettings& s = Settings();
  s.product_flags |= 0x4 | (uint64_t(0x40) << 32);
  s.strings[33] = u"Bv Uninstall";
  // The uninstall data folder cannot be made: a file stands in its place.
  CurrentRun().uninstall_folder = install_ + u"\\blocked\\uninst";
  HANDLE h = CreateFileW(W(install_ + u"\\blocked"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  ShortcutRecord loud = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Loud");
  // folder is a UTF-8 string field, hence the ToUtf8.
  loud.folder = ToUtf8(install_ + u"\\blocked\\x");
  s.shortcuts = {loud};

  CreateShortcuts();

  const std::string log = RunLogText();
  EXPECT_HAS(log, "Could not write " + ToUtf8(install_) + "\\blocked\\uninst\\Bv Uninstall.lnk\r\nCode 0x");
  EXPECT_HAS(log, "Could not write " + ToUtf8(install_) + "\\blocked\\x\\Bv Loud.lnk\r\nCode 0x");
  EXPECT_EQ(ToUtf8(ErrorText()).find("Bv Uninstall"), std::string::npos);
  EXPECT_HAS(ToUtf8(ErrorText()), "Could not write " + ToUtf8(install_) + "\\blocked\\x\\Bv Loud.lnk\r\nCode 0x");
}

// The desktop folder with its icon, for the current user and for all users.
TEST_F(ShortcutPhase, TheDesktopFolderInBothModes) {
  // SetUp runs again at the top of each round, so both modes start from the same reset state. Mode
  // 1 writes to the all-users desktop and mode 0 to the user's.
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SetUp();
    InstallSettings& s = Settings();
    s.shortcut_mode = mode;
    s.desktop_folder = u"Bv Desk";
    // These six bytes are written unchanged as Desktop Icon.ico in the uninstall folder.
    s.desktop_folder_icon = {0, 0, 1, 0, 1, 0};
    ShortcutRecord a = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Notes");
    a.desktop = 1;
    ShortcutRecord b = Shortcut(u"C:\\windows\\regedit.exe", u"Bv Tools\\Registry");
    b.desktop = 1;
    s.shortcuts = {a, b};

    CreateShortcuts();

    const String desktop = mode == 1 ? DesktopAllFolder() : DesktopFolder();
    const String folder = JoinPath(desktop, u"Bv Desk");
    const String icon = install_ + u"\\uninst\\Desktop Icon.ico";
    // Desktop.ini must point IconFile at that icon with IconIndex 0. The folder must have the
    // system attribute and the ini both hidden and system.
    const String ini = folder + u"\\Desktop.ini";
    EXPECT_EQ(Read(folder + u"\\Bv Notes.lnk").target, u"C:\\windows\\notepad.exe");
    EXPECT_EQ(Read(folder + u"\\Bv Tools\\Registry.lnk").target, u"C:\\windows\\regedit.exe");
    EXPECT_EQ(bvtest::ReadWholeFile(icon), std::string("\0\0\1\0\1\0", 6));
    wchar_t text[MAX_PATH] = {};
    GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", text, MAX_PATH, W(ini));
    EXPECT_EQ(S(text), icon);
    GetPrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"", text, MAX_PATH, W(ini));
    EXPECT_EQ(S(text), u"0");
    EXPECT_TRUE(GetFileAttributesW(W(folder)) & FILE_ATTRIBUTE_SYSTEM);
    DWORD ini_attrs = GetFileAttributesW(W(ini));
    EXPECT_EQ(ini_attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const std::string log = RunLogText();
    EXPECT_HAS(log, "Desktop Folder Shortcut(Bv Notes) >>> " + ToUtf8(folder) + "\\Bv Notes.lnk\r\n");
    // The recorded order is the folder with ~, its icon and ini, the two links, and then the
    // subfolder Bv Tools with ~.
    EXPECT_EQ(UninstallFileList(), "~" + ToUtf8(folder) + "\r\n" + ToUtf8(icon) + "\r\n" + ToUtf8(ini) + "\r\n" +
                                       ToUtf8(folder) + "\\Bv Notes.lnk\r\n" + ToUtf8(folder) +
                                       "\\Bv Tools\\Registry.lnk\r\n~" + ToUtf8(folder) + "\\Bv Tools\r\n");
    // Cleaned inside the loop so that the second mode does not find the first mode's folder.
    CleanPlaces();
  }
}

// A folder that was there before the run is not the product's, unless the earlier
// installation's records name it.
TEST_F(ShortcutPhase, OnlyFoldersOfTheProductAreRecorded) {
  // Bv Tools exists before the run, so only the link inside it is recorded.
  const String tools = JoinPath(UserDesktop(), u"Bv Tools");
  CreateDirectoryW(W(tools), nullptr);
  ShortcutRecord sc = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Tools\\Bv Notes");
  sc.desktop = 1;
  Settings().shortcuts = {sc};
  CreateShortcuts();
  EXPECT_EQ(UninstallFileList(), ToUtf8(tools) + "\\Bv Notes.lnk\r\n");

  // The same folder named by the earlier installation's uninstall data.
  ClearUninstallList();
  // An uninstall data file whose first line names the folder with ~, then blank lines and a
  // [Strings] section. With it in the uninstall folder, the folder is recorded again after the
  // link.
  std::string earlier = "~" + ToUtf8(tools) + "\r\n\r\n\r\n[Strings]\r\n";
  HANDLE h = CreateFileW(W(install_ + u"\\uninst\\Uninstall.DAT"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, earlier.data(), static_cast<DWORD>(earlier.size()), &written, nullptr);
  CloseHandle(h);
  CreateShortcuts();
  EXPECT_EQ(UninstallFileList(), ToUtf8(tools) + "\\Bv Notes.lnk\r\n~" + ToUtf8(tools) + "\r\n");
}

// In a portable run the root shortcut goes to the root of the install drive, whose letter is
// install_[0]. <product> in the name becomes the product name, and the quoted target is split into
// path and arguments.
TEST_F(ShortcutPhase, RootShortcutOfAPortableInstallation) {
  InstallSettings& s = Settings();
  CurrentRun().portable = true;
  s.root_shortcut_name = u"Bv Root <product>";
  s.root_shortcut_target = u"\"%InstallDir%\\notes.exe\" /portable";
  s.shortcuts = {};
  CreateShortcuts();
  const String link = String(1, install_[0]) + u":\\Bv Root Bv Shortcut Test.lnk";
  ShellLinkFields f = Read(link);
  EXPECT_EQ(f.target, install_ + u"\\notes.exe");
  EXPECT_EQ(f.arguments, u"/portable");
  EXPECT_EQ(f.working_folder, install_);
  EXPECT_HAS(RunLogText(), "Root Shortcut(Bv Root Bv Shortcut Test) >>> " + ToUtf8(link) + "\r\n");
  EXPECT_EQ(UninstallFileList(), ToUtf8(link) + "\r\n");
  DeleteFileW(W(link));

  // A name that would leave the drive root fails into the error text.
  ClearUninstallList();
  // The .. would leave the drive root, so the write fails with the code in the error text and
  // nothing is recorded.
  s.root_shortcut_name = u"..\\Bv Root";
  CreateShortcuts();
  EXPECT_HAS(ToUtf8(ErrorText()), "Code 0x0000007B: ");
  EXPECT_EQ(UninstallFileList(), "");

  // Portable with the phase switched off: nothing at all.
  ErrorText().clear();
  s.root_shortcut_name = u"Bv Root";
  // Bit 0x800 of product_flags2 turns the phase off for this portable run: no link is made and no
  // error is reported.
  s.product_flags2 |= 0x800;
  CreateShortcuts();
  EXPECT_FALSE(Exists(String(1, install_[0]) + u":\\Bv Root.lnk"));
  EXPECT_EQ(ErrorText(), u"");
}

// Wine reports Windows 7, where the pin is made through the shell verb; Wine's shell has no
// such verb and pins nothing.
TEST_F(ShortcutPhase, TaskbarPinThroughTheShellVerb) {
  // Either outcome is accepted, and on FAIL a non-empty reason must follow. The temporary link
  // must be gone, and the pinned link's path under the user's Quick Launch folder is recorded
  // either way.
  InstallSettings& s = Settings();
  s.taskbar_pin_target = u"\"C:\\windows\\notepad.exe\" notes.txt";
  s.taskbar_pin_name = u"Bv Pin <product>";
  CreateShortcuts();
  const std::string log = RunLogText();
  const char ok[] = "Pin to taskbar(C:\\windows\\notepad.exe): OK\r\n";
  const char fail[] = "Pin to taskbar(C:\\windows\\notepad.exe): FAIL\r\n";
  EXPECT_TRUE(log.find(ok) != std::string::npos || log.find(fail) != std::string::npos) << log;
  if (log.find(fail) != std::string::npos) {
    // after points just past the FAIL line, and a CRLF right there would mean an empty reason
    // line.
    size_t after = log.find(fail) + sizeof fail - 1;
    EXPECT_NE(log.find("\r\n", after), after) << "the system's reason follows the FAIL line";
  }
  EXPECT_FALSE(Exists(JoinPath(TemporaryFolder(), u"Bv Pin Bv Shortcut Test.lnk"))) << "the temporary link is gone";
  EXPECT_EQ(UninstallFileList(),
            ToUtf8(AppDataFolder()) +
                "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Bv Pin Bv Shortcut Test.lnk\r\n");
  EXPECT_EQ(ErrorText(), u"");

  // Not in a portable installation.
  ClearUninstallList();
  // The log is reopened so that the earlier pin line does not count.
  CurrentRun().portable = true;
  CloseRunLog();
  ASSERT_TRUE(OpenRunLog());
  CreateShortcuts();
  EXPECT_EQ(RunLogText().find("Pin to taskbar"), std::string::npos);
  EXPECT_EQ(UninstallFileList(), "");
}

// The shell link class of this process replaced, through COM's own class table, by one
// whose objects fault: the phase meets foreign code that crashes exactly where a broken
// shell extension would make it crash.
class FaultingLinkFactory : public IClassFactory {
 public:
  // Answers IUnknown and IClassFactory with itself and refuses anything else.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Every instance is the same embedded FaultingLink, so each link the phase gets from COM faults
  // in SetArguments.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** out) override {
    *out = static_cast<IShellLinkW*>(&link_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  FaultingLink link_;
};

TEST_F(ShortcutPhase, FaultsOfTheShellsCodeAreCaughtAndTheRunGoesOn) {
  FaultingLinkFactory factory;
  DWORD cookie = 0;
  // Registered for CLSID_ShellLink in this process for multiple use, so each shell link created
  // during the phase comes from this factory. The cookie is used to revoke it at the end.
  ASSERT_EQ(CoRegisterClassObject(CLSID_ShellLink, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  InstallSettings& s = Settings();
  ShortcutRecord desk = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Notes");
  desk.desktop = 1;
  // Each shortcut carries arguments, and setting them is the call in which FaultingLink faults.
  desk.arguments = u"x";
  ShortcutRecord startup = Shortcut(u"C:\\windows\\notepad.exe", u"Bv Startup");
  startup.startup = 1;
  startup.arguments = u"x";
  s.shortcuts = {desk, startup};
  s.taskbar_pin_target = u"C:\\windows\\notepad.exe";
  s.taskbar_pin_name = u"Bv Pin";
  CreateShortcuts();
  const String desk_link = JoinPath(UserDesktop(), u"Bv Notes.lnk");
  const String startup_link = JoinPath(StartupFolder(), u"Bv Startup.lnk");
  std::string log = RunLogText();
  // Each failed link logs its path and the exception code with its address. The startup failure
  // and the pin crash reach the error text, while the desktop failure stays in the log.
  EXPECT_HAS(log, "Could not write " + ToUtf8(desk_link) + "\r\nCRASHED! Exception 0xC0000005 at 0x");
  EXPECT_HAS(log, "Could not write " + ToUtf8(startup_link) + "\r\nCRASHED! Exception 0xC0000005 at 0x");
  std::string errors = ToUtf8(ErrorText());
  EXPECT_HAS(errors, "Could not write " + ToUtf8(startup_link) + "\r\nCRASHED! Exception 0xC0000005 at 0x");
  EXPECT_HAS(errors, "Crash while pinning to taskbar.\r\n");
  EXPECT_HAS_NOT(errors, ToUtf8(desk_link));
  EXPECT_EQ(UninstallFileList(), "");

  // The root shortcut of a portable installation.
  ErrorText().clear();
  CurrentRun().portable = true;
  s.shortcuts = {};
  s.root_shortcut_name = u"Bv Root";
  s.root_shortcut_target = u"C:\\windows\\notepad.exe x";
  CreateShortcuts();
  // The crash during the root shortcut is the only error reported, and no link is left behind.
  EXPECT_EQ(ErrorText(), u"Crash while installing root shortcut.\r\n");
  EXPECT_FALSE(Exists(String(1, install_[0]) + u":\\Bv Root.lnk"));

  // With the shell's own class back, the same process makes links again.
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  // With the class revoked and the pin and root targets cleared, only the desktop link is made,
  // and the shell's own object writes it.
  CurrentRun().portable = false;
  s.root_shortcut_target.clear();
  s.taskbar_pin_target.clear();
  s.shortcuts = {desk};
  CreateShortcuts();
  EXPECT_EQ(Read(desk_link).target, u"C:\\windows\\notepad.exe");
}

}  // namespace
}  // namespace bv
