// brevandor-build's files: a tree of files of many sizes and names goes into an installer
// and comes out again byte for byte, in both placements and with both scramblings; builds
// are reproducible and independent of the thread count; unsafe names are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "builder/build.h"
#include "builder/extract.h"
#include "builder/project.h"
#include "builder/project_archive.h"
#include "synthetic_engine.h"
#include "temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

using bvtest::TempDir;

// Creates any missing parent folders first, because the tree's names hold subfolders such as
// "many/" and folders with non-ASCII names that do not exist yet.
void WriteFile(const fs::path& p, const Bytes& content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened reads as an empty Bytes; the version test relies on this to skip
  // DLLs that are not installed.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Deterministic test data: the first half is a repeating 0..12 ramp that compresses well, and the
// second half takes bits 16..23 of a linear congruential sequence, which compresses poorly. For n
// = 10, bytes 0..4 are 0,1,2,3,4 and bytes 5..9 come from the generator.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    // The seed advances for every index, including those in the first half, so the second-half
    // bytes depend on their position as well as on the seed.
    seed = seed * 1103515245 + 12345;
    b[i] = static_cast<uint8_t>(i < n / 2 ? i % 13 : seed >> 16);
  }
  return b;
}

// The tree: name (relative, UTF-8) -> content.
std::map<std::string, Bytes> MakeTree(const fs::path& root) {
  std::map<std::string, Bytes> tree;
  tree["empty.txt"] = {};
  tree["block.bin"] = Pattern(65536, 1);          // exactly one block
  tree["large.bin"] = Pattern(300000, 2);         // several blocks
  tree["\xc3\x9cn\xc3\xaf" "code/na\xc3\xaf" "ve caf\xc3\xa9.txt"] = Pattern(10, 3);  // Ünïcode/naïve café.txt
  tree["\xe6\x97\xa5\xe6\x9c\xac/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.dat"] = Pattern(1000, 4);
  // Sizes cycle through 0..96, so several of these files are empty. With the five named files
  // above, the tree holds 1505 entries.
  for (int i = 0; i < 1500; ++i) tree["many/" + std::to_string(i) + ".txt"] = Pattern(static_cast<size_t>(i % 97), 5 + i);
  // fs::u8path makes the UTF-8 names become the right on-disk names on every platform.
  for (const auto& [name, content] : tree) WriteFile(root / "payload" / fs::u8path(name), content);
  return tree;
}

std::string ProjectText(const char* placement, const char* scrambling) {
  return std::string("[product]\nname = \"Tree\"\n[installer]\nscrambling = \"") + scrambling +
         "\"\nkey = \"0011223344556677\"\n[archive]\nblock-size = 65536\ncompression-level = 1\nplacement = \"" +
         placement + "\"\ndate = \"2024-05-01 12:00:00\"\n[[files]]\nsource = \"payload\"\n";
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failed load or build is reported, and the test goes on with whatever installer bytes
// were produced.
Bytes Build(const fs::path& dir, const std::string& text, unsigned threads = 0) {
  // Each call overwrites p.toml, so later LoadProject calls in a test read the text of the most
  // recent Build.
  std::ofstream(dir / "p.toml") << text;
  Project project;
  std::string error;
  EXPECT_TRUE(LoadProject((dir / "p.toml").string(), project, error)) << error;
  // Thread count 0 is the default here. Callers pass 1, 2 or 3 to compare outputs across thread
  // counts.
  project.archive.options.threads = threads;
  Bytes installer;
  EXPECT_TRUE(BuildInstaller(project, bvtest::SyntheticEngine(), installer, error)) << error;
  return installer;
}

TEST(BuilderArchive, TreeRoundTripsInBothPlacementsAndScramblings) {
  TempDir dir;
  std::map<std::string, Bytes> tree = MakeTree(dir.path());
  for (const char* placement : {"section", "file"}) {
    for (const char* scrambling : {"xor", "blowfish"}) {
      Bytes installer = Build(dir.path(), ProjectText(placement, scrambling));
      // The same exe path is rewritten on each of the four iterations, but each extraction goes to
      // its own folder, so results from earlier combinations cannot hide a missing file.
      fs::path exe = dir.path() / "tree.exe";
      WriteFile(exe, installer);
      fs::path out = dir.path() / (std::string("out-") + placement + scrambling);
      std::string error;
      size_t written = 0;
      // A return of 0 means success. The written count is compared with the tree size, so empty
      // files must be counted as extracted too.
      ASSERT_EQ(ExtractInstaller(exe.string(), out.string(), error, &written), 0) << error;
      EXPECT_EQ(written, tree.size());
      for (const auto& [name, content] : tree)
        EXPECT_EQ(ReadFile(out / fs::u8path(name)), content) << name << " " << placement << " " << scrambling;

      ArchiveListing listing;
      ASSERT_EQ(ListInstallerArchive(installer, listing, error), 0) << error;
      // The listing encodes placement as a number: "file" is 1 and "section" is 0.
      EXPECT_EQ(listing.placement, std::string(placement) == "file" ? 1 : 0);
      EXPECT_TRUE(listing.compressed);
      ASSERT_EQ(listing.entries.size(), tree.size());
      // Entries are checked against the project's fixed date, not against the time of the build.
      EXPECT_EQ(listing.entries[0].date, "2024-05-01 12:00:00");
    }
  }
}

TEST(BuilderArchive, ReproducibleAndIndependentOfThreads) {
  TempDir dir;
  MakeTree(dir.path());
  std::string text = ProjectText("section", "blowfish");
  // Builds with one and two threads must be byte-identical, and a repeated two-thread build must
  // match as well.
  Bytes one = Build(dir.path(), text, 1);
  Bytes two = Build(dir.path(), text, 2);
  Bytes again = Build(dir.path(), text, 2);
  EXPECT_TRUE(one == two);
  EXPECT_TRUE(two == again);
  // The fixed date is also the build date: the installer carries no time stamp of the day
  // it was built.
  Project project;
  std::string error;
  // Reloads the p.toml left by the last Build to read the build date derived from the date text.
  ASSERT_TRUE(LoadProject((dir.path() / "p.toml").string(), project, error)) << error;
  // Year, month and day are packed into one integer: 2024 << 16 = 132644864, plus 5 << 8 = 1280,
  // plus 1 gives 132646145.
  EXPECT_EQ(project.record.build_date, (2024u << 16) | (5u << 8) | 1u);
}

// The command line's way: the installer goes to its file as the blocks are compressed, with
// the sizes patched in at the end; the bytes are those of the build in memory.
TEST(BuilderArchive, StreamedToAFileAsBuiltInMemory) {
  TempDir dir;
  MakeTree(dir.path());
  for (const char* placement : {"section", "file"}) {
    // The in-memory two-thread build is the reference for streamed builds at one and three
    // threads.
    Bytes in_memory = Build(dir.path(), ProjectText(placement, "xor"), 2);
    for (unsigned threads : {1u, 3u}) {
      Project project;
      std::string error;
      ASSERT_TRUE(LoadProject((dir.path() / "p.toml").string(), project, error)) << error;
      project.archive.options.threads = threads;
      fs::path exe = dir.path() / "streamed.exe";
      // Clears the previous iteration's output so the existence check below proves that this build
      // has not published the file yet.
      fs::remove(exe);
      InstallerFile file;
      ASSERT_TRUE(file.Open(exe.string(), error)) << error;
      InstallerLayout layout;
      ASSERT_TRUE(BuildInstaller(project, bvtest::SyntheticEngine(), file, error, &layout)) << error;
      EXPECT_FALSE(fs::exists(exe)) << "only the temporary file exists before the commit";
      ASSERT_TRUE(file.Commit(error)) << error;
      EXPECT_TRUE(ReadFile(exe) == in_memory) << placement << " threads " << threads;
      // In both placements the archive data ends the installer, so its offset plus its size equals
      // the file length.
      EXPECT_EQ(layout.raw_offset + layout.raw_size, in_memory.size());
      EXPECT_FALSE(fs::exists(dir.path() / "streamed.exe.partial"));
    }
  }
}

// An output that fails midway ends the build with its message, and a build given up leaves
// no file behind.
TEST(BuilderArchive, FailedOutputStopsTheBuild) {
  TempDir dir;
  MakeTree(dir.path());
  std::ofstream(dir.path() / "p.toml") << ProjectText("section", "xor");
  Project project;
  std::string error;
  ASSERT_TRUE(LoadProject((dir.path() / "p.toml").string(), project, error)) << error;
  class FullDisk : public InstallerOutput {
   public:
    // Counts every appended byte and fails once the running total reaches 200000. The error text
    // set here must reach BuildInstaller's caller unchanged.
    bool Append(const uint8_t*, size_t size, std::string& e) override {
      written += size;
      if (written < 200000) return true;
      e = "disk full";
      return false;
    }
    // Patching at an offset always succeeds, so only the failure of Append is under test.
    bool WriteAt(uint64_t, const uint8_t*, size_t, std::string&) override { return true; }
    size_t written = 0;
  } full;
  EXPECT_FALSE(BuildInstaller(project, bvtest::SyntheticEngine(), full, error));
  EXPECT_EQ(error, "disk full");

  // The sink of the archive writer: the first refusal is the last block it gets.
  int handed = 0;
  // Accepts the first block and refuses the second. With three threads, handed equal to 2 shows
  // that no further block is passed on once one is refused, even while encoders have worked ahead.
  ArchiveBlockSink refuse_second = [&handed](std::vector<uint8_t>&, std::string& e) {
    if (++handed < 2) return true;
    e = "refused";
    return false;
  };
  project.archive.options.threads = 3;
  error.clear();
  EXPECT_FALSE(BuildArchive(project.archive.entries, project.archive.options, refuse_second, error));
  EXPECT_EQ(error, "refused");
  EXPECT_EQ(handed, 2);

  {
    InstallerFile file;
    // While an InstallerFile is open, only the ".partial" file exists.
    ASSERT_TRUE(file.Open((dir.path() / "given-up.exe").string(), error)) << error;
    EXPECT_TRUE(fs::exists(dir.path() / "given-up.exe.partial"));
  }
  // Destroying the InstallerFile without Commit removes the partial file and never creates the
  // final one.
  EXPECT_FALSE(fs::exists(dir.path() / "given-up.exe.partial"));
  EXPECT_FALSE(fs::exists(dir.path() / "given-up.exe"));
  InstallerFile nowhere;
  // Open fails when the parent folder is missing; it does not create folders.
  EXPECT_FALSE(nowhere.Open((dir.path() / "no" / "such" / "folder.exe").string(), error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(BuilderArchive, InspectListsTheRecords) {
  TempDir dir;
  WriteFile(dir.path() / "payload" / "a.txt", Pattern(5, 1));
  std::string text = "[product]\nname = \"P\"\n[[files]]\nsource = \"payload/a.txt\"\nkind = \"shared\"\n"
                     "destination = \"%SharedDir%\\\\Sub\\\\\"\npermanent = true\nreplace = \"not-if-newer\"\n";
  Bytes installer = Build(dir.path(), text);
  std::string json, error;
  ASSERT_TRUE(InspectInstaller(installer, true, json, error)) << error;
  // JSON escapes each backslash again, which is why the expected text shows two per backslash at
  // the C++ level.
  for (const char* expected : {"\"name\": \"a.txt\"", "\"kind\": \"shared\"", "\"flags\": \"0x30\"", "\"size\": 5",
                               "\"destination\": \"%SharedDir%\\\\Sub\\\\\""})
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
}

TEST(BuilderArchive, ProjectMistakesAreNamed) {
  TempDir dir;
  // Two .txt files exist, so "*.txt" matches more than one file and the name key must be refused.
  WriteFile(dir.path() / "a.txt", {1});
  WriteFile(dir.path() / "b.txt", {2});
  struct Row {
    const char* files;
    const char* message;
  } rows[] = {
      {"[[files]]\nkind = \"install\"\n", "files[1].source: missing"},
      {"[[files]]\nsource = \"nope/*.txt\"\n", "files[1].source: folder of"},
      {"[[files]]\nsource = \"*.exe\"\n", "files[1].source: matches no file"},
      {"[[files]]\nsource = \"a.txt\"\nkind = \"sideways\"\n", "files[1].kind:"},
      {"[[files]]\nsource = \"a.txt\"\ncolour = 1\n", "files[1].colour: unknown key"},
      {"[[files]]\nsource = \"*.txt\"\nname = \"x\"\n", "files[1].name: only for a source that is one file"},
      {"[[files]]\nsource = \"a.txt\"\npackage-option = 1\n", "files[1].package-option: only for kind"},
      {"[archive]\nblock-size = 10\n", "archive.block-size: must lie between"},
      {"[[files]]\nsource = \"a.txt\"\nattributes = [\"shiny\"]\n", "files[1].attributes: unknown attribute"},
  };
  // File tables are numbered from 1 in the messages, so the first [[files]] table is files[1].
  // Only a substring of each message is checked.
  for (const Row& row : rows) {
    Project project;
    std::string error;
    std::string text = std::string("[product]\nname = \"P\"\n") + row.files;
    // ParseProject takes the text directly; the path is given beside it.
    EXPECT_FALSE(ParseProject(text, (dir.path() / "p.toml").string(), project, error)) << row.files;
    EXPECT_NE(error.find(row.message), std::string::npos) << "got: " << error;
  }
}

TEST(BuilderArchive, SourcesMatchFilesFoldersAndPatterns) {
  TempDir dir;
  for (const char* f : {"bin/app.exe", "bin/lib.dll", "bin/sub/deep.dll", "bin/sub/x.txt", "doc/a.txt"})
    WriteFile(dir.path() / f, {0});
  struct Row {
    const char* pattern;
    std::vector<std::string> names;
  } rows[] = {
      {"bin/app.exe", {"app.exe"}},
      {"bin/*.dll", {"lib.dll"}},
      {"bin/**/*.dll", {"lib.dll", "sub/deep.dll"}},
      {"bin", {"app.exe", "lib.dll", "sub/deep.dll", "sub/x.txt"}},
      {"*/a.txt", {"doc/a.txt"}},
      {"bin/???.dll", {"lib.dll"}},
  };
  // Names are compared as ordered vectors, so the order of MatchSources' results is part of the
  // check. A single file keeps only its base name, a folder gives paths relative to it, and "*" is
  // not followed into subfolders while "**" is.
  for (const Row& r : rows) {
    std::vector<MatchedFile> matched;
    std::string error;
    ASSERT_TRUE(MatchSources(dir.str(), r.pattern, matched, error)) << error;
    std::vector<std::string> names;
    for (const MatchedFile& m : matched) names.push_back(m.name);
    EXPECT_EQ(names, r.names) << r.pattern;
  }
}

TEST(BuilderArchive, UnsafeNamesAreRefused) {
  struct Row {
    const char* name;
    bool safe;
  } rows[] = {
      {"a.txt", true},          {"sub\\b.txt", true},   {"sub/b.txt", true},    {"..\\evil.txt", false},
      {"a\\..\\..\\b", false},  {"\\abs.txt", false},   {"/abs.txt", false},    {"C:\\x.txt", false},
      {"C:x.txt", false},       {"CON", false},         {"nul.txt", false},     {"sub\\COM1.log", false},
      {"LPT9", false},          {"COM10", true},        {"console.txt", true},  {"a:b", false},
      {"trail.", false},        {"trail ", false},      {"", false},            {"a\\\\b", false},
      {".\\a", false},          {"x\x01y", false},
  };
  // Both separators are accepted. Refused names include empty or "." components, "..", absolute or
  // drive paths, a colon, a trailing dot or space, control characters, and reserved device names
  // with or without an extension. Names such as COM10 and console.txt pass.
  for (const Row& r : rows) {
    std::string why;
    EXPECT_EQ(IsSafeStoredName(r.name, why), r.safe) << r.name << ": " << why;
  }
  // An installer that carries such a name extracts nothing.
  TempDir dir;
  // entries[0] is given no data, so it is an empty file.
  std::vector<ArchiveEntry> entries(2);
  entries[0].record.name = "fine.txt";
  // Taking backslashes as separators, out/../.. resolves to dir itself, so an unchecked extraction
  // would leave escaped.txt directly in dir.
  entries[1].record.name = "..\\..\\escaped.txt";
  entries[1].record.data = {1, 2};
  BuiltArchive built;
  std::string error;
  ASSERT_TRUE(BuildArchive(entries, ArchiveOptions(), built, error));
  InstallerSpec spec;
  spec.engine = bvtest::SyntheticEngine();
  MasterRecord record;
  record.product_flags = 0x20;
  record.product_name.push_back(u'P');
  record.languages = {u"English"};
  record.string_count = 1;
  // string_count must agree with the one string supplied.
  record.strings = {u""};
  spec.master_record = WriteMasterRecord(record);
  spec.archive_blocks = built.blocks;
  spec.entry_sizes = built.entry_sizes;
  Bytes installer;
  ASSERT_TRUE(WriteInstaller(spec, installer, error)) << error;
  WriteFile(dir.path() / "evil.exe", installer);
  fs::path out = dir.path() / "deep" / "out";
  // A return of 1 means failure. Since fine.txt is also absent, names are checked before any file
  // is written.
  EXPECT_EQ(ExtractInstaller((dir.path() / "evil.exe").string(), out.string(), error), 1);
  EXPECT_NE(error.find("refusing"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(out / "fine.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The version text of versioned kinds comes from the file's version resource. Wine's own
// DLLs (PE32 and PE32+) carry one; the synthetic engine has none.
TEST(VersionResource, FileVersionOfRealDlls) {
  // Neither the synthetic engine nor 100 zero bytes carries a version resource, so both give empty
  // text.
  EXPECT_EQ(FileVersionOf(bvtest::SyntheticEngine()), "");
  EXPECT_EQ(FileVersionOf(Bytes(100, 0)), "");
  int checked = 0;
  for (const char* dll : {"/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll",
                          "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll"}) {
    Bytes bytes = ReadFile(dll);
    // Missing DLLs are skipped rather than failed; the test is skipped only if neither is present.
    if (bytes.empty()) continue;
    std::string version = FileVersionOf(bytes);
    EXPECT_FALSE(version.empty()) << dll;
    // The version text holds only digits and dots.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << dll << ": " << version;
    // Cut anywhere, the reader finds nothing rather than reading past the end.
    for (size_t cut : {size_t(64), bytes.size() / 2, bytes.size() - 1}) {
      // Truncated copies are cut at 64 bytes, at half the file, and one byte short of it. The
      // results are not compared; each call only has to return.
      Bytes shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      FileVersionOf(shorter);
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no Windows DLLs with version resources on this machine";
}

}  // namespace
}  // namespace bv
