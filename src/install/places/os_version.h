// What the engine knows of the running operating system: the version record filled once
// per process, the numeric system code authors test with %OS%, and the system's name in a
// long form (for logs and %OSDescription%) and a short form (%OSName%).
#pragma once
#include <cstdint>
#include <string>

#include "core/string.h"

namespace bv {

struct OsVersionInfo {
  uint32_t platform_id = 0;  // 2 is the NT family; 1 the 95/98/ME family
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  String service_pack;        // such as "Service Pack 1"; empty when none
  uint16_t suite_mask = 0;
  uint8_t product_type = 0;   // 1 workstation, 2 domain controller, 3 server
  uint32_t product_info = 0;  // the product-type code of GetProductInfo (6.0 and later)
  bool is_64bit = false;      // the processor runs 64-bit Windows (x64 or Itanium)
  // XP editions that neither the suite mask nor the product type tell apart: the system
  // metrics say them (asked on 5.x only).
  bool media_center = false;
  bool starter = false;
  bool tablet_pc = false;
  std::string wine_version;   // the compatibility layer's version; empty on Windows
};

// Suite-mask bits the names depend on.
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;
constexpr uint16_t kSuiteEmbeddedNt = 0x0040;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;
constexpr uint16_t kSuiteHomeServer = 0x8000;

constexpr uint8_t kWorkstation = 1;

// The process-wide record, filled on first use from the running system and never
// refreshed. Filling takes no lock: the engine asks from its main thread only.
const OsVersionInfo& CurrentOsVersion();

// The system code of %OS% (0 for anything the table does not know). `server_r2` is what the
// system metric for Server 2003 R2 says; it matters for 5.2 servers only.
int OsCode(const OsVersionInfo& os, bool server_r2);

// The edition text of a GetProductInfo product-type code, with its leading blank
// (" Professional"); empty for codes without a name.
const char* EditionOfProductCode(uint32_t code);

// The system's name. Long form: "WINE <v> reporting as " when under Wine, "Windows ",
// version name, edition, " x64", service pack, and on 10.0 workstations `release_id`.
// Short form: the version name alone, without the word "Server ".
String OsDescriptionLong(const OsVersionInfo& os, StringView release_id);
String OsDescriptionShort(const OsVersionInfo& os);

}  // namespace bv
