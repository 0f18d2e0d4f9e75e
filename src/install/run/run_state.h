// The run state: what an installation run decides as it goes and keeps for the whole run,
// beside the installation settings and the run options. Written by the run sequence on
// the main thread, read by the phases and by the variables.
#pragma once
#include <cstdint>
#include <string>

#include "core/string.h"

namespace bv {

enum InstallType : int { kFirstInstall = 0, kReinstall = 1, kUpgrade = 2, kDowngrade = 3 };

struct RunState {
  InstallType install_type = kFirstInstall;  // also the value of %Existing%
  String old_version;                        // DisplayVersion of the earlier installation
  bool old_folder_exists = false;
  bool portable = false;
  // The folders the run settles: the installation folder (after the folder page, without
  // a trailing backslash), the shared folder, the uninstall data folder, and the start-menu
  // folder name chosen on the start-menu page.
  String install_folder;
  String shared_folder;
  String uninstall_folder;
  String start_menu_folder;
  // The earlier installation's folder and start-menu folder, as its Uninstall key says.
  String old_folder;
  String old_start_menu;
  // Shared files this product has counted, "\"entry\"" items joined by ";" (8-bit).
  std::string shared_files_record;
  uint64_t disk_space_need = 0;  // bytes; EstimatedSize is this / 1024
};

// The process-wide run state.
RunState& CurrentRun();

}  // namespace bv
