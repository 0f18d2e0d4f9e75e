// The settings step of an installation run (Windows).
#pragma once
#include <cstdint>

#include "payload/master_record.h"

namespace bv {

// What the settings step needs from the payload module.
struct InstallStartHooks {
  // Tests the decoded record's checksum (ends the run when it fails).
  void (*check_checksum)() = nullptr;
  // Ends the run with a corrupt-installation error; never returns.
  void (*corrupt)(int number) = nullptr;
};

// Reads the decoded master record into Settings(), applies the run options and defaults,
// and makes the calls that follow the record's end. A damaged record ends the run through
// hooks.corrupt.
void ReadInstallSettings(const Bytes& record, uint32_t product_flags2, const InstallStartHooks& hooks);

}  // namespace bv
