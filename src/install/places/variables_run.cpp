// Where the variables' inputs live in the running installation.
#include "install/places/variables.h"
#include "install/run/run_options.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"

namespace bv {

// Copies the settings, options and run state into a new record on every call, so the values follow
// any later changes.
VariableInputs VariableInputsOfRun() {
  const InstallSettings& settings = Settings();
  const RunOptions& options = Options();
  const RunState& run = CurrentRun();
  VariableInputs in;
  in.product_name = settings.product_name;
  in.company_name = settings.company_name;
  in.version = settings.display_version;
  in.desktop_folder = settings.desktop_folder;
  in.product_64bit = settings.bitness == 1;
  in.all_users = settings.shortcut_mode == 1;
  // A current_language index outside the list leaves the language empty instead of reading past
  // the end.
  if (settings.current_language < settings.languages.size()) in.language = settings.languages[settings.current_language];
  // Either /a or /silent counts as an automatic run.
  in.automatic = options.automatic || options.silent;
  in.install_folder = run.install_folder;
  in.shared_folder = run.shared_folder;
  in.uninstall_folder = run.uninstall_folder;
  in.start_menu_folder = run.start_menu_folder;
  in.old_version = run.old_version;
  in.install_type = run.install_type;
  in.portable = run.portable;
  return in;
}

}  // namespace bv
