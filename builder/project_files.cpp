// The files and archive part of a project file. The archive writer fills this in; until
// then a project has no files, and a [files] table is reported as an unknown key.
#include "builder/project.h"
#include "builder/project_reader.h"

namespace bv {

void ReadFilesSection(ProjectSection& root, Project& project) {
  (void)root;
  (void)project;
}

}  // namespace bv
