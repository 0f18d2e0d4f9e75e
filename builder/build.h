// Turning a project into an installer, and reading an installer back.
#pragma once
#include <string>

#include "builder/installer_writer.h"
#include "builder/project.h"
#include "payload/master_record.h"

namespace bv {

// What the installer writer gets for `project`, unchecked (tests use it to write settings
// the engine must refuse).
InstallerSpec MakeInstallerSpec(const Project& project, const Bytes& engine);

// The engine + the project's installation data, after checking that the engine's reader
// accepts the settings. False with a message in `error`.
bool BuildInstaller(const Project& project, const Bytes& engine, Bytes& out, std::string& error,
                    InstallerLayout* layout = nullptr);

// The same, written to `out` as the archive's blocks are compressed: the installer is never
// held whole, so memory does not grow with the payload (see archive_writer.h).
bool BuildInstaller(const Project& project, const Bytes& engine, InstallerOutput& out, std::string& error,
                    InstallerLayout* layout = nullptr);

// The engine executable: `explicit_path` when given, else "brevandor-engine.exe" beside
// `builder_path` (the builder's own executable).
std::string FindEngine(const std::string& explicit_path, const std::string& builder_path);

bool ReadWholeFile(const std::string& path, Bytes& out, std::string& error);

// What inspect shows: the header and the decoded settings, as text or JSON. False with a
// message when the file is no installer or its data is damaged (with the corrupt number).
bool InspectInstaller(const Bytes& file, bool json, std::string& out, std::string& error);

}  // namespace bv
