// The system-independent part of the file phase: where an entry goes.
#include "install/file_phase.h"

#include "core/text_forms.h"

namespace bv {

FilePhaseOutput& FilePhaseResults() {
  static FilePhaseOutput output;
  return output;
}

namespace {
bool IsAbsolute(const String& p) {
  return (p.size() >= 2 && p[1] == u':') || (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\');
}
String Join(const String& a, const String& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a.back() == u'\\' ? a + b : a + u"\\" + b;
}
}  // namespace

String FileTargetPath(const FileEntry& e, bool portable, const String& install_folder, const String& shared_folder,
                      const String& uninstall_folder, const String& fonts_folder, const String& system_folder,
                      const String& portable_shared_path, String (*expand)(const String&), bool* create_folders) {
  String name = DecodePath(e.name);
  String destination = e.destination;
  *create_folders = false;
  // A portable installation keeps relative shared destinations under its portable shared
  // folder (which is then the shared folder they are joined with); any other destination
  // of a shared file is dropped so that the kind decides.
  if (e.kind == 1 && portable && !portable_shared_path.empty()) {
    bool relative = destination.find(u'\\') != String::npos && !IsAbsolute(destination) &&
                    (destination.empty() || destination[0] != u'%');
    if (!relative) destination.clear();
  }
  if (!destination.empty() && destination.find(u'\\') == String::npos) {
    // A destination without a backslash is the file's new name.
    name = destination;
  }
  if (!destination.empty()) {
    String target = expand ? expand(destination) : destination;
    while (target.size() >= 2 && target[target.size() - 1] == u'\\' && target[target.size() - 2] == u'\\')
      target.pop_back();
    if (!IsAbsolute(target)) target = Join(e.kind == 1 ? shared_folder : install_folder, target);
    if (!target.empty() && target.back() == u'\\') target += name;
    *create_folders = true;
    return target;
  }
  if (e.flags & 0x40) return Join(uninstall_folder, name);
  switch (e.kind) {
    case 1: return Join(shared_folder, name);
    case 4: return Join(fonts_folder, name);
    case 6: case 7: case 8: return Join(system_folder, name);
    default:
      *create_folders = true;
      return Join(install_folder, name);
  }
}

}  // namespace bv
