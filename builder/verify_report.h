// What `verify` finds: snapshots of a Wine prefix compared across an installation and an
// uninstallation, each finding tied to the installation record that should have undone it,
// and the report for a person (text) or a CI job (JSON). Portable: the snapshots are made
// by verify_snapshot_portable.cpp, the runs by verify_run_portable.cpp.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "builder/verify_registry.h"

namespace bv {

// One entry under drive_c.
struct FileState {
  char type = 'f';         // 'f' file, 'd' folder, 'l' symbolic link
  uint64_t size = 0;
  uint64_t hash = 0;       // CRC-64 of the content (files)
  std::string target;      // link target (links)
  uint64_t device = 0, inode = 0;
  bool operator==(const FileState& o) const {
    return type == o.type && size == o.size && hash == o.hash && target == o.target;
  }
  bool operator!=(const FileState& o) const { return !(*this == o); }
};

struct Snapshot {
  // By upper-case Windows path ("C:\PROGRAM FILES (X86)\ACME"); the entry keeps the
  // path's own letter case.
  std::map<std::string, std::pair<std::string, FileState>> files;
  // HKLM (system.reg), HKCU (user.reg) and HKU\.DEFAULT (userdef.reg) keys, with their
  // root in front.
  RegHive registry;
};

enum class ItemKind { kFile, kFolder, kShortcut, kKey, kValue };
enum class ChangeState { kAdded, kRemoved, kChanged };

struct Change {
  ItemKind kind = ItemKind::kFile;
  ChangeState state = ChangeState::kAdded;
  std::string path;        // Windows path, or key path with its root (HKLM\..., HKCU\...)
  std::string value_name;  // kValue: the value's name ("" the default value)
  std::string before, after;  // what it was and is, for a reader
  std::string category;    // "association", "service" or empty
  std::string verdict;     // leftovers and losses: what happened, in words
  std::string record;      // the record that should have removed it (or that removed it);
                           // "not recorded" when none; ignored items: the reason
};

// Every difference between two snapshots, in path order.
std::vector<Change> CompareSnapshots(const Snapshot& before, const Snapshot& after);

// Changes that Wine makes by itself in any run; empty when `change` is not one of them,
// else why it is ignored.
std::string WineChurnReason(const Change& change);

// What the installation left for its uninstaller: the Uninstall key it registered and the
// uninstall data file.
struct InstallationRecords {
  std::string key_path;             // the product's Uninstall key (with root)
  std::map<std::string, std::string> key_values;  // by upper-case name: text values of the key
  std::string uninstall_data;       // the bytes of Uninstall.DAT before the uninstallation
  std::string uninstaller_path;     // from UninstallString
  std::string start_menu_folder;    // the programs folder joined with ProductStartMenu (when known)
};
// The record that should remove `change` (or that made the uninstaller remove it), in
// words; "not recorded" when none of them does.
std::string FindRecord(const Change& change, const InstallationRecords& records);
// The uninstaller path of an UninstallString or QuietUninstallString.
std::string UninstallerPathOf(const std::string& command);

struct StepResult {
  std::string name;
  double seconds = 0;
  bool has_exit_code = false;
  int exit_code = 0;
  std::string note;
};

struct VerifyResult {
  std::string installer, mode, upgrade_from, wine_version, prefix_kept;
  std::vector<StepResult> steps;
  std::string uninstall_key, uninstall_command;
  std::string install_log;          // Windows path; empty when none was found
  std::string failure_summary;      // the install log's failure summary of the last run
  std::vector<Change> added;        // what the installation changed
  std::vector<Change> losses;       // what the uninstaller removed or changed that the installation did not add
  std::vector<Change> leftovers;    // what differs after uninstalling
  std::vector<Change> held;         // recorded folders left only because leftovers are in them
  std::vector<Change> ignored;      // Wine's own changes, with their reason in `record`
  std::vector<std::string> notes;
  std::string error;                // set when the verification could not finish
  int exit_status = 0;
};

// Fills added, losses, leftovers and ignored of `result` and its exit status from the
// snapshots: `before` the clean prefix, `installed` after the installation(s),
// `before_uninstall` just before the uninstallation (after the --after-install command;
// the same as `installed` without one) and `after` once the uninstaller has removed itself.
void AnalyseRoundTrip(const Snapshot& before, const Snapshot& installed, const Snapshot& before_uninstall,
                      const Snapshot& after, const InstallationRecords& records, VerifyResult& result);

// The failure summary of the last record of an install log ("" when it ended in success).
std::string InstallLogFailureSummary(const std::string& log);

std::string RenderVerifyText(const VerifyResult& result);
std::string RenderVerifyJson(const VerifyResult& result);

}  // namespace bv
