// `verify` runs installers under Wine: on Windows it says so and does nothing.
#include "builder/verify.h"

namespace bv {

int VerifyInstaller(const VerifyOptions&, std::string&, std::string& error) {
  error = "verify runs installers under Wine on Linux; run it there (see docs/verify.md)";
  return kVerifyCouldNotRun;
}

}  // namespace bv
