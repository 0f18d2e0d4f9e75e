/*
 * Holds the single process-wide RecordContext and derives from it the flag word the records use
 * and the uninstaller folder; corrupt data goes to the context's handler first, then to Fatal.
 */
#include "install/records/record_context.h"

#include "core/fatal.h"

namespace bv {

RecordContext& Records() {
  static RecordContext context;
  return context;
}

uint64_t& RecordFlags() {
  static uint64_t own_word = 0;
  RecordContext& c = Records();
  return c.product_flags ? *c.product_flags : own_word;
}


String UninstallerFolder() {
  const RecordContext& c = Records();
  if (c.uninstall_subdir.empty()) return c.install_folder;
  return JoinPath(c.install_folder, c.uninstall_subdir);
}

void CorruptInstallerData(int number) {
  if (Records().corrupt_installer) Records().corrupt_installer(number);
  Fatal(u"The installation data is corrupt (error " + FromInt(number) + u").");
}

}  // namespace bv
