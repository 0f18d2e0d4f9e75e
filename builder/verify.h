// `brevandor-build verify`: installs an installer under Wine in a private prefix, uninstalls
// it through the command its Uninstall key holds, and reports what the round trip left
// behind or took away (builder/verify_report.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "builder/verify_report.h"

namespace bv {

struct VerifyOptions {
  std::string installer;
  std::string mode = "silent";  // "silent" (/silent) or "auto" (/a)
  bool json = false;
  std::string keep_prefix;      // keep the private prefix here instead of removing it
  std::string upgrade_from;     // an older installer installed first
  std::string template_prefix;  // the prepared prefix copied for the run (default: a cache)
  std::string after_install;    // a shell command run between installation and uninstallation
  unsigned timeout = 300;       // seconds for each step
};

// Exit statuses of `verify`.
constexpr int kVerifyClean = 0;        // nothing left, nothing lost
constexpr int kVerifyFindings = 1;     // leftovers or losses
constexpr int kVerifyCouldNotRun = 2;  // Wine missing, not an installer, prefix, time-out, ...

// Runs the whole verification; `report` receives the text or JSON report (also when the
// status is 2 and the run got far enough to say something), `error` the message when it
// could not run. Returns one of the statuses above.
int VerifyInstaller(const VerifyOptions& options, std::string& report, std::string& error);

// Content hashes of the files already read, by device, inode, size and change times: a
// prefix copied by hard links shares most of its files with its template, and most files
// do not change between two snapshots.
using HashCache = std::map<std::tuple<uint64_t, uint64_t, uint64_t, int64_t, int64_t>, uint64_t>;

// Takes a snapshot of the prefix at `prefix`: every entry under drive_c, and the hives
// system.reg (HKLM), user.reg (HKCU) and userdef.reg (HKU\.DEFAULT). The wineserver must have written them (it has
// ended). False with the reason in `error`.
bool TakePrefixSnapshot(const std::string& prefix, Snapshot& snapshot, HashCache& cache, std::string& error);

}  // namespace bv
