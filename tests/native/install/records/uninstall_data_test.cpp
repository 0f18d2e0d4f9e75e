// The uninstall data file: the file list, the section layout, and the reader's rules,
// written and read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_forms.h"
#include "install/records/record_context.h"
#include "install/records/record_file.h"
#include "install/records/uninstall_data.h"
#include "install/run/settings.h"

namespace bv {
namespace {

// A bit of every section, with values that need care in the file.
UninstallData EverySection() {
  // Shared by the layout and read-back tests, so any change here must be matched in the expected
  // file text of the layout test.
  UninstallData d;
  // Id 10 holds a line break and a %s, id 55 holds non-ASCII text and id 115 is empty; the layout
  // test expects the empty one written as its "~115" line followed by an empty line.
  d.strings = {{10, u"Uninstall failed:\r\n%s"}, {55, u"Entfernen \u00fcberpr\u00fcfen"}, {115, u""}};
  d.product_title = u"Acme \u00c9diteur";
  // Commas inside the first rule's title pattern and prompt force those fields into quotes in the
  // written line, while the second rule's empty fields are written as nothing between commas.
  d.auto_close = {{u"AcmeMain", u"*Acme, the editor", "Please close Acme, then retry", 2, 4},
                  {u"", u"Acme Helper", "", 3, 2}};
  d.associations = {{".acme", "Acme.Document", "open", u"C:\\Program Files\\Acme\\doc.ico"},
                    {".acx", "Acme.X", "print", u""}};
  // Each line carries its own CRLF, and the expected file shows no second one added.
  d.firewall_lines = {"%InstallDir%\\acme.exe;Acme;0;0\r\n", "8080;Acme web;3;0\r\n"};
  d.inf_lines = {InfLine(u"C:\\Windows\\INF\\oem7.inf")};
  d.msi_lines = {MsiLine(u"C:\\Pkg\\runtime.msi", 2)};
  d.registry2 = "HKLM\\Software\\Acme\r\nHKLM\\Software\\Acme,Path,%InstallDir%,,2\r\n";
  // Flags 8 and 200 both have bit 0x8 set; 200 is written as -56, its value taken as a signed byte
  // (200 - 256).
  d.conditional_deletes = {{"%InstallDir%\\*.bak", 0, "", 8}, {"%InstallDir%\\old.dat", 2, "2024/01/01", 200}};
  return d;
}

// A loaded file must carry every uninstaller text: the ones a test leaves out, empty.
UninstallData WithEveryText(UninstallData d) {
  // Appends an empty text for each id of kUninstallerTextIds the caller left out and leaves the
  // others untouched; the genuineness check refuses a file that lacks any of them, so every test
  // that loads a file goes through here.
  for (int id : kUninstallerTextIds) {
    bool present = false;
    for (const LocalizedText& t : d.strings) present |= t.id == id;
    if (!present) d.strings.push_back({id, u""});
  }
  return d;
}

TEST(UninstallData, EverySectionIsLaidOutInOrder) {
  // The file list is shared state, so the test clears it both before and after recording.
  ClearUninstallList();
  RecordWidePath(u"C:\\Acme\\acme.exe", 0);
  RecordWidePath(u"C:\\Acme", 1);
  // The file starts with the recorded list; each section then follows as a blank-line pair, its
  // bracketed header and its lines, with the product title stored under id 999 at the end of
  // [Strings].
  std::string file = ComposeUninstallData(UninstallFileList(), EverySection());
  const std::string expected =
      "C:\\Acme\\acme.exe\r\n~C:\\Acme\r\n"
      "\r\n\r\n[Strings]\r\n~10\r\nUninstall failed:\r\n%s\r\n~55\r\nEntfernen \xc3\xbc" "berpr\xc3\xbc" "fen\r\n~115\r\n\r\n"
      "~999\r\nAcme \xc3\x89" "diteur\r\n"
      "\r\n\r\n[AutoClose]\r\nAcmeMain,\"*Acme, the editor\",\"Please close Acme, then retry\",2\r\n,Acme Helper,,3\r\n"
      "\r\n\r\n[Associations]\r\n.acme~!~Acme.Document~!~open~!~C:\\Program Files\\Acme\\doc.ico\r\n.acx~!~Acme.X~!~print~!~\r\n"
      "\r\n\r\n[Firewall]\r\n%InstallDir%\\acme.exe;Acme;0;0\r\n8080;Acme web;3;0\r\n"
      "\r\n\r\n[INF]\r\nC:\\Windows\\INF\\oem7.inf\r\n"
      "\r\n\r\n[MSI]\r\n\"C:\\Pkg\\runtime.msi\",2\r\n"
      "\r\n\r\n[Registry2]\r\nHKLM\\Software\\Acme\r\nHKLM\\Software\\Acme,Path,%InstallDir%,,2\r\n"
      "\r\n\r\n[ConditionalDelete]\r\n%InstallDir%\\*.bak,0,,8\r\n%InstallDir%\\old.dat,2,2024/01/01,-56\r\n";
  EXPECT_EQ(file, expected);
  ClearUninstallList();
}

TEST(UninstallData, EverySectionReadsBack) {
  const UninstallData in = EverySection();
  // The body comes back as lines without their CRLF, in their recorded order.
  UninstallData out = ParseUninstallData(ComposeUninstallData("C:\\a.txt\r\n~C:\\dir\r\n", in));
  EXPECT_EQ(out.body, (std::vector<std::string>{"C:\\a.txt", "~C:\\dir"}));
  ASSERT_EQ(out.strings.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.strings[i].id, in.strings[i].id);
    EXPECT_EQ(out.strings[i].text, in.strings[i].text) << in.strings[i].id;
  }
  EXPECT_EQ(out.product_title, in.product_title);
  ASSERT_EQ(out.auto_close.size(), 2u);
  EXPECT_EQ(out.auto_close[0].title_pattern, u"*Acme, the editor");
  EXPECT_EQ(out.auto_close[0].prompt, "Please close Acme, then retry");
  EXPECT_EQ(out.auto_close[0].method, 2);
  // The written [AutoClose] line has no phase-mask field, so these masks (4 here, 2 for the second
  // rule) come from the reader, not from the file.
  EXPECT_EQ(out.auto_close[0].phase_mask, 4);
  EXPECT_EQ(out.auto_close[1].class_pattern, u"");
  EXPECT_EQ(out.auto_close[1].phase_mask, 2);
  ASSERT_EQ(out.associations.size(), 2u);
  EXPECT_EQ(out.associations[0].icon, u"C:\\Program Files\\Acme\\doc.ico");
  EXPECT_EQ(out.associations[1].verb, "print");
  EXPECT_EQ(out.associations[1].icon, u"");
  // Firewall lines come back without the line ends they were stored with.
  EXPECT_EQ(out.firewall_lines, (std::vector<std::string>{"%InstallDir%\\acme.exe;Acme;0;0", "8080;Acme web;3;0"}));
  EXPECT_EQ(out.inf_lines, in.inf_lines);
  EXPECT_EQ(out.msi_lines, in.msi_lines);
  EXPECT_EQ(out.registry2, in.registry2);
  ASSERT_EQ(out.conditional_deletes.size(), 2u);
  EXPECT_EQ(out.conditional_deletes[1].pattern, "%InstallDir%\\old.dat");
  EXPECT_EQ(out.conditional_deletes[1].kind, 2);
  EXPECT_EQ(out.conditional_deletes[1].value, "2024/01/01");
  // Flags read back as 200 although the file holds -56: the reader turns the signed number back
  // into its unsigned byte.
  EXPECT_EQ(out.conditional_deletes[1].flags, 200);
}

TEST(UninstallData, RulesOfTheInstallationDataAreRecordedWhateverTheirPhase) {
  // The two masks differ, yet both rules are kept in the shared sections.
  RecordAutoCloseRules({{u"A", u"", "close A", 0, 1}, {u"", u"*B", "", 2, 4}});
  UninstallData& d = UninstallSections();
  ASSERT_EQ(d.auto_close.size(), 2u);
  // The composed line holds class, title, prompt and method only; "close A" has no comma, so it
  // stays unquoted.
  EXPECT_NE(ComposeUninstallData("", d).find("[AutoClose]\r\nA,,close A,0\r\n,*B,,2\r\n"), std::string::npos);
  // Resets the shared sections so that later tests do not inherit these rules.
  d = UninstallData();
}

TEST(UninstallData, NothingRecordedStillHasStrings) {
  UninstallData d;
  d.product_title = u"Acme";
  // With nothing else recorded, [Strings] is still written, holding only the product title under
  // id 999.
  EXPECT_EQ(ComposeUninstallData("", d), "\r\n\r\n[Strings]\r\n~999\r\nAcme\r\n");
}

TEST(UninstallData, OnlyRulesForTheUninstallationAreWritten) {
  UninstallData d;
  // Neither flag value has bit 0x8, so not even the section header is written.
  d.conditional_deletes = {{"a", 0, "", 4}, {"b", 0, "", 1}};
  EXPECT_EQ(ComposeUninstallData("", d).find("[ConditionalDelete]"), std::string::npos);
  // Kind 255 and flags 0x88 are written as signed bytes: 255 becomes -1 and 0x88 (136) becomes
  // -120.
  d.conditional_deletes.push_back({"c", 255, "x", 0x8 | 0x80});
  std::string file = ComposeUninstallData("", d);
  EXPECT_NE(file.find("[ConditionalDelete]\r\nc,-1,x,-120\r\n"), std::string::npos) << file;
  // Rules without bit 0x8 stay out even once the section exists.
  EXPECT_EQ(file.find("\r\na,"), std::string::npos);
  UninstallData back = ParseUninstallData(file);
  ASSERT_EQ(back.conditional_deletes.size(), 1u);
  EXPECT_EQ(back.conditional_deletes[0].kind, 255);
  // Both values come back as their unsigned bytes, 255 and 0x88.
  EXPECT_EQ(back.conditional_deletes[0].flags, 0x88);
}

TEST(UninstallFileList, PathsAreAsciiOrUtf8WithBar) {
  ClearUninstallList();
  // Kind 0 writes the path bare; a non-ASCII path gets a leading "|" and its UTF-8 form.
  EXPECT_TRUE(RecordWidePath(u"C:\\Acme\\readme.txt", 0));
  EXPECT_TRUE(RecordWidePath(u"C:\\Acme\\Caf\u00e9\\men\u00fc.txt", 0));
  // Kind 2 writes "!" before the path, and the expected output shows no "|" added for its
  // non-ASCII part.
  EXPECT_TRUE(RecordWidePath(u"HKLM\\Software\\Acme\\Caf\u00e9", 2));
  // RecordPathLine takes an already narrow line; kinds 4 and 3 prefix "*" and "^", and an unknown
  // kind such as 9 writes the line with no prefix.
  EXPECT_TRUE(RecordPathLine("\\HKLM\\Software\\Classes\\CLSID\\{1}", 4));
  EXPECT_TRUE(RecordPathLine("\\HKCU\\Software\\Acme", 3));
  EXPECT_TRUE(RecordPathLine("odd kind", 9));
  EXPECT_EQ(UninstallFileList(),
            "C:\\Acme\\readme.txt\r\n"
            "|C:\\Acme\\Caf\xc3\xa9\\men\xc3\xbc.txt\r\n"
            "!HKLM\\Software\\Acme\\Caf\xc3\xa9\r\n"
            "*\\HKLM\\Software\\Classes\\CLSID\\{1}\r\n"
            "^\\HKCU\\Software\\Acme\r\n"
            "odd kind\r\n");
  UninstallData back = ParseUninstallData(UninstallFileList());
  ASSERT_EQ(back.body.size(), 6u);
  // DecodePath drops the "|" and turns the UTF-8 back into the wide path.
  EXPECT_EQ(DecodePath(back.body[1]), u"C:\\Acme\\Caf\u00e9\\men\u00fc.txt");
  ClearUninstallList();
}

TEST(UninstallFileList, AFolderIsRecordedOnceWhateverItsLetterCase) {
  ClearUninstallList();
  // Folder lines (kind 1) pass through a set that ignores letter case, accented letters included,
  // so a second spelling returns false and is not written.
  EXPECT_TRUE(RecordWidePath(u"C:\\Program Files\\Acme \u00e9t\u00e9 \u00ff", 1));
  EXPECT_FALSE(RecordWidePath(u"c:\\PROGRAM FILES\\ACME \u00c9T\u00c9 \u0178", 1));
  EXPECT_TRUE(RecordWidePath(u"C:\\Program Files\\Acme\\bin", 1));
  // A file line of the same path is not a folder and is always recorded.
  EXPECT_TRUE(RecordWidePath(u"C:\\Program Files\\Acme\\bin", 0));
  const std::string& list = UninstallFileList();
  EXPECT_EQ(list.find("PROGRAM FILES"), std::string::npos) << list;
  // FolderSetKey drops the "|" and upper-cases the decoded text: U+00FF becomes U+0178 and U+00E0
  // becomes U+00C0, while U+00F7, which has no case, stays as it is.
  EXPECT_EQ(FolderSetKey("|" + ToUtf8(u"\u00ff\u00f7\u00e0z")), String(u"\u0178\u00f7\u00c0Z"));
  ClearUninstallList();
  EXPECT_TRUE(UninstallFileList().empty());
  EXPECT_TRUE(RecordWidePath(u"C:\\Program Files\\Acme \u00e9t\u00e9 \u00ff", 1)) << "the folder set is emptied too";
  ClearUninstallList();
}

// --- the [Strings] reading rule -----------------------------------------------------
String TextOf(const UninstallData& d, int id) {
  // Returns a marker instead of an empty string, so that a missing id can be told apart from a
  // text recorded as empty.
  for (const LocalizedText& t : d.strings)
    if (t.id == id) return t.text;
  return u"<absent>";
}

TEST(UninstallStrings, MultiLineTextsKeepInnerBreaksAndLoseTrailingBlanks) {
  // The three texts use CRLF, LF and CR line ends in turn, and each style is accepted.
  UninstallData d = ParseUninstallData(
      "[Strings]\r\n~10\r\nfirst line\r\n\r\n  indented third  \t\r\n\r\n~15\nunix\nlines\n~20\rold mac\r~999\r\nTitle  \r\n");
  // Trailing blank lines and trailing spaces and tabs are cut, while the inner blank line and the
  // leading indent are kept.
  EXPECT_EQ(TextOf(d, 10), u"first line\r\n\r\n  indented third");
  EXPECT_EQ(TextOf(d, 15), u"unix\nlines");
  EXPECT_EQ(TextOf(d, 20), u"old mac");
  // The title under 999 is trimmed the same way.
  EXPECT_EQ(d.product_title, u"Title");
}

TEST(UninstallStrings, ATildeLineOrAnotherHeaderEndsTheTextEarly) {
  UninstallData d = ParseUninstallData(
      "[Strings]\r\n~10\r\nbefore\r\n~ not a number\r\nlost\r\n~15\r\nalso [Strings] stays\r\n[Strings]\r\nkept\r\n"
      "[AutoClose] and more\r\n~20\r\nafter\r\n");
  EXPECT_EQ(TextOf(d, 10), u"before");
  // A "[Strings]" line inside a text is kept as text, but the line that begins with [AutoClose]
  // ends it, even with words after the header.
  EXPECT_EQ(TextOf(d, 15), u"also [Strings] stays\r\n[Strings]\r\nkept");
  // The stopping line is read again in [Strings]: not a "~" line, so ignored, and the
  // next id is still read.
  EXPECT_EQ(TextOf(d, 20), u"after");
}

struct IdCase {
  std::string line;
  int id;  // 0: ignored
};

class UninstallStringIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(UninstallStringIds, OnlyOneToAThousand) {
  // Each case builds a one-entry [Strings] section: the id line under test, then "text".
  UninstallData d = ParseUninstallData("[Strings]\r\n" + GetParam().line + "\r\ntext\r\n");
  // Zero in the table stands for a refused id line, after which "text" has no id and nothing is
  // stored.
  if (GetParam().id == 0) {
    EXPECT_TRUE(d.strings.empty()) << GetParam().line;
  } else {
    ASSERT_EQ(d.strings.size(), 1u) << GetParam().line;
    EXPECT_EQ(d.strings[0].id, GetParam().id);
    EXPECT_EQ(d.strings[0].text, u"text");
  }
}

// Accepted are 1 through 1000, a leading plus and a thousands comma ("~1,000" gives 1000); refused
// are 0, 1001, negatives, a bare "~", a line without "~" and a number too big for an int.
INSTANTIATE_TEST_SUITE_P(Table, UninstallStringIds,
                         ::testing::Values(IdCase{"~0", 0}, IdCase{"~1", 1}, IdCase{"~1000", 1000},
                                           IdCase{"~1001", 0}, IdCase{"~-5", 0}, IdCase{"~+7", 7},
                                           IdCase{"~1,000", 1000}, IdCase{"~", 0}, IdCase{"10", 0},
                                           IdCase{"~99999999999", 0}));

TEST(UninstallStrings, LoadedTextsBecomeTheLocalisedStrings) {
  namespace fs = std::filesystem;
  // Uses its own temporary folder, removed first so that a file left from an earlier run cannot be
  // loaded.
  fs::path dir = fs::temp_directory_path() / "bv_uninstall_load";
  fs::remove_all(dir);
  fs::create_directories(dir / "uninst");
  // UninstallDataPath is built from these shared record fields, so the file lands in dir/uninst.
  Records().install_folder = FromUtf8(dir.string());
  Records().uninstall_subdir = u"uninst";
  UninstallData d;
  d.strings = {{53, u"Remove <product>?"}, {1000, u"last"}};
  d.product_title = u"Acme";
  // WithEveryText is needed because LoadUninstallData refuses a file that lacks any uninstaller
  // text.
  ASSERT_EQ(WriteWholeFile(UninstallDataPath(), ComposeUninstallData("", WithEveryText(d))), kFileOk);
  int status = -1;
  ASSERT_TRUE(LoadUninstallData(status));
  EXPECT_EQ(status, 0);
  Settings().product_name = u"Acme";
  // "<product>" in a loaded text is replaced with Settings().product_name.
  EXPECT_EQ(LocalizedString(53), u"Remove Acme?");
  EXPECT_EQ(LocalizedString(1000), u"last");
  EXPECT_EQ(LocalizedString(54), u"");
  EXPECT_EQ(UninstallSections().product_title, u"Acme");

  // Deleting the file makes the next load fail with kFileNotFound in status.
  fs::remove(dir / "uninst" / "Uninstall.DAT");
  EXPECT_FALSE(LoadUninstallData(status));
  EXPECT_EQ(status, kFileNotFound);
  // The failure text names the product, gives the path after a blank line and ends with the status
  // as "Code 3" and its message.
  EXPECT_EQ(UninstallDataLoadFailureText(u"Acme", u"C:\\x\\Uninstall.DAT", status),
            u"The uninstall information for Acme could not be loaded.\r\n\r\nFilepath: C:\\x\\Uninstall.DAT\r\n"
            u"Code 3: The file was not found.");
  fs::remove_all(dir);
  // Restores the shared record context for the tests that follow.
  Records() = RecordContext();
}

// --- the other sections ----------------------------------------------------------------
TEST(UninstallSections, LineEndsAndTrimming) {
  // "\r", "\n" and "\r\n" each end a line, blank lines are dropped and every line is trimmed; the
  // padded "[INF]" line still opens its section.
  UninstallData d = ParseUninstallData(std::string("  C:\\a.txt \t\rC:\\b.txt\n\rC:\\c.txt\r\n\r\n\n   [INF]  \r\n x.inf ") +
                                       "\n[Unknown]\n");
  EXPECT_EQ(d.body, (std::vector<std::string>{"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}));
  // An unknown header is an ordinary line of its section.
  EXPECT_EQ(d.inf_lines, (std::vector<std::string>{"x.inf", "[Unknown]"}));
}

TEST(UninstallSections, HeadersAreCaseSensitive) {
  // Lower-case "[strings]" is no header, so it and the two lines after it stay in the body.
  UninstallData d = ParseUninstallData("[strings]\r\n~10\r\nx\r\n");
  EXPECT_EQ(d.body.size(), 3u);
  EXPECT_TRUE(d.strings.empty());
}

TEST(UninstallSections, AutoCloseNeedsFourFields) {
  UninstallData d = ParseUninstallData(
      "[AutoClose]\r\na,b,c\r\na,b,c,1,e\r\n\"Cls, with comma\",\"T\"\"q\"\"\",\"prompt\",1\r\nC\xc3\xa9,T,p,x\r\n");
  ASSERT_EQ(d.auto_close.size(), 2u);
  EXPECT_EQ(d.auto_close[0].class_pattern, u"Cls, with comma");
  EXPECT_EQ(d.auto_close[0].title_pattern, u"T\"q\"");
  EXPECT_EQ(d.auto_close[0].method, 1);
  EXPECT_EQ(d.auto_close[1].class_pattern, u"C\u00e9");
  EXPECT_EQ(d.auto_close[1].method, 0);
  EXPECT_EQ(d.auto_close[1].phase_mask, 2);
}

TEST(UninstallSections, AssociationsNeedTheirFirstThreeFields) {
  UninstallData d = ParseUninstallData(
      "[Associations]\r\n.a~!~A.File~!~open~!~|C:\\\xc3\xa9.ico\r\n.b~!~ ~!~open~!~x\r\n.c~!~C~!~ \t~!~\r\n"
      ".d~!~D~!~edit\r\n.e~!~E\r\n.f~!~F~!~open~!~a~!~b\r\n");
  ASSERT_EQ(d.associations.size(), 3u);
  // The icon's leading "|" marks a UTF-8 path, which is decoded.
  EXPECT_EQ(d.associations[0].icon, u"C:\\\u00e9.ico");
  EXPECT_EQ(d.associations[1].extension, ".d");
  EXPECT_EQ(d.associations[1].icon, u"");
  // Only the first three separators split.
  EXPECT_EQ(d.associations[2].icon, u"a~!~b");
}

TEST(UninstallSections, MsiLinesSplitAtTheirComma) {
  String path;
  int option = -1;
  // MsiLine quotes the path, so a comma inside it does not split the line.
  ASSERT_TRUE(ParseMsiLine(MsiLine(u"C:\\Pkg\\Caf\u00e9, runtime.msi", 3), path, option));
  EXPECT_EQ(path, u"C:\\Pkg\\Caf\u00e9, runtime.msi");
  EXPECT_EQ(option, 3);
  // A space after the comma is allowed before the option.
  ASSERT_TRUE(ParseMsiLine("\"C:\\a.msi\", 0", path, option));
  EXPECT_EQ(path, u"C:\\a.msi");
  EXPECT_EQ(option, 0);
  // No comma, nothing after it, or a non-number after it: each makes ParseMsiLine return false.
  EXPECT_FALSE(ParseMsiLine("\"C:\\a.msi\"", path, option));
  EXPECT_FALSE(ParseMsiLine("\"C:\\a.msi\",", path, option));
  EXPECT_FALSE(ParseMsiLine("\"C:\\a.msi\",x", path, option));
}

TEST(UninstallSections, FirewallExceptionsThatStayAreNotRecorded) {
  std::vector<std::string> lines =
      FirewallLinesForUninstall("C:\\a.exe;A;0;1\r\nC:\\b.exe;B;0;0\n8080;Port;3;10\r\n\r\n9090;P;1;0");
  EXPECT_EQ(lines, (std::vector<std::string>{"C:\\b.exe;B;0;0\n", "9090;P;1;0"}));
  UninstallData d;
  d.firewall_lines = lines;
  // The kept "\n" line is written as it is, and only the last line, which had no end, gains a
  // CRLF.
  EXPECT_NE(ComposeUninstallData("", d).find("[Firewall]\r\nC:\\b.exe;B;0;0\n9090;P;1;0\r\n"), std::string::npos);
}

TEST(UninstallSections, RewriteKeepsWhatIsLeft) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "bv_uninstall_rewrite";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Records().install_folder = FromUtf8(dir.string());
  UninstallData first = WithEveryText(EverySection());
  ClearUninstallList();
  RecordWidePath(u"C:\\Acme\\locked.dll", 0);
  RecordWidePath(u"C:\\Acme\\Caf\u00e9.txt", 0);
  RecordWidePath(u"C:\\Acme", 1);
  // WriteUninstallData writes the recorded list together with these shared sections.
  UninstallSections() = first;
  ASSERT_TRUE(WriteUninstallData());
  ClearUninstallList();

  int status = -1;
  // Loading puts the file's body and sections back into UninstallSections().
  ASSERT_TRUE(LoadUninstallData(status));
  const UninstallData loaded = UninstallSections();
  ASSERT_EQ(loaded.body.size(), 3u);
  // One file could not be deleted; one package could not be removed.
  ASSERT_TRUE(RewriteUninstallData({loaded.body[1]}, {loaded.msi_lines[0]}));
  // The rewrite empties the in-memory file list.
  EXPECT_TRUE(UninstallFileList().empty());
  // The firewall and driver steps come after the rewrite: they still find their lines.
  EXPECT_EQ(UninstallSections().firewall_lines, loaded.firewall_lines);
  EXPECT_EQ(UninstallSections().inf_lines, loaded.inf_lines);
  EXPECT_FALSE(loaded.inf_lines.empty());

  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(UninstallDataPath(), bytes, status));
  UninstallData second = ParseUninstallData(bytes);
  // Only the kept line remains, still with its "|" and UTF-8 form.
  EXPECT_EQ(second.body, (std::vector<std::string>{"|C:\\Acme\\Caf\xc3\xa9.txt"}));
  // The body ends exactly where the [Strings] section's blank-line pair begins.
  EXPECT_EQ(bytes.substr(0, bytes.find("\r\n\r\n[Strings]")), "|C:\\Acme\\Caf\xc3\xa9.txt\r\n");
  EXPECT_EQ(second.strings.size(), first.strings.size());
  EXPECT_EQ(second.product_title, first.product_title);
  EXPECT_EQ(second.auto_close.size(), 2u);
  // Associations, firewall and INF lines are left out of the rewritten file, while texts, title,
  // auto-close rules, MSI, Registry2 and conditional deletes are written again.
  EXPECT_TRUE(second.associations.empty());
  EXPECT_TRUE(second.firewall_lines.empty());
  EXPECT_TRUE(second.inf_lines.empty());
  EXPECT_EQ(second.msi_lines, first.msi_lines);
  EXPECT_EQ(second.registry2, first.registry2);
  EXPECT_EQ(second.conditional_deletes.size(), 2u);
  EXPECT_EQ(bytes.find("[Associations]"), std::string::npos);
  fs::remove_all(dir);
  // Resets both shared states; the written file went with the folder.
  UninstallSections() = UninstallData();
  Records() = RecordContext();
}

TEST(UninstallSections, WriteFailureLeavesAnErrorParagraph) {
  // A folder that does not exist makes the write fail, and the test expects false.
  Records().install_folder = u"/nonexistent-folder-of-bv/x";
  EXPECT_FALSE(WriteUninstallData());
  Records() = RecordContext();
  // The paragraph starts with a space before the path, then comes a "Code N: message" line and a
  // blank line.
  EXPECT_EQ(RecordWriteFailureText(u"C:\\A\\Uninstall.DAT", 5, u"Access denied."),
            u" C:\\A\\Uninstall.DAT\r\nCode 5: Access denied.\r\n\r\n");
  // Code 0 leaves out the code line and the blank line, keeping only the path line.
  EXPECT_EQ(RecordWriteFailureText(u"C:\\A\\Uninstall.DAT", 0, u""), u" C:\\A\\Uninstall.DAT\r\n");
}

TEST(UninstallDataPath, BesideTheUninstallerFolder) {
  // The trailing backslash is not doubled when the file name is appended.
  Records().install_folder = u"C:\\Program Files\\Acme\\";
  EXPECT_EQ(UninstallDataPath(), u"C:\\Program Files\\Acme\\Uninstall.DAT");
  Records().uninstall_subdir = u"uninstall\\data";
  // A subfolder of several levels sits between the install folder and the file name.
  EXPECT_EQ(UninstallDataPath(), u"C:\\Program Files\\Acme\\uninstall\\data\\Uninstall.DAT");
  Records() = RecordContext();
}

// --- window-closing rules ----------------------------------------------------------------
struct MatchCase {
  const char16_t* class_pattern;
  const char16_t* title_pattern;
  const char16_t* window_class;  // null: unreadable
  const char16_t* title;
  bool matches;
};

class WindowRule : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WindowRule, Matches) {
  const MatchCase& c = GetParam();
  AutoCloseRule rule;
  rule.class_pattern = c.class_pattern;
  rule.title_pattern = c.title_pattern;
  // Holds the class text so that its address can be passed; a null window_class passes nullptr
  // instead.
  String cls = c.window_class ? c.window_class : u"";
  EXPECT_EQ(WindowMatchesRule(rule, c.window_class ? &cls : nullptr, c.title), c.matches)
      << ToUtf8(rule.class_pattern) << " / " << ToUtf8(rule.title_pattern);
}

// Both patterns compare case-sensitively. A pattern starting with "*" matches when the rest
// appears anywhere, an empty pattern adds no test, and the cases below mark the exceptions.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowRule,
    ::testing::Values(
        // exact patterns, case-sensitive
        MatchCase{u"AcmeMain", u"", u"AcmeMain", u"anything", true},
        MatchCase{u"AcmeMain", u"", u"acmemain", u"anything", false},
        MatchCase{u"", u"Acme Editor", u"X", u"Acme Editor", true},
        MatchCase{u"", u"Acme Editor", u"X", u"Acme Editor - doc", false},
        // "*" patterns: contained text; "*" alone matches nothing
        MatchCase{u"", u"*Editor", u"X", u"Acme Editor - doc", true},
        MatchCase{u"", u"*editor", u"X", u"Acme Editor - doc", false},
        MatchCase{u"", u"*", u"X", u"Acme", false},
        MatchCase{u"*", u"Acme", u"X", u"Acme", false},
        // both patterns must match
        MatchCase{u"AcmeMain", u"*Acme", u"AcmeMain", u"Acme", true},
        MatchCase{u"AcmeMain", u"*Acme", u"Other", u"Acme", false},
        // an unreadable class passes the class test
        MatchCase{u"AcmeMain", u"Acme", nullptr, u"Acme", true},
        // a rule with two empty patterns matches nothing
        MatchCase{u"", u"", u"", u"", false}));


// --- what marks a file of ours ----------------------------------------------------------
namespace {
std::string GenuineFile() {
  UninstallData d = WithEveryText(EverySection());
  // The body has one line of each prefix kind the writer uses, so the check sees them all.
  return ComposeUninstallData("C:\\Acme\\acme.exe\r\n~C:\\Acme\\sub\r\n!HKLM\\Software\\Acme\\Dir\r\n"
                              "*\\HKLM\\Software\\Classes\\CLSID\\{1}\r\n|C:\\Caf\xc3\xa9\\a.txt\r\n", d);
}
}  // namespace

TEST(UninstallDataGenuine, WhatOurWriterMakesIsAccepted) {
  EXPECT_TRUE(IsGenuineUninstallData(GenuineFile()));
  EXPECT_TRUE(IsGenuineUninstallData(ComposeUninstallData("", WithEveryText(UninstallData()))));
}

TEST(UninstallDataGenuine, DamagedForeignOrTruncatedFilesAreRefused) {
  const std::string good = GenuineFile();
  struct Case {
    const char* why;
    std::string bytes;
  };
  std::string no_strings = good;
  // Length 9 covers the whole "[Strings]" header, so no [Strings] section remains.
  no_strings.replace(no_strings.find("[Strings]"), 9, "[Strungs]");
  std::string missing_id = good;
  // Renumbers text 53 to 52, so one uninstaller text is missing while the number of texts stays
  // the same.
  missing_id.replace(missing_id.find("\r\n~53\r\n"), 7, "\r\n~52\r\n");
  std::string no_title = good;
  // Moves the title off id 999, leaving no product title.
  no_title.replace(no_title.find("~999"), 4, "~998");
  std::string relative = "..\\..\\windows\\system32\\x.dll\r\n" + good;
  std::string bare_folder = "~\\\r\n" + good;
  std::string with_null = good;
  // Index 5 lies inside the first body path.
  with_null[5] = '\0';
  const Case cases[] = {
      {"empty", ""},
      {"a plain list of files", "C:\\Windows\\win.ini\r\nC:\\boot.ini\r\n"},
      {"no [Strings] header", no_strings},
      {"an uninstaller text missing", missing_id},
      {"no product title", no_title},
      {"cut in the middle of a line", good.substr(0, good.size() - 5)},
      {"cut inside [Strings]", good.substr(0, good.find("~55\r\n"))},
      {"a relative path in the body", relative},
      {"a folder line without a path", bare_folder},
      {"a null byte", with_null},
      {"two [Strings] sections", good + "\r\n[Strings]\r\n~10\r\nx\r\n"},
  };
  // Every case must be refused; the message names the case that slipped through.
  for (const Case& c : cases) EXPECT_FALSE(IsGenuineUninstallData(c.bytes)) << c.why;
}

TEST(UninstallDataGenuine, ARefusedFileIsNotLoaded) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "bv_uninstall_refused";
  fs::remove_all(dir);
  fs::create_directories(dir);
  Records().install_folder = FromUtf8(dir.string());
  UninstallSections() = UninstallData();
  // A bare file list has no [Strings], so it is not genuine.
  ASSERT_EQ(WriteWholeFile(UninstallDataPath(), "C:\\Windows\\win.ini\r\n"), kFileOk);
  int status = -1;
  EXPECT_FALSE(LoadUninstallData(status));
  // A refused file reports kFileCorrupted, and nothing from it reaches the shared sections.
  EXPECT_EQ(status, kFileCorrupted);
  EXPECT_TRUE(UninstallSections().body.empty());
  fs::remove_all(dir);
  Records() = RecordContext();
}

}  // namespace
}  // namespace bv
