// Stand-in until removal exists: a non-empty delete list says in the run log that it was
// not applied, and the uninstaller stays where it is.
#include "install/records/install_log.h"
#include "install/run/settings.h"
#include "uninstall/removal.h"

namespace bv {

void ApplyDeleteList() {
  if (!Settings().delete_list.empty()) LogNotPerformed("Delete list");
}

void StartSelfDeletion() {}

}  // namespace bv
