// The texts and rules of the container that need no system: kept portable so that native
// tests check them.
#include "core/string.h"
#include "payload/container.h"

namespace bv {

const char16_t kNoInstallationDataMessage[] =
    u"This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    u"No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

String CorruptMessage(int number, const String& localized) {
  String text = localized;
  if (text.empty()) {
    text = u"This installation program is corrupt.  This is usually caused by a faulty download, but it can also "
           u"be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
           u"installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
           u"viruses.\r\n\r\nError code: %d";
  }
  ReplaceAll(text, u"%d", FromInt(number));
  return text;
}

String VersionMismatchMessage(const std::string& found) {
  const String name = u"Brevandor Setup";
  return u"The installer version (45.0) does not match the version of " + name + u" (" + FromUtf8(found) +
         u").  Close all applications and reinstall " + name + u".";
}

bool SignatureResultPasses(int code, uint32_t last_error) {
  switch (code) {
    case 0:
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 13:
    case 17:
      return true;
    default:
      // A chain that ends in an untrusted root is accepted whatever the verifier said.
      return last_error == 0x800B010A;
  }
}

}  // namespace bv
