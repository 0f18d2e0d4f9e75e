// Firewall exceptions taken out again through the same per-profile interface that added
// them: ports from the globally open ports (by number and protocol), programs from the
// authorized applications (by image path).
#include <windows.h>
#include <netfw.h>

#include "core/win32/wide.h"
#include "install/places/variables.h"
#include "install/records/record_context.h"
#include "install/system/guarded_call.h"
#include "uninstall/firewall_removal.h"
#include "uninstall/removal_rules.h"

namespace bv {
namespace {

constexpr GUID kFirewallManager = {0x304ce942, 0x6e39, 0x40d8, {0x94, 0x3a, 0xb9, 0x13, 0xc4, 0x0c, 0x9c, 0xd4}};

// Releases and nulls, so that each interface can be released unconditionally whichever step
// failed.
template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Expands variables, joins a relative path to the installation folder and normalizes the result.
// If GetFullPathNameW fails or the result does not fit, the joined path is used unchanged.
String AbsoluteProgram(String path) {
  ExpandVariables(path);
  if (!IsAbsolutePath(path)) path = JoinPath(Records().install_folder, path);
  wchar_t full[MAX_PATH * 2];
  DWORD n = GetFullPathNameW(W(path), MAX_PATH * 2, full, nullptr);
  return n > 0 && n < MAX_PATH * 2 ? S(full, n) : path;
}

}  // namespace

FirewallRemovalOutcome RemoveFirewallExceptions(const std::vector<std::string>& lines) {
  std::vector<FirewallRemoval> removals;
  FirewallRemovalOutcome outcome;
  for (const std::string& line : lines) {
    FirewallRemoval r;
    if (!ReadFirewallRecordLine(line, r)) continue;
    removals.push_back(r);
    // A port counts once for each protocol it names; a program always counts once. One port with
    // both protocols plus one program makes 3.
    outcome.attempted += r.is_port ? (r.tcp ? 1 : 0) + (r.udp ? 1 : 0) : 1;
  }
  // When no line yields a removal, the firewall is never contacted.
  if (outcome.attempted == 0) return outcome;
  int refused = 0;
  bool reached = false;
  // The five interfaces are fetched in order, each only if every step before it succeeded; the
  // first failure skips the rest.
  bool returned = Guarded([&] {
    INetFwMgr* manager = nullptr;
    INetFwPolicy* policy = nullptr;
    INetFwProfile* profile = nullptr;
    INetFwAuthorizedApplications* programs = nullptr;
    INetFwOpenPorts* ports = nullptr;
    HRESULT hr = CoCreateInstance(kFirewallManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwMgr),
                                  reinterpret_cast<void**>(&manager));
    if (SUCCEEDED(hr)) hr = manager->get_LocalPolicy(&policy);
    if (SUCCEEDED(hr)) hr = policy->get_CurrentProfile(&profile);
    if (SUCCEEDED(hr)) hr = profile->get_AuthorizedApplications(&programs);
    if (SUCCEEDED(hr)) hr = profile->get_GloballyOpenPorts(&ports);
    // `reached` is set only when both collections were obtained; until then no removal is tried.
    if (SUCCEEDED(hr) && programs && ports) {
      reached = true;
      for (const FirewallRemoval& r : removals) {
        if (r.is_port) {
          if (r.tcp && FAILED(ports->Remove(r.port, NET_FW_IP_PROTOCOL_TCP))) ++refused;
          if (r.udp && FAILED(ports->Remove(r.port, NET_FW_IP_PROTOCOL_UDP))) ++refused;
        } else {
          BSTR image = SysAllocString(W(AbsoluteProgram(r.program)));
          if (FAILED(programs->Remove(image))) ++refused;
          SysFreeString(image);
        }
      }
    }
    Release(ports);
    Release(programs);
    Release(profile);
    Release(policy);
    Release(manager);
  });
  // If the guarded call did not return normally or the firewall was not reached, every attempted
  // removal counts as refused.
  outcome.refused = returned && reached ? refused : outcome.attempted;
  return outcome;
}

}  // namespace bv
