// `verify` on Linux: the installer and its uninstaller run under Wine in a private copy of
// a prepared template prefix, with their own wineserver and, where Xvfb is installed, their
// own virtual display.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "builder/build.h"
#include "builder/child_process.h"
#include "builder/verify.h"
#include "payload/payload_reader.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `start` as a fraction, from the monotonic clock, so a clock change during a run
// cannot shorten or stretch a step or a time-out.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// lstat does not follow a symbolic link, so a dangling link counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Tries each PATH entry in order and returns the first `dir/name` that access() reports
// executable, or "" when none is. An empty entry means the current folder, and the `<=` bound also
// tries a trailing empty entry: PATH "/usr/bin:" tries "/usr/bin/wine", then "./wine". An unset
// PATH is one empty entry, so only "./name" is tried.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(':', pos);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(pos, end - pos);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return {};
}

// A relative path is joined to the working folder as it stands, with no "." or ".." folded; if
// getcwd fails, the path comes back unchanged.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// A Windows path of drive C: as a path of the prefix, letter case resolved the way Wine
// resolves it (a name that matches exactly first, else one that matches without case).
std::string PrefixPath(const std::string& prefix, const std::string& windows) {
  // Anything not on drive C gives "", and callers pass that on: PrefixPath(p, "") is "" and
  // PrefixPath(p, "D:\\x") is "". The character at index 2 is skipped without being checked.
  if (windows.size() < 3 || (windows[0] != 'C' && windows[0] != 'c') || windows[1] != ':') return {};
  std::string path = prefix + "/drive_c";
  size_t pos = 3;
  while (pos <= windows.size()) {
    size_t end = windows.find('\\', pos);
    if (end == std::string::npos) end = windows.size();
    std::string name = windows.substr(pos, end - pos);
    pos = end + 1;
    // Doubled or trailing backslashes give empty names, which are skipped: "C:\\A\\\\B\\" resolves
    // like "C:\\A\\B".
    if (name.empty()) continue;
    std::string exact = path + "/" + name;
    // When no name in the folder matches, even without case, the name is kept as written, so the
    // result may point at nothing and later names are appended to it unchanged.
    if (!Exists(exact)) {
      if (DIR* d = opendir(path.c_str())) {
        std::string want = RegUpper(name);
        while (dirent* e = readdir(d))
          if (RegUpper(e->d_name) == want) {
            exact = path + "/" + e->d_name;
            break;
          }
        closedir(d);
      }
    }
    path = exact;
  }
  return path;
}

// The reason for a failure is dropped; callers only branch on whether the file could be read.
bool ReadFileText(const std::string& path, std::string& text) {
  Bytes bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// kNotStarted covers a failed fork, a failed waitpid and, as decided at the end of RunBounded, a
// program path that does not exist.
enum class Outcome { kExited, kTimedOut, kNotStarted };

// Runs `argv` in its own session with its output appended to `log`, waiting at most
// `timeout` seconds; on time-out its whole process group is ended.
Outcome RunBounded(const std::vector<std::string>& argv, const std::string& log, unsigned timeout, int& exit_code) {
  // The pointers point into the strings of `argv`, which must stay unchanged until execvp in the
  // child.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return Outcome::kNotStarted;
  if (pid == 0) {
    // The new session makes the child the leader of a process group whose id is its pid, so
    // kill(-pid) below reaches the descendants that stay in that group.
    setsid();
    // O_APPEND lets every run add to the same log. If the log cannot be opened, the child keeps
    // the parent's output streams.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Standard input comes from /dev/null, so a program that reads input gets end-of-file.
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execvp(args[0], args.data());
    // _exit, not exit, so that the copy of the parent's state in the child runs no exit handlers
    // when exec fails.
    _exit(127);
  }
  Clock::time_point start = Clock::now();
  int status = 0;
  // Polls every 50 ms instead of blocking, so that the time-out is checked between polls. A
  // time-out of 600 ends the group after just over 600 s.
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Outcome::kNotStarted;
    if (Since(start) > timeout) {
      kill(-pid, SIGKILL);
      // Reaps the killed child so that no zombie is left.
      waitpid(pid, &status, 0);
      return Outcome::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A child ended by a signal reports -1.
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 127 is also an ordinary exit code, so it means "not started" only for a program given by a
  // path that does not exist. A bare name such as "wine" that execvp cannot find stays kExited
  // with code 127.
  return exit_code == 127 && WIFEXITED(status) && !Exists(argv[0]) && argv[0].find('/') != std::string::npos
             ? Outcome::kNotStarted
             : Outcome::kExited;
}

// The profile folders that Wine links to the Linux home (Desktop, Documents, ...) become
// folders of the prefix: what an installation puts there is then part of the snapshot, and
// never lands in a real home.
void ReplaceProfileLinks(const std::string& prefix) {
  // Entries of drive_c/users whose names begin with '.' are skipped. Only the top level of each
  // profile is examined.
  std::string users = prefix + "/drive_c/users";
  if (DIR* d = opendir(users.c_str())) {
    std::vector<std::string> profiles;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') profiles.push_back(users + "/" + e->d_name);
    closedir(d);
    for (const std::string& profile : profiles) {
      DIR* p = opendir(profile.c_str());
      if (!p) continue;
      std::vector<std::string> links;
      // The links are gathered first and replaced only after the folder is closed, so the listing
      // does not change while it is being read.
      while (dirent* e = readdir(p)) {
        std::string path = profile + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) links.push_back(path);
      }
      closedir(p);
      for (const std::string& link : links) {
        // unlink removes only the link, never what it points to; the empty folder takes its name.
        // Failures of either call are ignored.
        unlink(link.c_str());
        mkdir(link.c_str(), 0755);
      }
    }
  }
}

// One verification's places and helpers; everything it starts, it stops.
class Verification {
 public:
  explicit Verification(const VerifyOptions& o) : options_(o) {}
  // Cleanup in the destructor covers every early return of Run: the prefix's wineserver, Xvfb and
  // the run's folder all go when the object does.
  ~Verification() { Cleanup(); }

  int Run(std::string& report, std::string& error);

 private:
  // Returns false so that a check can end with `return Fail(...)`; the message becomes the
  // report's error.
  bool Fail(const std::string& message) {
    result_.error = message;
    return false;
  }
  bool CheckInstaller(const std::string& path);
  bool PrepareTemplate();
  bool CopyPrefix();
  void StartDisplay();
  bool Wine(const std::string& step, const std::vector<std::string>& args, int* exit_code, double* seconds);
  bool WaitForWine(const std::string& step, double* seconds);
  bool Snap(Snapshot& s);
  bool FindUninstallKey(const Snapshot& before, const Snapshot& installed);
  void CheckTemplate(const Snapshot& before, const Snapshot& after);
  void Cleanup();

  VerifyOptions options_;
  VerifyResult result_;
  std::string wine_, wineserver_;
  std::string run_dir_, prefix_, template_, log_;
  // True only when the template lies in the default cache location; then Run may delete a damaged
  // template, since the next run makes it again.
  bool template_is_cache_ = false;
  // The Xvfb process started by StartDisplay; 0 when none runs.
  pid_t xvfb_ = 0;
  // Shared by every snapshot of the run, so a file whose device, inode, size and times have not
  // changed is not read again.
  HashCache cache_;
  InstallationRecords records_;
  // Windows paths of files that were changed in place through a hard link shared with the
  // template.
  std::vector<std::string> damaged_;
};

bool Verification::CheckInstaller(const std::string& path) {
  Bytes bytes;
  std::string error;
  if (!ReadWholeFile(path, bytes, error)) return Fail(path + ": " + error);
  // Needs at least 64 bytes beginning with "MZ" before the installation data is looked for;
  // shorter or other files are refused here.
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return Fail(path + " is not an installer (not a Windows program)");
  InstallerPayload payload;
  PayloadOutcome outcome = ReadInstallerPayload(bytes.data(), bytes.size(), payload);
  switch (outcome.kind) {
    case PayloadOutcome::kOk: return true;
    case PayloadOutcome::kNoSection: return Fail(path + " is not an installer (no installation data)");
    case PayloadOutcome::kVersionMismatch:
      return Fail(path + " is an installer for engine version " + payload.header.engine_version);
    case PayloadOutcome::kCorrupt:
      return Fail(path + " has damaged installation data (corrupt error " + std::to_string(outcome.corrupt_number) + ")");
  }
  return true;
}

bool Verification::PrepareTemplate() {
  // The template location comes from --template first, then BREVANDOR_VERIFY_TEMPLATE, then
  // XDG_CACHE_HOME, then HOME/.cache. An empty variable counts as unset.
  template_ = options_.template_prefix;
  if (template_.empty())
    if (const char* env = std::getenv("BREVANDOR_VERIFY_TEMPLATE")) template_ = env;
  if (template_.empty()) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = cache && *cache ? cache : home && *home ? std::string(home) + "/.cache" : "";
    if (base.empty()) return Fail("no place for the template prefix: set XDG_CACHE_HOME, HOME or use --template");
    template_ = base + "/brevandor-build/wine-template";
    template_is_cache_ = true;
  }
  template_ = Absolute(template_);
  // A template counts as made when it holds system.reg and drive_c; nothing else in it is checked.
  if (Exists(template_ + "/system.reg") && Exists(template_ + "/drive_c")) return true;
  // Made once: a first wineboot takes its minute; every later run copies the result.
  Clock::time_point start = Clock::now();
  // The template is built in a sibling folder named after this process, so two runs making it at
  // once do not share a folder. A half-made prefix never sits at the template's path; rename moves
  // the finished one in at once.
  std::string making = template_ + ".new-" + std::to_string(getpid());
  RunChild({"mkdir", "-p", making});
  // wineboot and reg act on the prefix named by WINEPREFIX; Run points it at the private prefix
  // later.
  setenv("WINEPREFIX", making.c_str(), 1);
  int code = 0;
  // `wineserver -w` returns when the server has ended, which is when it has written system.reg, so
  // the check for system.reg comes after it.
  if (RunBounded({wine_, "wineboot", "-i"}, log_, options_.timeout, code) != Outcome::kExited ||
      RunBounded({wineserver_, "-w"}, log_, options_.timeout, code) != Outcome::kExited ||
      !Exists(making + "/system.reg")) {
    RunChild({"rm", "-rf", making});
    return Fail("wineboot could not make the template prefix in " + making + " (see its output in " + log_ + ")");
  }
  // Without a window manager, Wine waits for one at each window; a managed display is
  // not needed here.
  RunBounded({wine_, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"}, log_,
             options_.timeout, code);
  RunBounded({wineserver_, "-w"}, log_, options_.timeout, code);
  // The template's profile links become folders here, so copies of it start with folders.
  ReplaceProfileLinks(making);
  // rename fails when another run placed its template first, among other causes. That template is
  // then used if it holds system.reg.
  if (rename(making.c_str(), template_.c_str()) != 0) {
    RunChild({"rm", "-rf", making});
    if (!Exists(template_ + "/system.reg")) return Fail("cannot place the template prefix at " + template_);
  }
  // This step is reported only by the run that made the template.
  result_.steps.push_back({"make the template prefix", Since(start), false, 0, "first run only: " + template_});
  return true;
}

bool Verification::CopyPrefix() {
  // The copy never goes into an existing folder, so a --keep-prefix path must not exist yet.
  if (Exists(prefix_)) return Fail(prefix_ + " exists already");
  // Hard links keep the copy to a second; the hives, which the wineserver rewrites, are
  // copied. Across file systems the copy is a whole one.
  ChildResult copy = RunChild({"cp", "-al", template_, prefix_});
  // When hard links fail, for example across file systems, the partial copy is removed and a full
  // copy is made.
  if (copy.exit_code != 0) {
    RunChild({"rm", "-rf", prefix_});
    copy = RunChild({"cp", "-a", template_, prefix_});
    if (copy.exit_code != 0) return Fail("cannot copy the template prefix " + template_ + ": " + copy.output);
  }
  for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
    std::string to = prefix_ + "/" + hive;
    // Removing the hard link before copying makes the hive its own file. Writes to it then cannot
    // reach the template's hive. A hive that the template lacks stays absent.
    unlink(to.c_str());
    if (Exists(template_ + "/" + hive) && RunChild({"cp", template_ + "/" + hive, to}).exit_code != 0)
      return Fail("cannot copy " + template_ + "/" + hive);
  }
  // A template whose links are already folders has none left to replace here.
  ReplaceProfileLinks(prefix_);
  return true;
}

void Verification::StartDisplay() {
  std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) {
    const char* display = std::getenv("DISPLAY");
    result_.notes.push_back(display && *display ? std::string("Xvfb is not installed: using the display ") + display
                                                : "Xvfb is not installed and DISPLAY is not set: Wine runs without a display");
    return;
  }
  // Display numbers start at 150 + pid % 50 (pid 4321 starts at :171) and go up to :399. A number
  // with a lock file or socket is skipped as taken.
  for (int n = 150 + getpid() % 50; n < 400; ++n) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock", socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (Exists(lock) || Exists(socket)) continue;
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::string display = ":" + std::to_string(n);
      execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) break;
    // Waits up to 100 × 50 ms = 5 s for the server's socket to appear.
    for (int i = 0; i < 100 && !Exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    // The display is taken only if the server still runs and its socket exists. DISPLAY is then
    // inherited by every later child. Otherwise this server is ended and the next number tried.
    if (waitpid(pid, &status, WNOHANG) == 0 && Exists(socket)) {
      xvfb_ = pid;
      setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
      return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Reached after a failed fork or when no number up to 399 worked; Wine then runs with whatever
  // DISPLAY was set.
  result_.notes.push_back("no virtual display could be started");
}

// Runs wine with `args` under the run's time-out. `*seconds` is overwritten, while WaitForWine
// adds to it, so a step's time is the program plus the wait for its prefix. `*exit_code` is set
// only on success.
bool Verification::Wine(const std::string& step, const std::vector<std::string>& args, int* exit_code, double* seconds) {
  std::vector<std::string> argv = {wine_};
  argv.insert(argv.end(), args.begin(), args.end());
  Clock::time_point start = Clock::now();
  int code = 0;
  Outcome o = RunBounded(argv, log_, options_.timeout, code);
  *seconds = Since(start);
  if (o == Outcome::kTimedOut) {
    // `wineserver -k` ends every program of the current WINEPREFIX, including those still running
    // after the timed-out one.
    RunBounded({wineserver_, "-k"}, log_, 30, code);
    return Fail(step + " did not end within " + std::to_string(options_.timeout) + " s (--timeout)");
  }
  if (o == Outcome::kNotStarted) return Fail("wine could not be started for " + step);
  *exit_code = code;
  return true;
}

// Every program of the prefix has ended and the wineserver has written the hives.
bool Verification::WaitForWine(const std::string& step, double* seconds) {
  Clock::time_point start = Clock::now();
  int code = 0;
  // `wineserver -w` returns only when the server of the current WINEPREFIX ends, which it does
  // once the prefix has no programs left.
  Outcome o = RunBounded({wineserver_, "-w"}, log_, options_.timeout, code);
  *seconds += Since(start);
  if (o == Outcome::kTimedOut) {
    RunBounded({wineserver_, "-k"}, log_, 30, code);
    return Fail("the programs of " + step + " did not all end within " + std::to_string(options_.timeout) + " s");
  }
  return true;
}

bool Verification::Snap(Snapshot& s) {
  std::string error;
  // Reuses the run's hash cache, so later snapshots only read the files that changed.
  if (!TakePrefixSnapshot(prefix_, s, cache_, error)) return Fail("snapshot: " + error);
  return true;
}

bool Verification::FindUninstallKey(const Snapshot& before, const Snapshot& installed) {
  // The product's key: one below ...\CurrentVersion\Uninstall, in either view, under HKLM
  // or HKCU, that the installation added or changed and that holds an uninstall command.
  std::string found;
  // The registry map is ordered by upper-case key path, so when several keys qualify, the first in
  // that order is taken.
  for (const auto& [upper, key] : installed.registry) {
    size_t at = upper.find("\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\");
    if (at == std::string::npos) continue;
    // 44 is the length of the searched text, so `rest` is the subkey's name:
    // "...\\UNINSTALL\\ACME" gives "ACME", while "...\\UNINSTALL\\ACME\\X" holds a backslash and
    // is skipped.
    std::string rest = upper.substr(at + 44);
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    if (!key.values.count("QUIETUNINSTALLSTRING") && !key.values.count("UNINSTALLSTRING")) continue;
    auto old = before.registry.find(upper);
    // A key counts as unchanged only with the same number of values, each with an equal entry. An
    // older product's key is not taken for this installation's key.
    bool same = old != before.registry.end() && old->second.values.size() == key.values.size();
    if (same)
      for (const auto& [n, v] : key.values) {
        auto o = old->second.values.find(n);
        if (o == old->second.values.end() || o->second != v) same = false;
      }
    if (same) continue;
    found = upper;
    break;
  }
  if (found.empty()) return Fail("the installation registered no product with an uninstall command below ...\\CurrentVersion\\Uninstall");
  const RegKey& key = installed.registry.at(found);
  records_.key_path = key.path;
  for (const auto& [n, v] : key.values)
    if (v.type == kRegSz || v.type == kRegExpandSz) records_.key_values[n] = DescribeRegData(v);
  auto text = [&](const char* name) {
    auto it = records_.key_values.find(name);
    return it == records_.key_values.end() ? std::string() : it->second;
  };
  result_.uninstall_key = key.path;
  result_.uninstall_command = text("QUIETUNINSTALLSTRING");
  // QuietUninstallString wins. Otherwise UninstallString gets " /a"; when neither is a string
  // value, the command is " /a" alone.
  if (result_.uninstall_command.empty()) result_.uninstall_command = text("UNINSTALLSTRING") + " /a";
  records_.uninstaller_path = UninstallerPathOf(result_.uninstall_command);
  std::string menu = text("PRODUCTSTARTMENU");
  if (!menu.empty()) {
    // All users' or the user's programs folder, whichever the installation used.
    for (const auto& [upper, entry] : installed.files)
      if (entry.second.type == 'd' && upper.size() > menu.size() &&
          upper.compare(upper.size() - menu.size() - 1, std::string::npos, "\\" + RegUpper(menu)) == 0 &&
          upper.find("\\START MENU\\PROGRAMS\\") != std::string::npos && !before.files.count(upper)) {
        // entry.first keeps the folder's own letter case.
        records_.start_menu_folder = entry.first;
        break;
      }
  }
  return true;
}

void Verification::CheckTemplate(const Snapshot& before, const Snapshot& after) {
  // A file that the run wrote in place, through the hard link it shares with the template,
  // changed the template too.
  for (const auto& [upper, entry] : before.files) {
    // Only files are compared; folders and links have no content that could be written through a
    // link.
    if (entry.second.type != 'f') continue;
    auto it = after.files.find(upper);
    if (it == after.files.end()) continue;
    const FileState& a = entry.second;
    const FileState& b = it->second.second;
    // The same device and inode in both snapshots mean the file was changed in place rather than
    // replaced. A replacement gets a new inode and is not flagged.
    if (a.device == b.device && a.inode == b.inode && a != b) damaged_.push_back(entry.first);
  }
}

void Verification::Cleanup() {
  int code = 0;
  if (!prefix_.empty() && !wineserver_.empty() && Exists(prefix_)) {
    // `wineserver -k` acts on the prefix named by WINEPREFIX, which Run may have pointed elsewhere
    // by now.
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    RunBounded({wineserver_, "-k"}, "/dev/null", 30, code);
  }
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    int status = 0;
    waitpid(xvfb_, &status, 0);
    xvfb_ = 0;
  }
  if (!run_dir_.empty()) {
    // Removes the private prefix with the run's folder. A kept prefix is outside it, and Run
    // clears prefix_ for it.
    RunChild({"rm", "-rf", run_dir_});
    run_dir_.clear();
  }
}

int Verification::Run(std::string& report, std::string& error) {
  result_.installer = options_.installer;
  result_.mode = options_.mode;
  result_.upgrade_from = options_.upgrade_from;
  // Sets the could-not-run status and copies the error to `error`. With `with_report`, it also
  // renders the report of what the run got so far. The earliest checks end without one.
  auto could_not = [&](bool with_report) {
    result_.exit_status = kVerifyCouldNotRun;
    error = result_.error;
    if (with_report) report = options_.json ? RenderVerifyJson(result_) : RenderVerifyText(result_);
    return kVerifyCouldNotRun;
  };
  if (options_.mode != "silent" && options_.mode != "auto") {
    result_.error = "--mode must be silent or auto";
    return could_not(false);
  }
  if (!CheckInstaller(options_.installer)) return could_not(false);
  if (!options_.upgrade_from.empty() && !CheckInstaller(options_.upgrade_from)) return could_not(false);
  wine_ = FindOnPath("wine");
  wineserver_ = FindOnPath("wineserver");
  if (wine_.empty() || wineserver_.empty()) {
    result_.error = std::string(wine_.empty() ? "wine" : "wineserver") +
                    " was not found on the PATH: verify runs the installer under Wine. On Debian and Ubuntu: "
                    "dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32 wine64 xvfb";
    return could_not(false);
  }

  // The run's own folder: the private prefix, a home for Wine, the uninstall batch.
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp needs a writable buffer ending in "XXXXXX"; an empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bv-verify.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    result_.error = "cannot make a folder in " + pattern + ": " + std::strerror(errno);
    return could_not(false);
  }
  run_dir_ = buffer.data();
  log_ = run_dir_ + "/wine.log";
  std::string home = run_dir_ + "/home", runtime = run_dir_ + "/xdg";
  mkdir(home.c_str(), 0755);
  mkdir(runtime.c_str(), 0700);
  // HOME and the XDG folders point into the run's folder, so what Wine writes for the user lands
  // there and is removed with it.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // "d" disables these DLLs for every Wine program of the run.
  setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d;mscoree=d;mshtml=d", 1);
  // Any caller's WINESERVER or WINELOADER is cleared, so Wine does not pick another server or
  // loader than those found on the PATH.
  unsetenv("WINESERVER");
  unsetenv("WINELOADER");
  // Until the private prefix exists, Wine is pointed at a folder of the run: nothing it
  // does may reach the user's own prefix.
  setenv("WINEPREFIX", (run_dir_ + "/no-prefix").c_str(), 1);
  ChildResult version = RunChild({wine_, "--version"});
  result_.wine_version = version.output;
  while (!result_.wine_version.empty() && result_.wine_version.back() == '\n') result_.wine_version.pop_back();

  // The display is started before the template, so a first wineboot already has DISPLAY.
  StartDisplay();
  if (!PrepareTemplate()) return could_not(true);
  Clock::time_point start = Clock::now();
  // A private prefix lies in the run's folder and goes with it; a kept one is made at the given
  // path, which CopyPrefix requires to be new.
  prefix_ = options_.keep_prefix.empty() ? run_dir_ + "/prefix" : Absolute(options_.keep_prefix);
  if (!CopyPrefix()) return could_not(true);
  setenv("WINEPREFIX", prefix_.c_str(), 1);
  double seconds = 0;
  int code = 0;
  // Wine makes some of its own entries at a prefix's first program start: one start first.
  if (!Wine("the first start of the prefix", {"cmd.exe", "/c", "exit"}, &code, &seconds) ||
      !WaitForWine("the first start of the prefix", &seconds))
    return could_not(true);
  Snapshot before, installed, before_uninstall, after;
  // `before` is taken before any installer runs, so with --upgrade-from the older installation's
  // changes count among the added ones too.
  if (!Snap(before)) return could_not(true);
  result_.steps.push_back({"prepare the private prefix", Since(start), false, 0, ""});

  // --mode silent passes /silent and --mode auto passes /a, to the older installer too.
  const std::string mode_switch = options_.mode == "silent" ? "/silent" : "/a";
  if (!options_.upgrade_from.empty()) {
    if (!Wine("the older installation", {Absolute(options_.upgrade_from), mode_switch}, &code, &seconds)) return could_not(true);
    bool ok = WaitForWine("the older installation", &seconds);
    // The step is recorded before a failed wait ends the run, so the report still shows the older
    // installation's exit code.
    result_.steps.push_back({"install the older one " + mode_switch, seconds, true, code, ""});
    if (!ok) return could_not(true);
  }
  if (!Wine("the installation", {Absolute(options_.installer), mode_switch}, &code, &seconds)) return could_not(true);
  bool ok = WaitForWine("the installation", &seconds);
  result_.steps.push_back({"install " + mode_switch, seconds, true, code,
                           code == 1 ? "(every installation run ends with 1)" : "(an installation run ends with 1)"});
  if (!ok) return could_not(true);
  start = Clock::now();
  if (!Snap(installed)) return could_not(true);
  result_.steps.push_back({"snapshot", Since(start), false, 0, ""});
  if (!FindUninstallKey(before, installed)) {
    // Without a key the run cannot uninstall, but the report still lists what the installation
    // changed.
    result_.added = CompareSnapshots(before, installed);
    return could_not(true);
  }
  std::string location = records_.key_values.count("INSTALLLOCATION") ? records_.key_values["INSTALLLOCATION"] : "";
  std::string subdir = records_.key_values.count("UNINSTALLSUBDIR") ? records_.key_values["UNINSTALLSUBDIR"] : "";
  std::string record_folder = subdir.empty() ? location : location + "\\" + subdir;
  std::string log_text;
  if (!location.empty() && ReadFileText(PrefixPath(prefix_, record_folder + "\\Install.log"), log_text)) {
    result_.install_log = record_folder + "\\Install.log";
    result_.failure_summary = InstallLogFailureSummary(log_text);
  }

  // Unless an --after-install command runs, the uninstallation starts from the installed state
  // itself.
  before_uninstall = installed;
  if (!options_.after_install.empty()) {
    start = Clock::now();
    // Gives the command the Linux path of the install folder in the prefix; empty when
    // InstallLocation is missing or not on drive C.
    setenv("BV_VERIFY_INSTALL_DIR", PrefixPath(prefix_, location).c_str(), 1);
    Outcome o = RunBounded({"/bin/sh", "-c", options_.after_install}, log_, options_.timeout, code);
    seconds = Since(start);
    // A time-out, a program that did not start and a non-zero exit code all end the run. Only a
    // time-out is named as such in the message.
    if (o != Outcome::kExited || code != 0) {
      result_.error = "the --after-install command " + std::string(o == Outcome::kTimedOut ? "timed out" : "failed") +
                      " (exit code " + std::to_string(code) + ")";
      return could_not(true);
    }
    // Waits for the Wine programs the command started, so that their changes are in
    // `before_uninstall`.
    if (!WaitForWine("the --after-install command", &seconds)) return could_not(true);
    result_.steps.push_back({"--after-install command", seconds, true, code, ""});
    if (!Snap(before_uninstall)) return could_not(true);
  }
  // Fills records_.uninstall_data for FindRecord. Without it, findings are matched with the key's
  // values alone.
  if (location.empty() ||
      !ReadFileText(PrefixPath(prefix_, record_folder + "\\Uninstall.DAT"), records_.uninstall_data))
    result_.notes.push_back("no Uninstall.DAT in " + record_folder + ": findings are matched to the Uninstall key only");

  // The uninstall command as the system's program list would run it: through the command
  // interpreter, so that it reaches the uninstaller as it stands.
  for (unsigned char c : result_.uninstall_command)
    if (c >= 0x80) {
      result_.error = "the uninstall command holds characters that a batch file cannot carry under Wine: " +
                      result_.uninstall_command;
      return could_not(true);
    }
  std::string batch = run_dir_ + "/uninstall.bat";
  if (FILE* f = std::fopen(batch.c_str(), "wb")) {
    // The '@' keeps cmd from echoing the line; the line ends in CR LF.
    std::fprintf(f, "@%s\r\n", result_.uninstall_command.c_str());
    std::fclose(f);
  }
  std::string windows_batch = "Z:" + batch;
  for (char& c : windows_batch)
    if (c == '/') c = '\\';
  if (!Wine("the uninstallation", {"cmd.exe", "/c", windows_batch}, &code, &seconds)) return could_not(true);
  result_.steps.push_back({"uninstall", seconds, true, code, code == 0 ? "" : "(an uninstall run ends with 0)"});
  // Reset because WaitForWine adds: the next step's time is only the wait for the uninstaller's
  // self-deletion and Wine's end.
  seconds = 0;
  ok = WaitForWine("the uninstaller's self-deletion", &seconds);
  // "" when the uninstaller's path is not on drive C; then nothing is noted.
  std::string uninstaller = PrefixPath(prefix_, records_.uninstaller_path);
  result_.steps.push_back({"self-deletion and Wine's end", seconds, false, 0,
                           !uninstaller.empty() && Exists(uninstaller) ? "the uninstaller is still there" : ""});
  if (!ok) return could_not(true);
  start = Clock::now();
  if (!Snap(after)) return could_not(true);
  // The step is recorded first and its time filled in after the analysis, so the time spans both
  // the snapshot and the comparison.
  result_.steps.push_back({"snapshot and comparison", 0, false, 0, ""});
  AnalyseRoundTrip(before, installed, before_uninstall, after, records_, result_);
  result_.steps.back().seconds = Since(start);

  // Checks the installation and the uninstallation separately, each between its own pair of
  // snapshots.
  CheckTemplate(before, installed);
  CheckTemplate(before_uninstall, after);
  if (!damaged_.empty()) {
    std::string list;
    for (const std::string& d : damaged_) list += (list.empty() ? "" : ", ") + d;
    if (template_is_cache_) {
      // A damaged cached template is deleted, so PrepareTemplate makes a new one on the next run;
      // a template given by the user is only named in the note.
      RunChild({"rm", "-rf", template_});
      result_.notes.push_back("the run wrote into files that the private prefix shares with the template (" + list +
                              "); the template was removed and will be made anew");
    } else {
      result_.notes.push_back("the run wrote into files that the private prefix shares with the template " + template_ +
                              " (" + list + "): make it anew");
    }
  }
  // Set before rendering, so that the report names the kept prefix.
  if (!options_.keep_prefix.empty()) result_.prefix_kept = prefix_;
  report = options_.json ? RenderVerifyJson(result_) : RenderVerifyText(result_);
  if (!options_.keep_prefix.empty()) {
    int ignored = 0;
    // The kept prefix's wineserver is ended here, since clearing prefix_ keeps Cleanup from doing
    // it.
    RunBounded({wineserver_, "-k"}, "/dev/null", 30, ignored);
    prefix_.clear();  // kept: not removed with the run's folder
  }
  // The status that AnalyseRoundTrip set from the findings.
  return result_.exit_status;
}

}  // namespace

// One Verification per call; its destructor cleans up once Run returns. The environment variables
// that Run set stay set in the process afterwards.
int VerifyInstaller(const VerifyOptions& options, std::string& report, std::string& error) {
  Verification v(options);
  return v.Run(report, error);
}

}  // namespace bv
