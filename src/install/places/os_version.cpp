/*
 * Turns an OsVersionInfo into the forms the installer reports: a numeric system code, a version
 * name, an edition, and the long and short descriptions built from them. Platform id 2 selects the
 * major.minor switches. Any other platform gets code 0 and a 9x name picked by version and the
 * first service-pack character. Editions come from the suite mask before 6.0 and from the
 * product-code table from 6.0 on. OsCode and VersionName share the 10.0 build limits, so code and
 * name agree.
 */
#include "install/places/os_version.h"

#include "core/text_format.h"

namespace bv {

int OsCode(const OsVersionInfo& os, bool server_r2) {
  if (os.platform_id != 2) return 0;
  const bool workstation = os.product_type == kWorkstation;
  // The version is folded into one number, major times 100 plus minor, so 6.1 becomes 601 and 10.0
  // becomes 1000.
  const uint32_t v = os.major * 100 + os.minor;
  switch (v) {
    case 501:
      return 20;
    case 502:
      // The home-server suite bit is tested first, so it wins over the workstation and server
      // checks.
      if (os.suite_mask & kSuiteHomeServer) return 28;
      // A 5.2 workstation gets 24 when 64-bit, else 20, the same code as 5.1.
      if (workstation) return os.is_64bit ? 24 : 20;
      return server_r2 ? 26 : 22;
    case 600:
      return workstation ? 30 : 32;
    case 601:
      return workstation ? 36 : 34;
    case 602:
      return workstation ? 40 : 42;
    case 603:
      return workstation ? 44 : 46;
    case 604:
      return 48;
    case 1000:
      // Example: a 10.0 workstation of build 22000 is at or above 21996 and gets 56. A server of
      // build 17763 passes 17733 but not 20298 and gets 52.
      if (workstation) return os.build < 21996 ? 48 : 56;
      if (os.build < 17733) return 50;
      if (os.build < 20298) return 52;
      return 60;
    // Versions not listed, 5.0 among them, give 0.
    default:
      return 0;
  }
}

namespace {

// One row of the product-code table: the code and the edition text, with its leading space.
struct Edition {
  uint32_t code;
  const char* text;
};

// GetProductInfo codes. The names follow the editions as the system presents them; codes
// that only ever occur on systems we name by version alone map to their nearest edition.
const Edition kEditions[] = {
    {0x01, " Ultimate"},
    {0x02, " Home Basic"},
    {0x03, " Home Premium"},
    {0x04, " Enterprise"},
    {0x05, " Home Basic N"},
    {0x06, " Business"},
    {0x07, " Server Standard"},
    {0x08, " Server Datacenter"},
    {0x09, " Small Business Server"},
    {0x0A, " Server Enterprise"},
    {0x0B, " Starter"},
    {0x0C, " Server Datacenter (core)"},
    {0x0D, " Server Standard (core)"},
    {0x0E, " Server Enterprise (core)"},
    {0x0F, " Server Enterprise for Itanium-based Systems"},
    {0x10, " Business N"},
    {0x11, " Web Server"},
    {0x12, " Cluster Server"},
    {0x13, " Storage Server Essentials"},
    {0x14, " Storage Server Express"},
    {0x15, " Storage Server Standard"},
    {0x16, " Storage Server Workgroup"},
    {0x17, " Storage Server Enterprise"},
    {0x18, " Server for Small Business"},
    {0x19, " Small Business Server Premium"},
    {0x1A, " Home Premium N"},
    {0x1B, " Enterprise N"},
    {0x1C, " Ultimate N"},
    {0x1D, " Web Server (core)"},
    {0x1E, " Essential Business Server Management"},
    {0x1F, " Essential Business Server Security"},
    {0x20, " Essential Business Server Messaging"},
    {0x21, " Server Foundation"},
    {0x22, " Home Server"},
    {0x23, " Server for Small Business (without Hyper-V)"},
    {0x24, " Server Standard (without Hyper-V)"},
    {0x25, " Server Datacenter (without Hyper-V)"},
    {0x26, " Server Enterprise (without Hyper-V)"},
    {0x27, " Server Datacenter (core, without Hyper-V)"},
    {0x28, " Server Standard (core, without Hyper-V)"},
    {0x29, " Server Enterprise (core, without Hyper-V)"},
    {0x2A, " Hyper-V Server"},
    {0x2B, " Storage Server Express (core)"},
    {0x2C, " Storage Server Standard (core)"},
    {0x2D, " Storage Server Workgroup (core)"},
    {0x2E, " Storage Server Enterprise (core)"},
    {0x2F, " Starter N"},
    {0x30, " Professional"},
    {0x31, " Professional N"},
    {0x32, " Small Business Server Essentials"},
    {0x33, " Server for SB Solutions"},
    {0x34, " Server Solutions Premium"},
    {0x35, " Server Solutions Premium (core)"},
    {0x36, " Server for SB Solutions EM"},
    {0x37, " Server for SB Solutions EM"},
    {0x38, " MultiPoint Server"},
    {0x3B, " Essential Server Solution Management"},
    {0x3C, " Essential Server Solution Additional"},
    {0x3D, " Essential Server Solution Management SVC"},
    {0x3E, " Essential Server Solution Additional SVC"},
    {0x3F, " Small Business Server Premium (core)"},
    {0x40, " Cluster Server (without Hyper-V)"},
    {0x41, " Embedded"},
    {0x42, " Starter E"},
    {0x43, " Home Basic E"},
    {0x44, " Home Premium E"},
    {0x45, " Professional E"},
    {0x46, " Enterprise E"},
    {0x47, " Ultimate E"},
    {0x48, " Enterprise Evaluation"},
    {0x4C, " MultiPoint Server Standard"},
    {0x4D, " MultiPoint Server Premium"},
    {0x4F, " Server Standard Evaluation"},
    {0x50, " Server Datacenter Evaluation"},
    {0x54, " Enterprise N Evaluation"},
    {0x5F, " Storage Server Workgroup Evaluation"},
    {0x60, " Storage Server Standard Evaluation"},
    {0x62, " Home N"},
    {0x63, " Home China"},
    {0x64, " Home Single Language"},
    {0x65, " Home"},
    {0x67, " Professional with Media Center"},
    {0x68, " Mobile"},
    {0x79, " Education"},
    {0x7A, " Education N"},
    {0x7B, " IoT Core"},
    {0x7D, " Enterprise LTSC"},
    {0x7E, " Enterprise N LTSC"},
    {0x81, " Enterprise LTSC Evaluation"},
    {0x82, " Enterprise N LTSC Evaluation"},
    {0x8A, " Professional Single Language"},
    {0x8B, " Professional China"},
    {0x91, " Server Datacenter (semi-annual channel)"},
    {0x92, " Server Standard (semi-annual channel)"},
    {0xA1, " Pro for Workstations"},
    {0xA2, " Pro for Workstations N"},
    {0xA4, " Pro Education"},
    {0xA5, " Pro Education N"},
    {0xAF, " Enterprise multi-session"},
    {0xBC, " IoT Enterprise"},
    {0xBF, " IoT Enterprise LTSC"},
};

// The version name as the long form writes it.
std::string VersionName(const OsVersionInfo& os) {
  if (os.platform_id != 2) {
    // Only the low byte of the first service-pack character is looked at. A missing service pack
    // counts as a space, which matches none of the letters below.
    const char csd = os.service_pack.empty() ? ' ' : static_cast<char>(os.service_pack[0] & 0xFF);
    if (os.major == 4 && os.minor == 0) return (csd == 'B' || csd == 'C') ? "95 OSR2" : "95";
    if (os.major == 4 && os.minor == 10) return csd == 'A' ? "98 SE" : "98";
    if (os.major == 4 && os.minor == 90) return "ME";
    // An unlisted 9x version is named by its numbers, e.g. "9x 4.5".
    return Format8("9x %u.%u", os.major, os.minor);
  }
  const bool workstation = os.product_type == kWorkstation;
  switch (os.major * 100 + os.minor) {
    case 500:
      return "2000";
    case 501:
      return "XP";
    case 502:
      // Suite bits are checked before the product type, so a home or storage server is named by
      // its suite.
      if (os.suite_mask & kSuiteHomeServer) return "Home Server";
      if (os.suite_mask & kSuiteStorageServer) return "Storage Server 2003";
      return workstation ? "XP" : "Server 2003";
    case 600:
      return workstation ? "Vista" : "Server 2008";
    case 601:
      if (workstation) return "7";
      return (os.suite_mask & kSuiteHomeServer) ? "Home Server 2011" : "Server 2008 R2";
    case 602:
      return workstation ? "8" : "Server 2012";
    case 603:
      return workstation ? "8.1" : "Server 2012 R2";
    case 604:
      return "10 alpha";
    case 1000:
      if (workstation) return os.build < 21996 ? "10" : "11";
      // The same build limits as the system codes, so that name and code agree.
      if (os.build < 17733) return "Server 2016";
      if (os.build < 20298) return "Server 2019";
      return "Server 2022";
    default:
      break;
  }
  // Unlisted NT versions fall through to their numbers, e.g. 6.5 gives "NT 6.5".
  return Format8("NT %u.%u", os.major, os.minor);
}

// Before 6.0 the edition comes from the suite mask and the product type.
const char* EditionBeforeVista(const OsVersionInfo& os) {
  // The checks run in a fixed order so the more specific suite wins. On 5.0 and 5.2 datacenter
  // comes before enterprise; on 5.1 embedded comes before media center, starter and tablet.
  const bool workstation = os.product_type == kWorkstation;
  const uint16_t suite = os.suite_mask;
  if (os.major == 5 && os.minor == 0) {
    if (workstation) return " Professional";
    if (suite & kSuiteDatacenter) return " Datacenter Server";
    if (suite & kSuiteEnterprise) return " Advanced Server";
    return " Server";
  }
  if (os.major == 5 && os.minor == 1) {
    if (suite & kSuiteEmbeddedNt) return " Embedded";
    if (os.media_center) return " Media Center";
    if (os.starter) return " Starter";
    if (os.tablet_pc) return " Tablet PC";
    return (suite & kSuitePersonal) ? " Home" : " Professional";
  }
  if (os.major == 5 && os.minor == 2) {
    // VersionName already names these two "Home Server" and "Storage Server 2003", so no edition
    // is added.
    if (suite & (kSuiteHomeServer | kSuiteStorageServer)) return "";
    if (workstation) return " Professional";
    if (suite & kSuiteComputeServer) return " Compute Cluster";
    if (suite & kSuiteDatacenter) return " Datacenter";
    if (suite & kSuiteEnterprise) return " Enterprise";
    if (suite & kSuiteBlade) return " Web";
    return "";
  }
  // Versions other than 5.0, 5.1 and 5.2, such as 4.0, get no edition.
  return "";
}

}  // namespace

const char* EditionOfProductCode(uint32_t code) {
  // A linear search where the first match wins; a code missing from the table gives an empty text,
  // so the long description then has no edition.
  for (const Edition& e : kEditions)
    if (e.code == code) return e.text;
  return "";
}

String OsDescriptionLong(const OsVersionInfo& os, StringView release_id) {
  std::string text;
  // The text is built as 8-bit and converted once; the service pack and release id, already
  // UTF-16, are appended afterwards.
  if (!os.wine_version.empty()) text += "WINE " + os.wine_version + " reporting as ";
  text += "Windows ";
  text += VersionName(os);
  // Each edition text carries its own leading space, so none is added here.
  if (os.platform_id == 2) text += os.major >= 6 ? EditionOfProductCode(os.product_info) : EditionBeforeVista(os);
  if (os.is_64bit) text += " x64";
  String out = FromUtf8(text);
  if (!os.service_pack.empty()) out += u" " + os.service_pack;
  // Only a 10.0 workstation gets the release id, and that includes builds VersionName calls "11".
  // Example: a 10.0 workstation, product code absent from the table, 64-bit, no service pack,
  // release id "22H2" gives "Windows 10 x64 22H2".
  if (os.platform_id == 2 && os.major == 10 && os.minor == 0 && os.product_type == kWorkstation && !release_id.empty())
    out += u" " + String(release_id);
  return out;
}

String OsDescriptionShort(const OsVersionInfo& os) {
  std::string name = VersionName(os);
  // Only the first "Server " is dropped: "Server 2008 R2" becomes "2008 R2" and "Home Server 2011"
  // becomes "Home 2011". "Home Server" has no space after Server and stays as it is.
  size_t at = name.find("Server ");
  if (at != std::string::npos) name.erase(at, 7);
  return FromUtf8(name);
}

}  // namespace bv
