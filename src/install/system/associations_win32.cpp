// Stand-in until file associations are registered.
#include "install/records/install_log.h"
#include "install/run/settings.h"
#include "install/system/associations.h"

namespace bv {

void RegisterFileAssociations() {
  if (!Settings().associations.empty()) LogNotPerformed("File associations");
}

}  // namespace bv
