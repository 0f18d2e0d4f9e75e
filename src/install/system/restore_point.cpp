/*
 * Joins the product name with the version, when there is one, into the restore point description
 * and cuts the result to 255 characters.
 */
#include "install/system/restore_point.h"

namespace bv {

String RestorePointDescription(const String& product_name, const String& version) {
  String text = version.empty() ? product_name : product_name + u" " + version;
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace bv
