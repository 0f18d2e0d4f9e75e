/*
 * Parses the builder's command line with CLI11 into five subcommands (build, inspect, extract,
 * sign and verify) and hands the one given to a Run function. Each Run function calls the matching
 * library routine, prints its report on stdout and its error on stderr, and returns the process
 * exit code. Options are bound to locals and option structs in BuilderMain before parsing, so they
 * hold their values only after CLI11_PARSE has run. `build --sign` reuses the signing options of
 * `sign` and chains into RunSign once the installer is committed, deleting that installer if
 * signing fails. Without a subcommand the help text is printed and 0 returned.
 */
#include "builder/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <unistd.h>

#include "builder/build.h"
#include "builder/extract.h"
#include "builder/project.h"
#include "builder/sign.h"
#include "builder/verify.h"
#include "builder/version.h"

namespace bv {
namespace {

// Drops the extension only when the last dot comes after the last slash or backslash, so a dot in
// a folder name stays: "proj/app.toml" gives "proj/app.exe", "my.dir/app" gives "my.dir/app.exe",
// and "app" gives "app.exe".
std::string DefaultOutput(const std::string& project_path) {
  std::string out = project_path;
  size_t slash = out.find_last_of("/\\");
  size_t dot = out.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.erase(dot);
  return out + ".exe";
}

// Progress of the archive's compression, on a terminal only.
void ShowProgress(uint64_t done, uint64_t total) {
  // Archives under 16 MiB print nothing, and neither does output redirected away from a terminal;
  // the leading "\r" rewrites the same line on each call. For example, done 12582912 of total
  // 50331648 prints " 25%".
  if (total >= (16u << 20) && isatty(fileno(stderr)))
    std::fprintf(stderr, "\rcompressing: %3d%%", static_cast<int>(total ? done * 100 / total : 100));
}

// The signing options, shared by `sign` and `build --sign`.
void AddSignOptions(CLI::App* app, SignOptions& o) {
  app->add_option("--cert", o.cert, "The code-signing certificate, with its chain (PEM or DER)");
  app->add_option("--key", o.key, "The certificate's private key (PEM or DER)");
  app->add_option("--pkcs12", o.pkcs12, "Certificate and key in one PKCS#12 (.pfx/.p12) file, instead of --cert and --key");
  app->add_option("--password-file", o.password_file, "A file whose first line is the key's pass phrase");
  app->add_option("--password-env", o.password_env, "An environment variable that holds the key's pass phrase");
  app->add_option("--timestamp", o.timestamp, "An RFC 3161 time-stamp server (http:// or https://)");
  app->add_option("--ca-file", o.ca_file,
                  "Trusted root certificates (PEM) the signed installer is checked against (default: the system's)");
  app->add_option("--tsa-ca-file", o.tsa_ca_file,
                  "Trusted root certificates (PEM) of the time-stamp server (default: the system's)");
  app->add_option("--description", o.description, "The signed program's name, shown when Windows asks to run it");
  app->add_option("--url", o.url, "A web address about the signed program");
}

// SignInstaller's code is returned unchanged, so the exits the `sign` help describes (0, 1, 2)
// reach the shell. A newline is added after the error only when it does not already end with one.
int RunSign(const SignOptions& options) {
  std::string report, error;
  int code = SignInstaller(options, report, error);
  if (code != kSignOk) {
    std::fprintf(stderr, "error: %s%s", error.c_str(), error.empty() || error.back() != '\n' ? "\n" : "");
    return code;
  }
  std::printf("%s\n", report.c_str());
  return 0;
}

// Loads the project and prints its warnings, then reads the engine found from --engine or beside
// `self`. It streams the installer into `output` through InstallerFile and commits the file only
// after BuildInstaller succeeds. Every failure prints one error line and returns 1. With `sign`
// set, the committed file is then signed in place.
int RunBuild(const std::string& project_path, std::string output, const std::string& engine_option,
             const std::string& self, unsigned threads, const SignOptions* sign = nullptr) {
  Project project;
  std::string error;
  if (!LoadProject(project_path, project, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& warning : project.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
  // A --threads value of 0 (not given) is passed on unchanged, along with the progress callback,
  // inside the archive options that BuildInstaller receives.
  project.archive.options.threads = threads;
  project.archive.options.progress = &ShowProgress;
  std::string engine_path = FindEngine(engine_option, self);
  Bytes engine;
  if (!ReadWholeFile(engine_path, engine, error)) {
    std::fprintf(stderr, "error: engine %s (use --engine)\n", error.c_str());
    return 1;
  }
  if (output.empty()) output = DefaultOutput(project_path);
  // Written as it is built: the installer is never held whole in memory.
  InstallerFile file;
  if (!file.Open(output, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  InstallerLayout layout;
  bool built = BuildInstaller(project, engine, file, error, &layout);
  // The carriage return puts the cursor back at the line start after any progress text, so the
  // next message begins at column one. It is only written when there were files and stderr is a
  // terminal.
  if (project.archive.entries.size() > 0 && isatty(fileno(stderr))) std::fputs("\r", stderr);
  if (!built) {
    std::fprintf(stderr, "error: %s: %s\n", project_path.c_str(), error.c_str());
    return 1;
  }
  if (!file.Commit(error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  // The size reported is the layout's raw_offset plus raw_size, as filled in by BuildInstaller.
  // For example, offset 1048576 and size 524288 report 1572864 bytes.
  std::printf("%s: %zu bytes, %zu files\n", output.c_str(), static_cast<size_t>(layout.raw_offset) + layout.raw_size,
              project.archive.entries.size());
  if (!sign) return 0;
  // An installer whose signing failed is not left where the signed one was expected.
  SignOptions options = *sign;
  // The signer reads the file just committed. Clearing `output` makes it write over that file,
  // which is what the `sign` help gives as its default.
  options.installer = output;
  options.output.clear();
  int code = RunSign(options);
  // std::remove deletes the installer written above, whatever SignInstaller left behind.
  if (code != kSignOk) std::remove(output.c_str());
  return code;
}

// ExtractInstaller's code becomes the exit code; the number of files written is printed only on
// success.
int RunExtract(const std::string& installer, const std::string& folder) {
  std::string error;
  size_t written = 0;
  int code = ExtractInstaller(installer, folder, error, &written);
  if (code != 0) {
    std::fprintf(stderr, "error: %s: %s\n", installer.c_str(), error.c_str());
    return code;
  }
  std::printf("%s: %zu files written\n", folder.c_str(), written);
  return 0;
}

// The whole installer is read into memory first. A failed read and a failed inspection report the
// same way, with the path and exit code 1. fputs adds no newline of its own.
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

// The report is printed whatever the code, since findings (exit 1) come with a report. The error
// text goes to stderr only when verification could not run at all.
int RunVerify(const VerifyOptions& options) {
  std::string report, error;
  int code = VerifyInstaller(options, report, error);
  std::fputs(report.c_str(), stdout);
  if (code == kVerifyCouldNotRun) std::fprintf(stderr, "error: %s\n", error.c_str());
  return code;
}

}  // namespace

// Declares every subcommand and option, then parses once, then tests the subcommands in a fixed
// order to find the one that parsed.
int BuilderMain(int argc, char** argv) {
  CLI::App app{"brevandor-build: makes Brevandor Setup installers from project files"};
  app.set_version_flag("--version", std::string("brevandor-build ") + kEngineVersion);
  // Allows either no subcommand or exactly one; a second subcommand on the line is a parse error.
  app.require_subcommand(0, 1);

  std::string project_path, output, engine;
  CLI::App* build = app.add_subcommand("build", "Build an installer from a project file");
  build->add_option("project", project_path, "The project file (TOML)")->required();
  build->add_option("-o,--output", output, "The installer to write (default: the project's name with .exe)");
  build->add_option("--engine", engine, "The engine executable (default: brevandor-engine.exe beside this program)");
  unsigned threads = 0;
  build->add_option("--threads", threads, "Threads that compress the archive (default: one per core)");
  SignOptions build_sign;
  bool sign_build = false;
  CLI::Option* sign_flag = build->add_flag("--sign", sign_build, "Sign the installer (the options of `sign`)");
  AddSignOptions(build, build_sign);
  // needs() makes CLI11 reject any signing option given without --sign, so `build --cert x` fails
  // to parse instead of being quietly ignored.
  for (const char* name : {"--cert", "--key", "--pkcs12", "--password-file", "--password-env", "--timestamp",
                           "--ca-file", "--tsa-ca-file", "--description", "--url"})
    build->get_option(name)->needs(sign_flag);

  // `inspect` and `extract` share installer_path, since only one subcommand can parse per run.
  std::string installer_path;
  bool json = false;
  CLI::App* inspect = app.add_subcommand("inspect", "Show the installation data of an installer");
  inspect->add_option("installer", installer_path, "The installer executable")->required();
  inspect->add_flag("--json", json, "Print JSON");

  std::string extract_folder;
  CLI::App* extract = app.add_subcommand("extract", "Write the files of an installer under a folder");
  extract->add_option("installer", installer_path, "The installer executable")->required();
  extract->add_option("folder", extract_folder, "The folder to write into")->required();

  SignOptions sign_options;
  CLI::App* sign = app.add_subcommand(
      "sign", "Sign an installer through osslsigncode and check the signature (exit 0 signed, 1 failed, "
              "2 osslsigncode missing)");
  sign->add_option("installer", sign_options.installer, "The installer executable")->required();
  sign->add_option("-o,--output", sign_options.output, "Write the signed installer here (default: over the installer)");
  AddSignOptions(sign, sign_options);
  sign->footer("Needs osslsigncode on the PATH (Debian and Ubuntu: apt-get install osslsigncode). "
               "More in docs/signing.md.");

  VerifyOptions verify_options;
  CLI::App* verify = app.add_subcommand(
      "verify", "Install an installer under Wine in a private prefix, uninstall it, and report what was left or "
                "lost (exit 0 clean, 1 findings, 2 could not run)");
  verify->add_option("installer", verify_options.installer, "The installer executable")->required();
  // IsMember makes CLI11 refuse any mode other than "silent" or "auto" while parsing.
  verify->add_option("--mode", verify_options.mode, "How the installer runs: silent (/silent) or auto (/a)")
      ->check(CLI::IsMember({"silent", "auto"}));
  verify->add_flag("--json", verify_options.json, "Print the report as JSON");
  verify->add_option("--keep-prefix", verify_options.keep_prefix, "Keep the private Wine prefix in this (new) folder");
  verify->add_option("--upgrade-from", verify_options.upgrade_from, "Install this older installer first");
  verify->add_option("--template", verify_options.template_prefix,
                     "The prepared Wine prefix to copy (default: $BREVANDOR_VERIFY_TEMPLATE, else "
                     "$XDG_CACHE_HOME/brevandor-build/wine-template, made on first use)");
  verify->add_option("--after-install", verify_options.after_install,
                     "A shell command run between installation and uninstallation (WINEPREFIX is the private prefix)");
  verify->add_option("--timeout", verify_options.timeout, "Seconds each step may take (default 300)");
  verify->footer("Needs Wine (Debian and Ubuntu: apt-get install wine wine32 wine64 xvfb). More in docs/verify.md.");

  // On a parse error, --help or --version, CLI11_PARSE returns from BuilderMain with CLI11's exit
  // code. The dispatch below therefore runs only after a successful parse.
  CLI11_PARSE(app, argc, argv);
  if (verify->parsed()) return RunVerify(verify_options);
  // argv[0] is passed as `self` so the engine can be looked up beside this program. The signing
  // options reach RunBuild only when --sign was given.
  if (build->parsed()) return RunBuild(project_path, output, engine, argv[0], threads, sign_build ? &build_sign : nullptr);
  if (sign->parsed()) return RunSign(sign_options);
  if (extract->parsed()) return RunExtract(installer_path, extract_folder);
  if (inspect->parsed()) return RunInspect(installer_path, json);
  // Reached only when no subcommand was given.
  std::fputs(app.help().c_str(), stdout);
  return 0;
}

}  // namespace bv
