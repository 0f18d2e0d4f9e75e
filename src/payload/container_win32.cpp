// Finding and checking this executable's installation data.
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <vector>

#include "core/error_text.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "core/win32/wide.h"
#include "payload/checksum.h"
#include "payload/container.h"
#include "payload/payload_reader.h"

namespace bv {
namespace {

Payload* g_payload = nullptr;
HANDLE g_file = INVALID_HANDLE_VALUE;  // the installer's own file, open for the run
CorruptReportHooks g_corrupt_hooks;

String SystemErrorCode(DWORD code) { return FormatWide(code < 0x10000 ? u"%u" : u"0x%08X", code); }

// Reads exactly `size` bytes at `offset`; false on any failure or a short read.
bool ReadAt(HANDLE file, uint64_t offset, uint8_t* out, size_t size) {
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, pos, nullptr, FILE_BEGIN)) return false;
  while (size > 0) {
    DWORD piece = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file, out, piece, &got, nullptr)) return false;
    if (got != piece) {
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    out += got;
    size -= got;
  }
  return true;
}

// What the header is first read with: the header and master block of most products.
constexpr size_t kHeaderReadAhead = 64 * 1024;

// The first `size` bytes of the section as the mapped image holds them: the section's data
// from the file, zeros beyond its raw size. A failed read is corrupt 10, as a failed seek.
std::vector<uint8_t> ReadSectionStart(const Payload& p, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  size_t in_file = size < p.section.raw_size ? size : p.section.raw_size;
  if (!ReadAt(g_file, p.section.raw_offset, bytes.data(), in_file)) CorruptError(10, true);
  return bytes;
}

// The uninstaller image from the stub and the file's bytes behind the section (corrupt 42
// when they cannot be read).
void MakeImage(Payload& p, uint64_t size) {
  const SetupSectionLocation& s = p.section;
  uint64_t section_end = static_cast<uint64_t>(s.raw_offset) + s.raw_size;
  std::vector<uint8_t> behind;
  if (size > section_end) {
    behind.resize(static_cast<size_t>(size - section_end));
    if (!ReadAt(g_file, section_end, behind.data(), behind.size())) CorruptError(42);
  }
  p.uninstaller_image = MakeUninstallerImage(p.stub, behind.data(), behind.size(), s);
}

bool g_image_set_aside = false;

}  // namespace

void SetCorruptReportHooks(const CorruptReportHooks& hooks) { g_corrupt_hooks = hooks; }

void CorruptError(int number, bool append_system_error) {
  DWORD error = GetLastError();
  String localized = g_corrupt_hooks.localized_text ? g_corrupt_hooks.localized_text() : String();
  String message = CorruptMessage(number, localized);
  if (append_system_error)
    message += u"\r\nSystem error, code " + SystemErrorCode(error) + u": " + SystemErrorText(error);
  AppendErrorText(message);
  if (g_corrupt_hooks.report) g_corrupt_hooks.report(number);
  Fatal(message);
}

Payload& CurrentPayload() { return *g_payload; }

void* PayloadFile() { return g_file; }

Payload& OpenPayload() {
  if (g_payload) return *g_payload;
  g_payload = new Payload();
  Payload& p = *g_payload;
  p.path = ModulePath();
  g_file = CreateFileW(W(p.path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    Fatal(u"Error code 1: The installer could not open itself.\r\nFilename: " + p.path + u"\r\nError #" +
          FromUInt(error) + u": " + SystemErrorText(error));
  }
  std::vector<uint8_t> pe_head(kPeHeaderReadSize);
  DWORD got = 0;
  if (!ReadFile(g_file, pe_head.data(), static_cast<DWORD>(pe_head.size()), &got, nullptr)) got = 0;
  p.section = LocateSetupSection(pe_head.data(), got);
  if (p.section.outcome == SetupSectionLocation::kNoSection) Fatal(kNoInstallationDataMessage);
  if (p.section.outcome == SetupSectionLocation::kCorrupt) CorruptError(p.section.corrupt_number);

  // The header and the master block are read from the file: the bytes are those of the
  // section in the mapped image, but touching the mapping makes the system map a long
  // stretch of it around each page read (more than half a megabyte of the installation
  // data resident for the run, for a header of a few kilobytes).
  p.section_size = p.section.MappedSize();
  std::vector<uint8_t> head = ReadSectionStart(p, p.section_size < kHeaderReadAhead ? p.section_size : kHeaderReadAhead);
  HeaderParse parse = ParseSetupHeader(head.data(), head.size(), p.header);
  if (parse.outcome == HeaderParse::kCorrupt && parse.length > head.size() && head.size() < p.section_size) {
    // A long entry-size table or master block: read as much as the header declares.
    head = ReadSectionStart(p, parse.length < p.section_size ? static_cast<size_t>(parse.length) : p.section_size);
    parse = ParseSetupHeader(head.data(), head.size(), p.header);
  }
  if (parse.outcome == HeaderParse::kVersionMismatch) Fatal(VersionMismatchMessage(p.header.engine_version));
  if (parse.outcome == HeaderParse::kCorrupt) CorruptError(parse.corrupt_number);
  p.master_offset = parse.master_offset;
  p.archive_start = parse.archive_start;
  if (!DecodeMasterBlock(head.data() + p.master_offset, p.header.master_size, p.header, p.master_record))
    CorruptError(47);
  return p;
}

void CheckMasterChecksum() {
  const Payload& p = CurrentPayload();
  if (Crc32(p.master_record.data(), p.master_record.size()) != p.header.master_checksum) CorruptError(25);
}

void CheckStub(uint32_t mode) {
  Payload& p = CurrentPayload();
  const SetupSectionLocation& s = p.section;
  p.stub.assign(s.raw_offset, 0);
  if (!ReadAt(g_file, 0, p.stub.data(), p.stub.size())) CorruptError(35);
  if (mode == 1) {
    if (StubChecksum(p.stub.data(), p.stub.size(), s.e_lfanew, s.raw_offset) != p.header.stub_checksum)
      CorruptError(40);
  } else if (mode == 2) {
    int r = VerifyFileSignature(p.path);
    if (!SignatureResultPasses(r, GetLastError())) CorruptError(1000 + r, true);
  }

  LARGE_INTEGER file_size{};
  GetFileSizeEx(g_file, &file_size);
  uint64_t size = static_cast<uint64_t>(file_size.QuadPart);
  if ((p.header.product_flags2 & kFlags2StrippedUninstaller) == 0) {
    p.installer_size = size;
    return;
  }
  MakeImage(p, size);
  p.installer_size = p.uninstaller_image.size();
}

void SetAsideUninstallerImage() {
  Payload& p = CurrentPayload();
  if (p.uninstaller_image.empty()) return;
  Bytes().swap(p.uninstaller_image);
  g_image_set_aside = true;
}

void RestoreUninstallerImage() {
  if (!g_image_set_aside) return;
  g_image_set_aside = false;
  Payload& p = CurrentPayload();
  p.stub.assign(p.section.raw_offset, 0);
  if (!ReadAt(g_file, 0, p.stub.data(), p.stub.size())) CorruptError(35);
  LARGE_INTEGER file_size{};
  GetFileSizeEx(g_file, &file_size);
  MakeImage(p, static_cast<uint64_t>(file_size.QuadPart));
  Bytes().swap(p.stub);
}

int VerifyFileSignature(const String& path) {
  using VerifyFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 17;
  String dll = S(system) + u"\\wintrust.dll";
  HMODULE wintrust = LoadLibraryW(W(dll));
  if (!wintrust) return 17;
  auto verify = reinterpret_cast<VerifyFn>(reinterpret_cast<void*>(GetProcAddress(wintrust, "WinVerifyTrust")));
  if (!verify) return 17;

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = W(path);
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = verify(nullptr, &action, &data);
  DWORD last_error = GetLastError();
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  verify(nullptr, &action, &data);
  SetLastError(last_error);  // the caller judges the verification's error, not the close's

  switch (static_cast<HRESULT>(result)) {
    case S_OK: return 0;
    case TRUST_E_NOSIGNATURE: return 1;
    case TRUST_E_BAD_DIGEST: case CRYPT_E_FILE_ERROR: return 2;
    case CERT_E_REVOKED: case TRUST_E_EXPLICIT_DISTRUST: return 3;
    case CERT_E_EXPIRED: return 4;
    case CERT_E_UNTRUSTEDROOT: return 5;
    case CERT_E_CHAINING: return 6;
    case CERT_E_REVOCATION_FAILURE: case CRYPT_E_REVOCATION_OFFLINE: return 7;
    case CERT_E_WRONG_USAGE: return 8;
    case CERT_E_UNTRUSTEDTESTROOT: return 9;
    case TRUST_E_TIME_STAMP: case CERT_E_VALIDITYPERIODNESTING: return 10;
    case CERT_E_CN_NO_MATCH: case CERT_E_PURPOSE: return 11;
    case TRUST_E_SUBJECT_NOT_TRUSTED: return 12;
    case TRUST_E_SYSTEM_ERROR: return 13;
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return 14;
    case TRUST_E_PROVIDER_UNKNOWN: case TRUST_E_ACTION_UNKNOWN: return 15;
    default: return 16;
  }
}

}  // namespace bv
