// Finding this executable's installation data.
#include <windows.h>

#include <vector>

#include "core/fatal.h"
#include "core/win32/wide.h"
#include "install/engine.h"
#include "payload/container.h"
#include "payload/pe_image.h"

namespace bv {

void OpenPayload() {
  String path = ModulePath();
  HANDLE file = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    Fatal(u"Error code 1: The installer could not open itself.\r\nFilename: " + path + u"\r\nError #" +
          FromUInt(error) + u": " + SystemErrorText(error));
  }
  std::vector<uint8_t> head(kPeHeaderReadSize);
  DWORD got = 0;
  if (!ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr)) got = 0;
  CloseHandle(file);
  SetupSectionLocation loc = LocateSetupSection(head.data(), got);
  if (loc.outcome == SetupSectionLocation::kNoSection) Fatal(kNoInstallationDataMessage);
  // The header checks, the master record and the archive follow.
}

}  // namespace bv
