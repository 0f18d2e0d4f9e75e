// brevandor-build: project files become installers whose settings the engine's reader gets
// back exactly; a minimal project gets sensible defaults; mistakes in a project are named
// by file, line and key; a failed build leaves no file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "builder/build.h"
#include "builder/cli.h"
#include "builder/project.h"
#include "builder/strings_en.h"
#include "payload/payload_reader.h"
#include "synthetic_engine.h"

namespace bv {
namespace {

// Sample projects live under the source tree, so these tests depend on BV_SOURCE_DIR being
// compiled in.
std::string Sample(const char* name) { return std::string(BV_SOURCE_DIR) + "/samples/" + name; }

// Reads the built installer the way the engine's reader would: first the payload, then the master
// record inside it. Failures are non-fatal expectations, so a broken build still returns a record
// and the caller's comparison reports the mismatch; `corrupt_number` is printed to say which check
// failed.
MasterRecord ReadBack(const Bytes& installer, InstallerPayload& payload) {
  PayloadOutcome outcome = ReadInstallerPayload(installer.data(), installer.size(), payload);
  EXPECT_EQ(outcome.kind, PayloadOutcome::kOk) << outcome.corrupt_number;
  MasterRecord record;
  EXPECT_EQ(ReadMasterRecord(payload.master_record, record), 0);
  return record;
}

// `strings` is one flat table with a row per string number and a column per language, so an entry
// sits at number × language count + language index. For example, with two languages and Deutsch
// second, string 48 in Deutsch is entry 48 × 2 + 1 = 97. An unknown language yields a marker text
// instead of an out-of-range read.
String At(const MasterRecord& r, size_t number, const char16_t* language) {
  for (size_t l = 0; l < r.languages.size(); ++l)
    if (r.languages[l] == language) return r.strings[number * r.languages.size() + l];
  return u"(no language)";
}

TEST(BuilderProject, CompleteProjectRoundTripsWithBothScramblings) {
  Project project;
  std::string error;
  ASSERT_TRUE(LoadProject(Sample("complete/complete.toml"), project, error)) << error;
  // The same project is built twice, once with each scrambling. The project flag and bit 0x1000 of
  // `product_flags2` are kept in step, because the header's own flag word must say which
  // scrambling was used.
  for (bool blowfish : {false, true}) {
    project.blowfish = blowfish;
    project.product_flags2 = blowfish ? project.product_flags2 | 0x1000 : project.product_flags2 & ~0x1000u;
    Bytes installer;
    ASSERT_TRUE(BuildInstaller(project, bvtest::SyntheticEngine(), installer, error)) << error;
    InstallerPayload payload;
    MasterRecord read = ReadBack(installer, payload);
    // The whole master record must survive the build and the reader unchanged, whichever
    // scrambling was used.
    EXPECT_TRUE(read == project.record) << "blowfish " << blowfish;
    EXPECT_EQ(payload.header.UsesBlowfish(), blowfish);
    EXPECT_EQ(payload.header.product_flags2, project.product_flags2);
  }
}

// What the author's words became in the stored record.
TEST(BuilderProject, CompleteProjectMapsTheAuthorsTerms) {
  Project project;
  std::string error;
  ASSERT_TRUE(LoadProject(Sample("complete/complete.toml"), project, error)) << error;
  const MasterRecord& r = project.record;
  // The low 32 bits are compared separately from the high 32 bits (next line), because the two
  // halves carry unrelated settings.
  EXPECT_EQ(r.product_flags & 0xFFFFFFFF, 0x4u | 0x1 | 0x2 | 0x100 | 0x10 | 0x1000 | 0x8000 | 0x10000);
  EXPECT_EQ(r.product_flags >> 32, 0x1000u);  // upgrade warning
  EXPECT_EQ(project.product_flags2, 0x4u | 0x1000);  // program checked, Blowfish
  EXPECT_EQ(r.progress_placement, 0x13u);
  EXPECT_EQ(r.top_color, 0x00800000u);  // "#000080": blue in 0x00BBGGRR
  EXPECT_EQ(r.shortcut_mode, 1);
  EXPECT_EQ(r.copyright_pos, 5);
  EXPECT_EQ(r.registry_script,
            u"\\HKCU\\Software\\Acme\\Notes\r\n\\HKCU\\Software\\Acme\\Notes,Folder,1,%InstallDir%,3\r\n"
            u"\\HKLM\\Software\\Acme\\Notes,Runs,4,0,6\r\n");
  EXPECT_EQ(r.firewall_list, u"notes.exe;Acme Notes sync;1;0\r\n8765;Acme Notes sharing;3;0\r\n");
  ASSERT_EQ(r.auto_close.size(), 1u);
  EXPECT_EQ(r.auto_close[0].method, 2u);
  EXPECT_EQ(r.auto_close[0].phase_mask, 1 | 2);  // bit 2: kept for the uninstaller (which asks: method 2)
  ASSERT_EQ(r.delete_list.size(), 1u);
  EXPECT_EQ(r.delete_list[0].flags, 4 | 8);
  ASSERT_EQ(r.license_texts.size(), 2u);
  EXPECT_EQ(r.readme_texts.size(), 1u);
  EXPECT_EQ(r.settings_list[1].type, 4);
  // The key is the eight bytes of the 16 hexadecimal digits given in the project, in the order
  // written.
  EXPECT_EQ(project.key, (std::array<uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // Strings: an override per language; everything else from the English table.
  EXPECT_EQ(At(r, 48, u"Deutsch"), u"&Weiter >");
  EXPECT_EQ(At(r, 48, u"English"), u"&Next >");
  EXPECT_EQ(At(r, 42, u"English"), u"<product> is ready. Enjoy your notes!");
  EXPECT_EQ(At(r, 50, u"Deutsch"), u"Read Me");
}

TEST(BuilderProject, EnglishTableCoversEveryNumberOnce) {
  std::vector<int> seen;
  for (size_t i = 0; i < kEnglishStringCount; ++i) {
    const BuiltinString& s = kEnglishStrings[i];
    // Requiring each number to be strictly greater than the one before proves the table is sorted
    // with no number given twice.
    EXPECT_TRUE(seen.empty() || s.number > seen.back()) << "out of order or twice: " << s.number;
    seen.push_back(s.number);
    EXPECT_STRNE(s.purpose, "") << s.number;
  }
  // The numbers the engine shows, each with a text (114 may stay empty: the display title).
  const int used[] = {1,  7,  8,  9,  10, 11, 12, 13, 15, 16, 19, 20,  21,  24,  25,  27,  28,  29,  30,  31,
                      33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45,  46,  47,  48,  49,  50,  51,  52,  53,
                      54, 55, 56, 57, 58, 59, 61, 62, 65, 67, 68, 69,  70,  71,  72,  74,  75,  76,  77,  78,
                      79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90,  91,  92,  93,  94,  95,  97,  98,  99,
                      100, 101, 102, 104, 105, 106, 107, 108, 109, 110, 111, 112, 115};
  // The expanded table is indexed by string number, so it must be longer than the largest number
  // the engine shows. Numbers absent from `kEnglishStrings` appear as empty entries.
  std::vector<String> table = EnglishStringTable();
  for (int n : used) {
    ASSERT_LT(static_cast<size_t>(n), table.size());
    EXPECT_FALSE(table[static_cast<size_t>(n)].empty()) << n;
  }
  // String 13 must keep a %d, into which the engine puts the number of a corrupt error.
  EXPECT_NE(table[13].find(u"%d"), String::npos);  // the corrupt error's number
}

TEST(BuilderProject, MinimalProjectInspectsWithDefaults) {
  Project project;
  std::string error;
  ASSERT_TRUE(LoadProject(Sample("minimal/minimal.toml"), project, error)) << error;
  Bytes installer;
  ASSERT_TRUE(BuildInstaller(project, bvtest::SyntheticEngine(), installer, error)) << error;
  std::string json;
  // Each expected text is looked up as a substring of the inspection's JSON, so neither key order
  // nor layout matters.
  ASSERT_TRUE(InspectInstaller(installer, true, json, error)) << error;
  for (const char* expected : {
           "\"engine-version\": \"45.0\"",
           "\"scrambling\": \"xor\"",
           "\"product-name\": \"Acme Notes\"",
           "\"company-name\": \"Acme\"",
           "\"display-version\": \"1.0\"",
           "\"product-flags\": \"0x4\"",
           // applied defaults
           "\"description\": \"Acme Notes\"",
           "\"shared-path\": \"Acme\"",
           "\"product-start-menu\": \"Acme Notes\"",
           "\"uninstall-key-name\": \"Acme Notes\"",
           "\"default-install-path\": \"%ProgramFiles%\\\\Acme Notes\"",
           "\"wizard-caption\": \"Acme Notes Setup\"",
           "\"dialog-font-name\": \"MS Shell Dlg\"",
           "\"current-language\": \"English\"",
           "\"21\": \"Error\"",
       })
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
}

TEST(BuilderProject, MistakesAreNamedByFileLineAndKey) {
  struct Row {
    const char* text;
    // Each row gives a project text and the start of the message it must produce. The file name
    // passed in is "dir/p.toml", so every message is preceded by "dir/".
    const char* message;
  } rows[] = {
      {"[product]\nname = \"A\"\ncolour = 1\n", "p.toml:3: product.colour: unknown key"},
      {"[product]\nname = \"A\"\nbitness = \"128-bit\"\n",
       "p.toml:3: product.bitness: \"128-bit\" is not one of \"any\", \"64-bit\", \"32-bit\""},
      {"[product]\nname = \"A\"\n[wizard]\nstatus-hold-time = 10000\n",
       "p.toml:4: wizard.status-hold-time: 10000 is outside 0 to 9999"},
      {"[product]\nname = \"A\"\n[display]\ntitle-color = \"red\"\n",
       "p.toml:4: display.title-color: expected a colour \"#RRGGBB\" (or a raw 0x00BBGGRR number)"},
      {"[product]\nname = 5\n", "p.toml:2: product.name: expected a text"},
      {"[product]\ncompany = \"A\"\n", "p.toml:1: product.name: missing: every project names its product"},
      {"[product]\nname = \"A\"\n[files]\nx = 1\n", "p.toml:3: files: expected a list of tables ([[files]])"},
      {"[product]\nname = \"A\"\n[flags]\nsingle-instance = \"yes\"\n",
       "p.toml:4: flags.single-instance: expected true or false"},
      {"[product]\nname = \"A\"\n[flags]\nproduct-flags2 = \"0x100000000\"\n",
       "p.toml:4: flags.product-flags2: too large a flag word"},
      {"[product]\nname = \"A\"\n[[shortcut]]\nname = \"x\"\n", "p.toml:3: shortcut[1].target: missing"},
      {"[product]\nname = \"A\"\n[strings.Deutsch]\n1 = \"x\"\n",
       "p.toml:3: strings.Deutsch: no language of this name in [languages] list"},
      {"[product]\nname = \"A\"\n[strings.English]\nwelcome = \"x\"\n",
       "p.toml:4: strings.English.welcome: a string is named by its number"},
      {"[product]\nname = \"A\"\n[batches]\npre-install = \"echo \u0101\"\n",
       "p.toml:4: batches.pre-install: holds characters outside the Western (1252) code page"},
      {"[product]\nname = \"A\"\n[wizard.license]\nEnglish = \"no-such-file.txt\"\n",
       "p.toml:4: wizard.license.English: cannot read the file"},
      {"[product]\nname = \"A\"\n[[firewall]]\nport = 70000\n",
       "p.toml:4: firewall[1].port: 70000 is outside 1 to 65535"},
      {"[product]\nname = \"A\"\n[[firewall]]\ndefinition = \"8766;x;3\"\n",
       "p.toml:4: firewall[1].definition: expected one line of exactly four fields separated by \";\""},
      {"[product]\nname = \"A\"\n[[firewall]]\ndefinition = \"8766;x;3;0;\"\n",
       "p.toml:4: firewall[1].definition: expected one line of exactly four fields separated by \";\""},
      {"[product]\nname = \"A\"\n[[firewall]]\nprogram = \"a;b.exe\"\n",
       "p.toml:4: firewall[1].program: may not hold \";\" or line breaks"},
      {"[product]\nname = \"A\"\n[[firewall]]\nprogram = \"8080\"\n",
       "p.toml:4: firewall[1].program: a number names a port: use port = 8080"},
      {"[product]\nname = \"A\"\n[[firewall]]\nport = 80\ntcp = false\n",
       "p.toml:5: firewall[1].tcp: a port needs tcp or udp"},
      {"[product]\nname = \"A\"\n[[files]]\nsource = \"x\"\nkind = \"applet\"\n",
       "p.toml:3: files[1].class-id: missing: an applet needs its class identifier"},
      {"[product]\nname = \"A\"\n[[files]]\nsource = \"x\"\nkind = \"applet\"\nclass-id = \"Bv\"\n",
       "p.toml:6: files[1].class-id: expected a class identifier"},
      {"[product]\nname = \"A\"\n[installer]\nkey = \"12\"\n", "p.toml:4: installer.key: expected 16 hexadecimal digits"},
      {"[product]\nname = \"A\"\nversion = \n", "p.toml:3: "},  // TOML syntax
  };
  for (const Row& row : rows) {
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(row.text, "dir/p.toml", project, error)) << row.text;
    // rfind at position 0 checks only the beginning of the message, so a row may give just a
    // prefix. The TOML syntax row checks no more than "dir/p.toml:3: ", leaving the parser's own
    // wording free.
    EXPECT_EQ(error.rfind(std::string("dir/") + row.message, 0), 0u) << "got: " << error;
  }
}

// Every row except the first expects 0x4, so that bit is set by default for the uninstaller and
// "uninstaller = false" clears it. Named flags then add their bits: "single-instance = true" gives
// 0x4 | 0x100. Raw flag words may be a hexadecimal string or a plain number; 256 is 0x100.
TEST(BuilderProject, NamedFlagsSetAndClearTheirBits) {
  struct Row {
    const char* line;
    uint64_t flags;
    uint32_t flags2;
  } rows[] = {
      {"uninstaller = false", 0, 0},
      {"single-instance = true", 0x4 | 0x100, 0},
      {"no-background-window = true", 0x4 | 0x20000000, 0},
      {"maximised-background = true", 0x4 | (0x100ull << 32), 0},
      {"desktop-folder-is-product-name = true", 0x4 | (0x4000000ull << 32), 0},
      {"restore-point = true", 0x4, 0x2},
      {"uninstaller-without-payload = true", 0x4, 0x20},
      {"product-flags = \"0x8000000000000000\"", 0x4 | 0x8000000000000000ull, 0},
      {"product-flags2 = 256", 0x4, 0x100},
  };
  for (const Row& row : rows) {
    Project project;
    std::string error;
    std::string text = std::string("[product]\nname = \"A\"\n[flags]\n") + row.line + "\n";
    ASSERT_TRUE(ParseProject(text, "p.toml", project, error)) << error;
    EXPECT_EQ(project.record.product_flags, row.flags) << row.line;
    EXPECT_EQ(project.product_flags2, row.flags2) << row.line;
  }
}

TEST(BuilderProject, SettingsTheEngineWouldRefuseAreNotBuilt) {
  // Parsing would refuse a hold time of 10000, so it is set straight in the record, which reaches
  // `BuildInstaller` without passing the parser's range check.
  Project project;
  std::string error;
  ASSERT_TRUE(ParseProject("[product]\nname = \"A\"\n", "p.toml", project, error)) << error;
  project.record.status_hold_time = 10000;
  Bytes out;
  EXPECT_FALSE(BuildInstaller(project, bvtest::SyntheticEngine(), out, error));
  // The build itself refuses the record and reports it as corrupt error 19.
  EXPECT_NE(error.find("corrupt error 19"), std::string::npos) << error;
}

// The command line: a good project gives the installer, a bad one gives nothing at all.
TEST(BuilderProject, CommandLineWritesWholeFilesOrNone) {
  namespace fs = std::filesystem;
  // The folder is named after gtest's random seed, and anything left from an earlier run with the
  // same seed is removed first.
  fs::path dir = fs::temp_directory_path() / ("bv-build-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Bytes engine = bvtest::SyntheticEngine();
  std::ofstream((dir / "engine.exe").string(), std::ios::binary).write(reinterpret_cast<const char*>(engine.data()), engine.size());
  std::ofstream(dir / "good.toml") << "[product]\nname = \"Good\"\n";
  // "nope" is an unknown key, so this project fails to load.
  std::ofstream(dir / "bad.toml") << "[product]\nname = \"Bad\"\nnope = 1\n";
  // Builds an argv of mutable char pointers into `args`, which stays alive for the whole
  // `BuilderMain` call.
  auto run = [&](const char* project, const char* out) {
    std::string p = (dir / project).string(), o = (dir / out).string(), e = (dir / "engine.exe").string();
    std::vector<std::string> args = {"brevandor-build", "build", p, "-o", o, "--engine", e};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return BuilderMain(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(run("good.toml", "good.exe"), 0);
  EXPECT_TRUE(fs::exists(dir / "good.exe"));
  // A project error gives exit code 1 and no output file.
  EXPECT_EQ(run("bad.toml", "bad.exe"), 1);
  EXPECT_FALSE(fs::exists(dir / "bad.exe"));
  size_t leftovers = 0;
  // Counts every .exe in the folder. Exactly two means the failed build left no partial or
  // temporary installer with that extension.
  for (const auto& entry : fs::directory_iterator(dir)) leftovers += entry.path().extension() == ".exe" ? 1 : 0;
  EXPECT_EQ(leftovers, 2u);  // engine.exe and good.exe, no temporary file
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bv
