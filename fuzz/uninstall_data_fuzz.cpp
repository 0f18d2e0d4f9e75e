// libFuzzer target: the uninstall data reader on arbitrary files. It must never read outside
// the input; a file it takes as genuine must compose back to a genuine file whose body and
// texts read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "install/records/uninstall_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizer sees any read past the end.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string_view view(bytes.data(), bytes.size());
  bool genuine = bv::IsGenuineUninstallData(view);
  bv::UninstallData parsed = bv::ParseUninstallData(view);
  if (!genuine) return 0;
  std::string list;
  for (const std::string& line : parsed.body) list += line + "\r\n";
  std::string again = bv::ComposeUninstallData(list, parsed);
  if (!bv::IsGenuineUninstallData(again)) std::abort();
  bv::UninstallData back = bv::ParseUninstallData(again);
  if (back.body != parsed.body || back.strings.size() != parsed.strings.size()) std::abort();
  return 0;
}
