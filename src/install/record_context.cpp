/*
 * Holds the process-wide RecordContext and the helpers built on it: the record flag word, path
 * joining, the uninstaller's folder, and the fatal report of corrupt installation data. Records()
 * creates the context on first use and returns the same instance on every call.
 */
#include "install/record_context.h"

#include "core/fatal.h"

namespace bv {

RecordContext& Records() {
  static RecordContext context;
  return context;
}

uint64_t& RecordFlags() {
  static uint64_t own_word = 0;
  RecordContext& c = Records();
  // Returns the product's flag word when product_flags is set, and otherwise a word owned by this
  // function, so callers always get a writable word.
  return c.product_flags ? *c.product_flags : own_word;
}

String JoinPath(StringView folder, StringView name) {
  String out(folder);
  // A folder written with forward slashes only (a path of the native build) keeps them.
  const char16_t separator = (folder.find(u'/') != StringView::npos && folder.find(u'\\') == StringView::npos) ? u'/' : u'\\';
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out.push_back(separator);
  size_t skip = 0;
  while (skip < name.size() && (name[skip] == u'\\' || name[skip] == u'/')) ++skip;
  out.append(name.substr(skip));
  return out;
}

String UninstallerFolder() {
  const RecordContext& c = Records();
  if (c.uninstall_subdir.empty()) return c.install_folder;
  return JoinPath(c.install_folder, c.uninstall_subdir);
}

void CorruptInstallerData(int number) {
  // The callback, when set, is called first with the error number, and Fatal follows in either
  // case.
  if (Records().corrupt_installer) Records().corrupt_installer(number);
  Fatal(u"The installation data is corrupt (error " + FromInt(number) + u").");
}

}  // namespace bv
