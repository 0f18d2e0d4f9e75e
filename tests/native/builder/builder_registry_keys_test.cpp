// brevandor-build: the registry and association keys of a project. What the engine would
// silently turn into something else is a build error naming file, line and key.
#include <gtest/gtest.h>

#include "builder/project.h"

namespace bv {
namespace {

std::string Entry(const std::string& lines) {
  return "[product]\nname = \"A\"\n[registry]\n[[registry.entry]]\n" + lines;
}
std::string Association(const std::string& lines) { return "[product]\nname = \"A\"\n[[association]]\n" + lines; }

TEST(BuilderRegistryKeys, MistakesAreNamedByFileLineAndKey) {
  struct Row {
    std::string text;
    // A key must begin with a backslash and a known root. "Software\Acme" without a root is
    // refused even when name and type are given.
    const char* message;
  } rows[] = {
      {Entry("key = \"\\\\HKXX\\\\Software\\\\Acme\"\n"),
       "p.toml:5: registry.entry[1].key: \"\\HKXX\\Software\\Acme\" names no registry root"},
      {Entry("key = \"Software\\\\Acme\"\nname = \"x\"\ntype = \"string\"\n"),
       "p.toml:5: registry.entry[1].key: \"Software\\Acme\" names no registry root"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"multi-string\"\n"),
       "p.toml:6: registry.entry[1].type: \"multi-string\" is not one of"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"dword\"\ndata = \"12abc\"\n"),
       "p.toml:7: registry.entry[1].data: \"12abc\" is not a number: a dword is a whole number"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"dword\"\ndata = \"\"\n"),
       "p.toml:7: registry.entry[1].data: \"\" is not a number"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"dword\"\ndata = \"4294967296\"\n"),
       "p.toml:7: registry.entry[1].data: 4294967296 is too large"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"qword\"\ndata = \"-1\"\n"),
       "p.toml:7: registry.entry[1].data: \"-1\" is not a number: a qword"},
      {Entry("key = \"\\\\HKCU\\\\Software\\\\Acme\"\ntype = \"binary\"\ndata = \"0A 1\"\n"),
       "p.toml:7: registry.entry[1].data: binary data is pairs of hexadecimal digits"},
      {Association("extension = \"acn\"\n"),
       "p.toml:4: association[1].extension: \"acn\" is not a file extension: write it with its dot"},
      {Association("extension = \".\"\n"), "p.toml:4: association[1].extension: \".\" is not a file extension"},
  };
  // Only the start of each message is checked, through the same prefix match as the other files'
  // tables.
  for (const Row& row : rows) {
    Project project;
    std::string error;
    EXPECT_FALSE(ParseProject(row.text, "dir/p.toml", project, error)) << row.text;
    EXPECT_EQ(error.rfind(std::string("dir/") + row.message, 0), 0u) << "got: " << error;
  }
}

TEST(BuilderRegistryKeys, GoodEntriesBecomeRecords) {
  Project project;
  std::string error;
  // Accepted forms: the long root name HKEY_CURRENT_USER, the HKAU root, a dword of -1, the
  // largest qword (2^64 − 1), and binary digits of mixed case.
  ASSERT_TRUE(ParseProject(Entry("key = \"\\\\HKEY_CURRENT_USER\\\\Software\\\\Acme\"\nname = \"Count\"\n"
                                 "type = \"dword\"\ndata = \"-1\"\n"
                                 "[[registry.entry]]\nkey = \"\\\\HKAU\\\\Software\\\\Acme\"\nname = \"Big\"\n"
                                 "type = \"qword\"\ndata = \"18446744073709551615\"\nremove-at-uninstall = false\n"
                                 "[[registry.entry]]\nkey = \"\\\\HKLM\\\\Software\\\\Acme\"\nname = \"Raw\"\n"
                                 "type = \"binary\"\ndata = \"0a 1B\"\naction = \"create\"\n") +
                               "[[association]]\nextension = \".acn\"\n",
                           "p.toml", project, error))
      << error;
  // Each entry becomes one line "key,name,type,data,last field", ending with CR LF. The type
  // numbers match the Windows registry's REG_DWORD (4), REG_QWORD (11) and REG_BINARY (3). The
  // last field is 3 by default, 1 with "remove-at-uninstall = false" and 7 with "action = create".
  // Data is kept exactly as written, including "0a 1B".
  EXPECT_EQ(ToUtf8(project.record.registry_script),
            "\\HKEY_CURRENT_USER\\Software\\Acme,Count,4,-1,3\r\n"
            "\\HKAU\\Software\\Acme,Big,11,18446744073709551615,1\r\n"
            "\\HKLM\\Software\\Acme,Raw,3,0a 1B,7\r\n");
  ASSERT_EQ(project.record.associations.size(), 1u);
  // The extension is stored with its leading dot.
  EXPECT_EQ(project.record.associations[0].extension, ".acn");
}

}  // namespace
}  // namespace bv
