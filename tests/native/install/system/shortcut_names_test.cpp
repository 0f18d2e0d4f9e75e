// The texts of shortcuts: which link names may become paths, and how targets, arguments,
// icons and the fixed link paths are worked out.
#include <gtest/gtest.h>

#include "install/system/shortcut_names.h"

namespace bv {
namespace {

using P = LinkNameProblem;

// Each row pairs a link name with the one problem CheckLinkName reports when the ".lnk" extension
// is counted. Where a name has several faults, the expected value shows which one wins. For
// example, "C:\\Windows\\x" is refused for its colon rather than as a drive path, and "a/../../x"
// for its slash rather than its dot parts.
TEST(LinkNames, Table) {
  const String long_part(252, u'x');  // 252 + ".lnk" = 256
  struct Row {
    String name;
    P problem;
  } rows[] = {
      // plain names and sub-folders
      {u"Acme Notes", P::kNone},
      {u"Tools\\Editor", P::kNone},
      {u"A\\B\\C", P::kNone},
      {u"Notes v1.2", P::kNone},
      {u"Notes.lnk", P::kNone},
      {u" leading blank", P::kNone},
      {u"Ünïcödé ノート", P::kNone},
      // names that would leave their folder
      {u"..\\..\\x", P::kDotPart},
      {u"Tools\\..\\..\\x", P::kDotPart},
      {u".", P::kDotPart},
      {u"\\Windows\\x", P::kEmpty},
      {u"C:\\Windows\\x", P::kBadCharacter},
      {u"\\\\server\\share\\x", P::kEmpty},
      {u"a/../../x", P::kBadCharacter},
      {u"a\\\\b", P::kEmpty},
      {u"Tools\\", P::kEmpty},
      {u"", P::kEmpty},
      // devices, with and without an extension, in any letter case
      {u"CON", P::kReservedName},
      {u"con", P::kReservedName},
      {u"Con.txt", P::kReservedName},
      {u"CON .x", P::kReservedName},
      {u"Tools\\NUL", P::kReservedName},
      {u"aux", P::kReservedName},
      {u"PRN", P::kReservedName},
      {u"COM1", P::kReservedName},
      {u"lpt9", P::kReservedName},
      {u"COM\u00B9", P::kReservedName},
      {u"CONOUT$", P::kReservedName},
      {u"COM10", P::kNone},
      {u"CONSOLE", P::kNone},
      {u"LPT", P::kNone},
      // what the file system would change or refuse
      {u"Notes.", P::kTrailingDotOrBlank},
      {u"Notes ", P::kTrailingDotOrBlank},
      {u"Tools.\\Editor", P::kTrailingDotOrBlank},
      {u"a<b", P::kBadCharacter},
      {u"a>b", P::kBadCharacter},
      {u"a\"b", P::kBadCharacter},
      {u"a|b", P::kBadCharacter},
      {u"a?b", P::kBadCharacter},
      {u"a*b", P::kBadCharacter},
      {u"a\tb", P::kBadCharacter},
      {String(u"a\0b", 3), P::kBadCharacter},
      // length: 255 characters a part, the extension counted for the last one
      {String(251, u'x'), P::kNone},
      {long_part, P::kTooLong},
      {long_part + u"\\x", P::kNone},
      {String(256, u'y') + u"\\x", P::kTooLong},
  };
  // The name goes into the failure message as UTF-8 so a failing row can be found. Passing true
  // counts the four characters of ".lnk" against the last part, so 251 passes and 252 fails, while
  // an earlier part of 252 is still within 255.
  for (const Row& r : rows) EXPECT_EQ(CheckLinkName(r.name, true), r.problem) << ToUtf8(r.name);
  // Without the extension the last part may use all 255 characters.
  EXPECT_EQ(CheckLinkName(String(255, u'x'), false), P::kNone);
  // Passing false gives the last part all 255 characters, so 256 is the first length refused.
  EXPECT_EQ(CheckLinkName(String(256, u'x'), false), P::kTooLong);
  // LinkNameErrorCode turns a problem into the number handed back to the caller, and no problem
  // gives 0.
  EXPECT_EQ(LinkNameErrorCode(P::kNone), 0u);
  EXPECT_EQ(LinkNameErrorCode(P::kReservedName), 123u);
  EXPECT_EQ(LinkNameErrorCode(P::kTooLong), 206u);
}

// The extension is added only when the name does not already end in ".lnk" in any letter case, so
// ".lnk.txt" gets a second one. LinkSubfolders lists each folder between the base and the link,
// outermost first, leaves out the link's own name, and does not double a trailing backslash on the
// base.
TEST(LinkNames, ExtensionAndSubfolders) {
  EXPECT_EQ(WithLinkExtension(u"C:\\D\\Notes"), u"C:\\D\\Notes.lnk");
  EXPECT_EQ(WithLinkExtension(u"C:\\D\\Notes.LNK"), u"C:\\D\\Notes.LNK");
  EXPECT_EQ(WithLinkExtension(u"C:\\D\\Notes.lnk.txt"), u"C:\\D\\Notes.lnk.txt.lnk");
  EXPECT_EQ(LinkSubfolders(u"C:\\Desk", u"Editor"), std::vector<String>{});
  EXPECT_EQ(LinkSubfolders(u"C:\\Desk", u"A\\B\\Editor"), (std::vector<String>{u"C:\\Desk\\A", u"C:\\Desk\\A\\B"}));
  EXPECT_EQ(LinkSubfolders(u"C:\\Desk\\", u"Tools\\Editor"), std::vector<String>{u"C:\\Desk\\Tools"});
}

// Stored window states 0, 1 and 2 map to three different show commands, and any other value, such
// as 9, falls back to the command for 0.
TEST(ShortcutTexts, WindowStates) {
  EXPECT_EQ(ShowCommandOf(0), 1);
  EXPECT_EQ(ShowCommandOf(1), 7);
  EXPECT_EQ(ShowCommandOf(2), 3);
  EXPECT_EQ(ShowCommandOf(9), 1);
}

// A leading ~ followed by a quoted path replaces the target with that path and leaves the rest,
// trimmed, as the arguments. An unclosed quote takes everything after it. A ~ that is not first,
// or not followed by a quote, leaves both strings as they were.
TEST(ShortcutTexts, TargetFromArguments) {
  struct Row {
    String target, arguments, want_target, want_arguments;
  } rows[] = {
      {u"C:\\a.exe", u"~\"C:\\Program Files\\b.exe\"  -x -y ", u"C:\\Program Files\\b.exe", u"-x -y"},
      {u"C:\\a.exe", u"~\"C:\\b.exe\"", u"C:\\b.exe", u""},
      {u"C:\\a.exe", u"~\"C:\\unclosed.exe", u"C:\\unclosed.exe", u""},
      {u"C:\\a.exe", u"-x ~\"y\"", u"C:\\a.exe", u"-x ~\"y\""},
      {u"C:\\a.exe", u"~x", u"C:\\a.exe", u"~x"},
      {u"C:\\a.exe", u"", u"C:\\a.exe", u""},
  };
  for (Row r : rows) {
    // TakeTargetFromArguments rewrites both strings in place, so each row's values are copied into
    // locals first.
    String target = r.target, arguments = r.arguments;
    TakeTargetFromArguments(target, arguments);
    EXPECT_EQ(target, r.want_target) << ToUtf8(r.arguments);
    EXPECT_EQ(arguments, r.want_arguments) << ToUtf8(r.arguments);
  }
}

// Only a relative path is joined to the base folder. A drive path, a UNC path and an address with
// a scheme come back as given, and an empty path stays empty instead of becoming the base folder.
TEST(ShortcutTexts, AbsolutePaths) {
  EXPECT_EQ(AbsoluteAgainst(u"bin\\notes.exe", u"C:\\Acme"), u"C:\\Acme\\bin\\notes.exe");
  EXPECT_EQ(AbsoluteAgainst(u"D:\\x.exe", u"C:\\Acme"), u"D:\\x.exe");
  EXPECT_EQ(AbsoluteAgainst(u"https://acme.example/", u"C:\\Acme"), u"https://acme.example/");
  EXPECT_EQ(AbsoluteAgainst(u"\\\\server\\share\\x.exe", u"C:\\Acme"), u"\\\\server\\share\\x.exe");
  EXPECT_EQ(AbsoluteAgainst(u"", u"C:\\Acme"), u"");
}

// The program is a leading quoted part, or else the text up to the first blank, with the outer
// blanks trimmed off. An unclosed quote makes the whole rest the program, and empty input gives
// two empty strings.
TEST(ShortcutTexts, CommandsAndIcons) {
  struct Row {
    String command, program, arguments;
  } rows[] = {
      {u"\"C:\\Program Files\\Acme\\notes.exe\" -a \"b c\"", u"C:\\Program Files\\Acme\\notes.exe", u"-a \"b c\""},
      {u"C:\\Acme\\notes.exe -a", u"C:\\Acme\\notes.exe", u"-a"},
      {u"  C:\\Acme\\notes.exe  ", u"C:\\Acme\\notes.exe", u""},
      {u"\"C:\\unclosed notes.exe", u"C:\\unclosed notes.exe", u""},
      {u"", u"", u""},
  };
  for (const Row& r : rows) {
    String program, arguments;
    SplitCommand(r.command, program, arguments);
    EXPECT_EQ(program, r.program) << ToUtf8(r.command);
    EXPECT_EQ(arguments, r.arguments) << ToUtf8(r.command);
  }
  // Only a trailing ",number" with an optional blank and sign is split off as the index. A comma
  // inside the path, or a comma with nothing after it, leaves the whole text as the file with
  // index 0.
  struct IconRow {
    String location, file;
    int index;
  } icons[] = {
      {u"C:\\a\\notes.exe", u"C:\\a\\notes.exe", 0},
      {u"C:\\a\\notes.exe,2", u"C:\\a\\notes.exe", 2},
      {u"C:\\a\\notes.exe, -101", u"C:\\a\\notes.exe", -101},
      {u"C:\\a,b\\notes.ico", u"C:\\a,b\\notes.ico", 0},
      {u"C:\\a\\notes.exe,", u"C:\\a\\notes.exe,", 0},
  };
  for (const IconRow& r : icons) {
    String file;
    // Starting the index at -7 shows that it is set to 0 even when no number is found.
    int index = -7;
    SplitIconLocation(r.location, file, index);
    EXPECT_EQ(file, r.file) << ToUtf8(r.location);
    EXPECT_EQ(index, r.index) << ToUtf8(r.location);
  }
}

// The target's file name fills %s in the template for the description, and the name is the same
// text with the extension dropped. An empty template uses the file name alone. A file name that is
// only an extension, such as ".profile", keeps it whole.
TEST(ShortcutTexts, NamesForAnEmptyDescription) {
  String description, name;
  DefaultLinkNames(u"Start %s", u"C:\\Acme\\notes.exe", description, name);
  EXPECT_EQ(description, u"Start notes.exe");
  EXPECT_EQ(name, u"Start notes");
  DefaultLinkNames(u"", u"C:\\Acme\\README", description, name);
  EXPECT_EQ(description, u"README");
  EXPECT_EQ(name, u"README");
  DefaultLinkNames(u"%s", u"C:\\Acme\\.profile", description, name);
  EXPECT_EQ(name, u".profile");
}

TEST(ShortcutTexts, FixedLinkPaths) {
  // The link goes at the root of the drive that holds the product folder, and a backslash is added
  // after a bare drive letter. A UNC folder has no drive letter, so an empty path comes back.
  EXPECT_EQ(RootLinkPath(u"E:\\Product", u"Start"), u"E:\\Start.lnk");
  EXPECT_EQ(RootLinkPath(u"e:", u"Start"), u"e:\\Start.lnk");
  EXPECT_EQ(RootLinkPath(u"\\\\server\\share\\Product", u"Start"), u"");
  // The pinned link is the pin name plus ".lnk" in a fixed taskbar sub-folder of the roaming
  // folder passed in.
  EXPECT_EQ(PinnedLinkPath(u"C:\\users\\u\\AppData\\Roaming", u"Acme"),
            u"C:\\users\\u\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Acme.lnk");
  // Windows 7, 8 and 8.1 keep pins through the verb; Vista and 10 do not.
  EXPECT_FALSE(TaskbarPinSupported(6, 0));
  EXPECT_TRUE(TaskbarPinSupported(6, 1));
  EXPECT_TRUE(TaskbarPinSupported(6, 3));
  EXPECT_FALSE(TaskbarPinSupported(10, 0));
}

}  // namespace
}  // namespace bv
