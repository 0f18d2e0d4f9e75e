// The files and the archive settings of a project (the [archive] table and the [[files]]
// array of a project file; see docs/project-file.md).
#pragma once
#include <string>
#include <vector>

#include "builder/archive_writer.h"
#include "builder/installer_writer.h"

namespace bv {

struct ProjectArchive {
  ArchiveOptions options;             // block size, xz preset, compression
  std::vector<ArchiveEntry> entries;  // in installation order
};

// Files matched by a source pattern, relative to `base_dir`: a file, a folder (all files
// below it, recursively), or a pattern whose elements may hold * and ? (within one element)
// and ** (any number of folders). Each with its name relative to the pattern's fixed part,
// '/'-separated, sorted by name so that builds do not depend on the file system's order.
struct MatchedFile {
  std::string path;  // as opened
  std::string name;  // stored name, '/'-separated
};
bool MatchSources(const std::string& base_dir, const std::string& pattern, std::vector<MatchedFile>& out,
                  std::string& error);

// Matches `text` against a glob of '/'-separated elements (see MatchSources).
bool GlobMatch(const std::string& pattern, const std::string& text);

// Builds the archive of `archive` into `spec` (blocks and entry sizes).
bool AddArchiveToSpec(const ProjectArchive& archive, InstallerSpec& spec, std::string& error);

// The "FileVersion" of a PE file's version resource (first translation; commas become
// points); empty when the file has none.
std::string FileVersionOf(const std::vector<uint8_t>& pe);

}  // namespace bv
