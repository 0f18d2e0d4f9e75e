// Restore points through the System Restore client library, loaded when first needed: it is
// missing from systems without System Restore.
#include <windows.h>
#include <objbase.h>
#include <srrestoreptapi.h>

#include <cstring>

#include "core/win32/system_library.h"
#include "core/win32/wide.h"
#include "install/run/settings.h"
#include "install/system/guarded_call.h"
#include "install/system/restore_point.h"

namespace bv {
namespace {

using SetRestorePointFn = BOOL(WINAPI*)(RESTOREPOINTINFOW*, STATEMGRSTATUS*);

constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kEndSystemChange = 101;
constexpr DWORD kApplicationInstall = 0;
constexpr DWORD kCancelledOperation = 13;
constexpr DWORD kServiceDisabled = 1058;  // ERROR_SERVICE_DISABLED

struct OpenPoint {
  bool open = false;
  INT64 sequence = 0;
  SetRestorePointFn set = nullptr;
};

OpenPoint& Current() {
  static OpenPoint point;
  return point;
}

// One call of the client; false when it failed or faulted (`faulted` tells which).
bool CallClient(SetRestorePointFn set, DWORD event, DWORD type, INT64 sequence, const String& description,
                STATEMGRSTATUS& status, bool& faulted) {
  RESTOREPOINTINFOW info;
  std::memset(&info, 0, sizeof info);
  info.dwEventType = event;
  info.dwRestorePtType = type;
  info.llSequenceNumber = sequence;
  std::memcpy(info.szDescription, description.c_str(),
              (description.size() < 255 ? description.size() : 255) * sizeof(char16_t));
  std::memset(&status, 0, sizeof status);
  BOOL ok = FALSE;
  faulted = !Guarded([&] { ok = set(&info, &status); });
  return !faulted && ok;
}

bool EndPoint(DWORD type) {
  OpenPoint& point = Current();
  if (!point.open) return false;
  point.open = false;
  STATEMGRSTATUS status;
  bool faulted = false;
  return CallClient(point.set, kEndSystemChange, type, point.sequence, String(), status, faulted);
}

}  // namespace

bool BeginRestorePoint(String& reason) {
  HMODULE client = LoadSystemLibrary(L"srclient.dll");
  if (!client) {
    reason = u"System Restore is not present.";
    return false;
  }
  auto set = reinterpret_cast<SetRestorePointFn>(reinterpret_cast<void*>(GetProcAddress(client, "SRSetRestorePointW")));
  if (!set) {
    reason = u"SRSetRestorePointW is not present.";
    return false;
  }
  // The client calls back into this process through COM: its security must be set first.
  // Set already (by an earlier COM call of this process) is as good.
  HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                          RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
  if (FAILED(security) && security != RPC_E_TOO_LATE) {
    reason = u"Failed to initialize COM security: " + SystemErrorText(static_cast<DWORD>(security));
    return false;
  }
  const InstallSettings& s = Settings();
  STATEMGRSTATUS status;
  bool faulted = false;
  if (!CallClient(set, kBeginSystemChange, kApplicationInstall, 0,
                  RestorePointDescription(s.product_name, s.display_version), status, faulted)) {
    if (faulted)
      reason = u"Crashed";
    else if (status.nStatus == kServiceDisabled)
      reason = u"System Restore is turned off.";
    else
      reason = u"Failed, code " + FromUInt(status.nStatus) + u": " + SystemErrorText(status.nStatus);
    return false;
  }
  OpenPoint& point = Current();
  point.open = true;
  point.sequence = status.llSequenceNumber;
  point.set = set;
  return true;
}

bool CommitRestorePoint() { return EndPoint(kApplicationInstall); }

void CancelRestorePoint() { EndPoint(kCancelledOperation); }

}  // namespace bv
