// System folders the settings step asks Windows for.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "install/run/settings.h"

namespace bv {

// The program-files folder of a product's bitness: the 64-bit folder for Bitness 1, else
// the folder a 32-bit program is given.
String ProgramFilesFolderForBitness(uint8_t bitness);
// The folders and variable expansion for the proposed installation folder.
InstallPathContext SystemInstallPathContext(uint8_t bitness);

}  // namespace bv
