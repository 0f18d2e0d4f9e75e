// libFuzzer target: the settings reader on arbitrary decoded master records. It must return
// 0 or a known corrupt number and never read outside the input; what it accepts must write
// back to a record that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "install/run/settings.h"
#include "payload/master_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizer sees any read past the end.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  bv::MasterRecordReader reader(copy, size);
  bv::InstallSettings s;
  bv::RunOptions options;
  int corrupt = bv::ReadSettingsHead(reader, s, options);
  if (corrupt == 0) {
    auto context = [](uint8_t) {
      bv::InstallPathContext c;
      c.program_files = u"C:\\Program Files";
      return c;
    };
    corrupt = bv::ReadSettingsRest(reader, s, options, +context);
  }
  switch (corrupt) {
    case 0: case 19: case 24: case 26: case 30: case 31: case 32: case 36: case 37: case 38: case 39: case 41: case 48:
      break;
    default:
      std::abort();
  }
  if (corrupt == 0) {
    bv::MasterRecord plain;
    bv::MasterRecordReader again(copy, size);
    if (again.ReadHead(plain) != 0 || again.ReadRest(plain) != 0) std::abort();
    bv::Bytes written = bv::WriteMasterRecord(plain);
    bv::MasterRecord back;
    // Compared as bytes: a NaN size is not equal to itself.
    if (bv::ReadMasterRecord(written, back) != 0 || bv::WriteMasterRecord(back) != written) std::abort();
  }
  std::free(copy);
  return 0;
}
