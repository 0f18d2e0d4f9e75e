// Run options: what the command line asked for. Written once by the parser (and by the
// installation data's interface mode and product-name default), read by the whole run.
#pragma once
#include <string>

#include "core/string.h"

namespace bv {

struct RunOptions {
  bool automatic = false;
  bool silent = false;
  bool minimised = false;
  bool uninstall = false;
  String uninstall_name;
  String install_folder;   // /d
  String product_name;     // /n
  String launch_command;   // /r
  std::string batch_additions[3];  // /b1 /b2 /b3, in the system's narrow code page
};

// The process-wide run options.
RunOptions& Options();

}  // namespace bv
