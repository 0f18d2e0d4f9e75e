// Native builds run no installation: the record stays empty (an unknown system).
#include "install/places/os_version.h"

namespace bv {

const OsVersionInfo& CurrentOsVersion() {
  static const OsVersionInfo os;
  return os;
}

}  // namespace bv
