#include "builder/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "builder/version.h"

namespace bv {

int BuilderMain(int argc, char** argv) {
  CLI::App app{"brevandor-build: makes Brevandor Setup installers from project files"};
  app.set_version_flag("--version", std::string("brevandor-build ") + kEngineVersion);
  app.require_subcommand(0, 1);
  CLI11_PARSE(app, argc, argv);
  if (app.get_subcommands().empty()) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  }
  return 0;
}

}  // namespace bv
