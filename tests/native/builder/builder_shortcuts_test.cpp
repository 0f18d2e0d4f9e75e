// brevandor-build and the shortcuts of a project: a missing required key or a name the
// installer could not use stops the build with file, line and key; a target the product
// does not bring along is a warning with the same place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "builder/project.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(BuilderShortcuts, MistakesAreNamedByFileLineAndKey) {
  struct Row {
    const char* text;
    const char* message;
  } rows[] = {
      {"[[shortcut]]\nname = \"x\"\ndesktop = true\n", "p.toml:3: shortcut[1].target: missing"},
      {"[root-shortcut]\nname = \"Start\"\n", "p.toml:3: root-shortcut.target: missing"},
      {"[taskbar-pin]\nname = \"Acme\"\ntarget = \"\"\n", "p.toml:5: taskbar-pin.target: missing"},
      {"[[shortcut]]\ntarget = \"a.exe\"\nname = \"..\\\\..\\\\x\"\ndesktop = true\n",
       "p.toml:5: shortcut[1].name: cannot name a shortcut: it has a \".\" or \"..\" part"},
      {"[[shortcut]]\ntarget = \"a.exe\"\nname = \"CON\"\nstart-menu = true\n",
       "p.toml:5: shortcut[1].name: cannot name a shortcut: it names a device"},
      {"[[shortcut]]\ntarget = \"a.exe\"\nname = \"Notes.\"\nstart-menu = true\n",
       "p.toml:5: shortcut[1].name: cannot name a shortcut: it has a part that ends in a dot"},
      {"[[shortcut]]\ntarget = \"a.exe\"\nname = \"a|b\"\nstart-menu = true\n",
       "p.toml:5: shortcut[1].name: cannot name a shortcut: it holds a character"},
      {"[root-shortcut]\nname = \"C:\\\\x\"\ntarget = \"a.exe\"\n",
       "p.toml:4: root-shortcut.name: cannot name a shortcut: it holds a character"},
      {"[desktop-folder]\nname = \"Acme\\\\\"\n", "p.toml:4: desktop-folder.name: cannot name a shortcut: it has an empty part"},
  };
  for (const Row& row : rows) {
    Project project;
    std::string error;
    std::string text = std::string("[product]\nname = \"A\"\n") + row.text;
    EXPECT_FALSE(ParseProject(text, "dir/p.toml", project, error)) << row.text;
    // Only the start of each message is checked, so the reason may go on after the text given in
    // the row.
    EXPECT_EQ(error.rfind(std::string("dir/") + row.message, 0), 0u) << "got: " << error;
  }
  // Placeholders and variables are the installer's to fill: not checked here.
  Project project;
  std::string error;
  // The name placeholder <product> and a %WinDir% target are left for the installer to resolve, so
  // neither is checked here.
  EXPECT_TRUE(ParseProject("[product]\nname = \"A\"\n[root-shortcut]\nname = \"<product>\"\ntarget = \"%WinDir%\\\\x.exe\"\n",
                           "dir/p.toml", project, error))
      << error;
}

TEST(BuilderShortcuts, TargetsOutsideTheProductAreWarnedAbout) {
  // One folder per test process: test runs of other trees on this machine use the same /tmp.
  const fs::path dir = fs::temp_directory_path() / ("bv-builder-shortcuts-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  // The file contents do not matter, only that the sources exist for the [[files]] entries to
  // name.
  for (const char* f : {"bin/notes.exe", "bin/help.txt", "readme.txt", "tray.exe"}) std::ofstream(dir / f) << "x";
  // Shortcuts 1 to 4 and 7 pass without a warning. 1 goes through %InstallDir% into the copied
  // "bin" folder. 2 shows that paths are compared regardless of case. 3 keeps its space. 4 starts
  // with %WinDir%. 7 is the file of kind "startup". Shortcut 5 names a file the product never
  // installs at that place, and 6 is an absolute path outside the product.
  const std::string project_text = R"([product]
name = "A"

[[files]]
source = "bin"
destination = "program\\"

[[files]]
source = "readme.txt"
destination = "%InstallDir%\\docs\\read me.txt"

[[files]]
source = "tray.exe"
kind = "startup"

[[shortcut]]
target = "%InstallDir%\\program\\notes.exe"
desktop = true

[[shortcut]]
target = "Program\\HELP.txt"
start-menu = true

[[shortcut]]
target = "docs\\read me.txt"
start-menu = true

[[shortcut]]
target = "%WinDir%\\notepad.exe"
start-menu = true

[[shortcut]]
target = "notes.exe"
start-menu = true

[[shortcut]]
target = "C:\\Tools\\other.exe"
start-menu = true

[[shortcut]]
target = "tray.exe"
startup = true
)";
  std::ofstream(dir / "p.toml") << project_text;
  Project project;
  std::string error;
  ASSERT_TRUE(LoadProject((dir / "p.toml").string(), project, error)) << error;
  const std::string file = (dir / "p.toml").string();
  // Warnings do not stop the load: it succeeds and collects exactly two.
  ASSERT_EQ(project.warnings.size(), 2u);
  EXPECT_EQ(project.warnings[0],
            file + ":33: shortcut[5].target: \"notes.exe\" is not one of the product's files: the shortcut may point "
                   "at nothing");
  // For the absolute path only the start is fixed; the rest of its wording is free.
  EXPECT_EQ(project.warnings[1].rfind(file + ":37: shortcut[6].target: \"C:\\Tools\\other.exe\"", 0), 0u)
      << project.warnings[1];
  fs::remove_all(dir);
}

}  // namespace
}  // namespace bv
