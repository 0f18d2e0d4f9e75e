// The project file: what an author writes (TOML) turned into the installation data.
// See docs/project-file.md for the keys.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "builder/project_archive.h"
#include "payload/master_record.h"

namespace bv {

struct Project {
  std::string path;       // the project file
  std::string base_dir;   // files named in the project are relative to it
  MasterRecord record;    // every field, defaults applied
  uint32_t product_flags2 = 0;
  bool blowfish = false;
  bool key_given = false;
  std::array<uint8_t, 8> key{};
  uint32_t xz_preset = 6;
  ProjectArchive archive;  // [archive] and [[files]] (builder/project_files.cpp)
  std::vector<std::string> warnings;  // "file:line: key: what", shown by the build command
};

// Reads the project at `path`. False with "file:line: key: what is wrong" in `error`.
bool LoadProject(const std::string& path, Project& project, std::string& error);
// The same for a project text; `path` names it in messages and anchors relative files.
bool ParseProject(const std::string& text, const std::string& path, Project& project, std::string& error);

class ProjectSection;
// Where the files and archive part of a project is read (builder/project_files.cpp): called
// with the root section after every other key; it takes the keys it knows and fills the
// project's archive. Keys nobody took are reported as unknown afterwards.
void ReadFilesSection(ProjectSection& root, Project& project);

// A shortcut's target as the project names it, with the place of its key.
struct ShortcutTarget {
  String target;
  std::string where;  // "file:line: key"
};
// Warns about every target that is neither one of the product's files nor a path through
// a variable (builder/project_shortcuts.cpp); called once the files are read.
void CheckShortcutTargets(const std::vector<ShortcutTarget>& targets, Project& project);
// Refuses a shortcut name that the engine could not use as a link file name.
void CheckShortcutName(ProjectSection& section, const std::string& key, const String& name);

}  // namespace bv
