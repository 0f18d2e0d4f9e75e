#include "builder/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "builder/build.h"
#include "builder/project.h"
#include "builder/version.h"

namespace bv {
namespace {

std::string DefaultOutput(const std::string& project_path) {
  std::string out = project_path;
  size_t slash = out.find_last_of("/\\");
  size_t dot = out.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.erase(dot);
  return out + ".exe";
}

int RunBuild(const std::string& project_path, std::string output, const std::string& engine_option,
             const std::string& self) {
  Project project;
  std::string error;
  if (!LoadProject(project_path, project, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::string engine_path = FindEngine(engine_option, self);
  Bytes engine;
  if (!ReadWholeFile(engine_path, engine, error)) {
    std::fprintf(stderr, "error: engine %s (use --engine)\n", error.c_str());
    return 1;
  }
  Bytes installer;
  if (!BuildInstaller(project, engine, installer, error)) {
    std::fprintf(stderr, "error: %s: %s\n", project_path.c_str(), error.c_str());
    return 1;
  }
  if (output.empty()) output = DefaultOutput(project_path);
  if (!WriteFileAtomically(output, installer, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", output.c_str(), installer.size());
  return 0;
}

int RunInspect(const std::string& path, bool json) {
  Bytes file;
  std::string error, out;
  if (!ReadWholeFile(path, file, error) || !InspectInstaller(file, json, out, error)) {
    std::fprintf(stderr, "error: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

}  // namespace

int BuilderMain(int argc, char** argv) {
  CLI::App app{"brevandor-build: makes Brevandor Setup installers from project files"};
  app.set_version_flag("--version", std::string("brevandor-build ") + kEngineVersion);
  app.require_subcommand(0, 1);

  std::string project_path, output, engine;
  CLI::App* build = app.add_subcommand("build", "Build an installer from a project file");
  build->add_option("project", project_path, "The project file (TOML)")->required();
  build->add_option("-o,--output", output, "The installer to write (default: the project's name with .exe)");
  build->add_option("--engine", engine, "The engine executable (default: brevandor-engine.exe beside this program)");

  std::string installer_path;
  bool json = false;
  CLI::App* inspect = app.add_subcommand("inspect", "Show the installation data of an installer");
  inspect->add_option("installer", installer_path, "The installer executable")->required();
  inspect->add_flag("--json", json, "Print JSON");

  CLI11_PARSE(app, argc, argv);
  if (build->parsed()) return RunBuild(project_path, output, engine, argv[0]);
  if (inspect->parsed()) return RunInspect(installer_path, json);
  std::fputs(app.help().c_str(), stdout);
  return 0;
}

}  // namespace bv
