// The installation data in this executable's `.setup` section, as the installation run
// uses it. Every failure here ends the run (corrupt error or a fatal message, exit code 1);
// the functions return only on success.
//
// Order of use in an installation run:
//   1. OpenPayload()            finds the section, checks the header, decodes the master
//                               record (corrupt 9, 10, 20, 22, 27, 28, 29, 43, 44, 45, 47,
//                               the version mismatch, "Error code 1", no installation data)
//   2. the settings reader reads fields 1..6 of Payload::master_record, creates the
//      background window, then calls CheckMasterChecksum() (corrupt 25) and reads on
//   3. CheckStub(mode)          with the stub verification mode of ExtraSettings: reads
//                               the bytes in front of the section (35), verifies them
//                               (40, 1000 + r) and, with ProductFlags2 bit 0x20, builds the
//                               uninstaller image (42); sets installer_size
//   4. OpenArchive(placement, compressed) when the file phase begins (46, 55, "Error
//      code 2"), then NextArchiveRecord() once per entry (60..63, 70, 71, 72, 100, 110)
#pragma once
#include <cstdint>
#include <vector>

#include "core/string.h"
#include "payload/archive_record.h"
#include "payload/file_content.h"
#include "payload/pe_image.h"
#include "payload/setup_header.h"

namespace bv {

struct Payload {
  String path;                           // the installer's own file
  SetupSectionLocation section;          // where the section lies in the file and in memory
  SetupHeader header;                    // ProductFlags2, checksums, entry sizes, key
  size_t section_size = 0;               // the section's size in the mapped image
  size_t master_offset = 0;              // section offset of the stored master block
  size_t archive_start = 0;              // section offset where the archive begins
  Bytes master_record;                   // decoded; the settings reader may release it
  // Set by CheckStub:
  Bytes stub;                            // the file's bytes in front of the section, until OpenArchive
  Bytes uninstaller_image;               // with ProductFlags2 bit 0x20: the engine alone
                                         // (set aside while the archive is open)
  uint64_t installer_size = 0;           // file size, or the image's size with bit 0x20
};

// Opens the payload once; later calls return the same object.
Payload& OpenPayload();
// The payload opened by OpenPayload (which must have run).
Payload& CurrentPayload();

// The installer's own file (a HANDLE), open for reading from OpenPayload to the end.
void* PayloadFile();

// Corrupt 25 unless the CRC-32 of the decoded master record equals the header's checksum.
void CheckMasterChecksum();

// Reads the stub, applies the stub verification `mode` (0: none, 1: stub checksum,
// 2: digital signature; other values: none) and prepares the uninstaller image.
void CheckStub(uint32_t mode);

// Opens the archive: `placement` is the master record's ArchivePlacement (0: inside the
// section, up to the archive end; other: read from the file, from the archive's start to
// the file's end), `compressed` is ProductFlags bit 0x20.
void OpenArchive(uint8_t placement, bool compressed);
// Pops and checks record `index` (0-based, in order) into `record`. `on_block` (may be
// null) is called before each block that has to be loaded for it.
// A record comes without its data (`record.data` empty): its data is StreamedRecordData().
// A small record's data lies in memory, checked; a large one's is taken while it is
// written, and until the next call, or FinishArchiveRecord, nothing of the archive has been
// found wrong behind its fields.
void NextArchiveRecord(size_t index, ArchiveRecord& record, void (*on_block)() = nullptr);
// The data of the record NextArchiveRecord gave last, when it is not in the record; valid
// until FinishArchiveRecord or the next record.
FileContent* StreamedRecordData();
// Takes the rest of the last record (what the writer left of its data) and checks it: a
// failure ends the run with the archive's corrupt error (60..63, 100) or "Error code 2",
// as NextArchiveRecord's do. Does nothing when the record came whole.
void FinishArchiveRecord();
// Releases the archive buffer and the record queue once the file phase is over.
void CloseArchive();
// The uninstaller image is not needed while the files are written, when the run's memory
// is at its peak: OpenArchive sets it aside (Payload::uninstaller_image is empty until
// CloseArchive), and CloseArchive makes it again from the file (corrupt 35 or 42 when the
// file can no longer be read).
void SetAsideUninstallerImage();
void RestoreUninstallerImage();

// What the corrupt-installation error needs from the run that reads the payload: the
// run installs it before it opens the payload. Either may be null: the built-in text is
// shown and nothing is reported.
struct CorruptReportHooks {
  String (*localized_text)() = nullptr;  // localised string 13; empty for the built-in text
  void (*report)(int number) = nullptr;  // reports the corruption to the product's address
};
void SetCorruptReportHooks(const CorruptReportHooks& hooks);

// The corrupt-installation error: localised string 13 (or the built-in text) with `number`
// in place of %d, then, when asked, "\r\nSystem error, code %s: %s" with the thread's last
// system error. Added to the run's error text, reported through the hooks, and the run
// ends as a fatal error.
[[noreturn]] void CorruptError(int number, bool append_system_error = false);

// The corrupt message without side effects (`localized` is localised string 13).
String CorruptMessage(int number, const String& localized);

// The message shown when the executable carries no installation data.
extern const char16_t kNoInstallationDataMessage[];

// The version-mismatch message for a header that carries `found`.
String VersionMismatchMessage(const std::string& found);

// Signature verification of a file (stub verification mode 2). Result codes:
//   0 trusted signature         1 no signature              2 bad digest or file damaged
//   3 revoked or distrusted     4 certificate expired       5 untrusted root
//   6 chain incomplete          7 revocation not checkable  8 wrong certificate usage
//   9 untrusted test root      10 time stamp or nesting     11 name or purpose mismatch
//  12 refused by policy        13 the provider failed       14 unknown file form
//  15 unknown trust provider   16 any other failure         17 verifier not available
// The thread's last system error is left as the verifier set it.
int VerifyFileSignature(const String& path);
// True when result `code` of VerifyFileSignature lets the run go on, given the thread's
// last system error after the verification.
bool SignatureResultPasses(int code, uint32_t last_error);

}  // namespace bv
