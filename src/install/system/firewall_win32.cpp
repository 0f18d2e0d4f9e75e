// Firewall exceptions through the firewall manager's COM objects (the per-profile
// interface, which every system with a firewall offers): programs go to the current
// profile's authorized applications, ports to its globally open ports.
#include <windows.h>
#include <netfw.h>

#include <vector>

#include "core/win32/wide.h"
#include "install/files/folder_prep.h"
#include "install/places/variables.h"
#include "install/records/install_log.h"
#include "install/records/uninstall_data.h"
#include "install/run/run_state.h"
#include "install/run/settings.h"
#include "install/system/firewall.h"
#include "install/system/firewall_list.h"
#include "install/system/guarded_call.h"
#include "payload/container.h"

namespace bv {
namespace {

// Class identifiers passed to CoCreateInstance for the manager, a new authorized application and a
// new open port.
constexpr GUID kFirewallManager = {0x304ce942, 0x6e39, 0x40d8, {0x94, 0x3a, 0xb9, 0x13, 0xc4, 0x0c, 0x9c, 0xd4}};
constexpr GUID kAuthorizedApplication = {
    0xec9846b3, 0x2762, 0x4a6b, {0xa2, 0x14, 0x6a, 0xcb, 0x60, 0x34, 0x62, 0xd2}};
constexpr GUID kOpenPort = {0x0ca545c6, 0x37ad, 0x4a6c, {0xbf, 0x92, 0x9f, 0x76, 0x10, 0x06, 0x7e, 0xf5}};

// Bit of product_flags2 that skips every exception in a portable run.
constexpr uint32_t kProductFlags2NoFirewallWhenPortable = 0x80000;
// Every guarded call starts its result at this code, so a crash inside the block, which leaves the
// result unset, reports as a failure.
constexpr HRESULT kFault = E_UNEXPECTED;

// Nulls the pointer after releasing, so a second call does nothing.
template <typename T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Owns one BSTR for the duration of a call; copying is deleted so it is freed exactly once.
class Bstr {
 public:
  explicit Bstr(const String& text) : value_(SysAllocString(W(text))) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return value_; }

 private:
  BSTR value_;
};

// Both collections are set only by Connect and released by the destructor; the other methods use
// them without checks, so callers test both for null after Connect.
struct FirewallSession {
  INetFwAuthorizedApplications* programs = nullptr;
  INetFwOpenPorts* ports = nullptr;

  // Each step runs only if the one before succeeded; a failure late in the chain can leave
  // `programs` set and `ports` null. The manager, policy and profile are released at once, since
  // only the two collections are kept.
  HRESULT Connect() {
    HRESULT hr = kFault;
    Guarded([&] {
      INetFwMgr* manager = nullptr;
      INetFwPolicy* policy = nullptr;
      INetFwProfile* profile = nullptr;
      hr = CoCreateInstance(kFirewallManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwMgr),
                            reinterpret_cast<void**>(&manager));
      if (SUCCEEDED(hr)) hr = manager->get_LocalPolicy(&policy);
      if (SUCCEEDED(hr)) hr = policy->get_CurrentProfile(&profile);
      if (SUCCEEDED(hr)) hr = profile->get_AuthorizedApplications(&programs);
      if (SUCCEEDED(hr)) hr = profile->get_GloballyOpenPorts(&ports);
      Release(profile);
      Release(policy);
      Release(manager);
    });
    return hr;
  }

  HRESULT AuthorizeProgram(const String& path, const String& name) {
    HRESULT hr = kFault;
    Guarded([&] {
      INetFwAuthorizedApplication* program = nullptr;
      hr = CoCreateInstance(kAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                            __uuidof(INetFwAuthorizedApplication), reinterpret_cast<void**>(&program));
      Bstr image(path), label(name);
      if (SUCCEEDED(hr)) hr = program->put_ProcessImageFileName(image);
      if (SUCCEEDED(hr)) hr = program->put_Name(label);
      if (SUCCEEDED(hr)) hr = program->put_Enabled(VARIANT_TRUE);
      // The collection holds its own reference once Add succeeds; the local one is released in
      // every case.
      if (SUCCEEDED(hr)) hr = programs->Add(program);
      Release(program);
    });
    return hr;
  }

  // A port already open with the same protocol counts as opened.
  HRESULT OpenPort(uint16_t number, NET_FW_IP_PROTOCOL protocol, const String& name) {
    HRESULT hr = kFault;
    Guarded([&] {
      INetFwOpenPort* port = nullptr;
      // A failed lookup is taken as absent and falls through to creating the port.
      if (SUCCEEDED(ports->Item(number, protocol, &port)) && port) {
        Release(port);
        hr = S_OK;
        return;
      }
      hr = CoCreateInstance(kOpenPort, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwOpenPort),
                            reinterpret_cast<void**>(&port));
      Bstr label(name);
      if (SUCCEEDED(hr)) hr = port->put_Port(number);
      if (SUCCEEDED(hr)) hr = port->put_Protocol(protocol);
      if (SUCCEEDED(hr)) hr = port->put_Name(label);
      if (SUCCEEDED(hr)) hr = port->put_Enabled(VARIANT_TRUE);
      if (SUCCEEDED(hr)) hr = ports->Add(port);
      Release(port);
    });
    return hr;
  }

  ~FirewallSession() {
    Guarded([&] {
      Release(ports);
      Release(programs);
    });
  }
};

// Drive-letter and UNC paths are absolute; a path with a single leading backslash counts as
// relative and is joined to the installation folder.
bool IsAbsolute(const String& path) {
  return (path.size() >= 2 && path[1] == u':') || (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

String ProgramPath(const String& field) {
  String path = field;
  ExpandVariables(path);
  if (!IsAbsolute(path)) path = CurrentRun().install_folder + u"\\" + path;
  wchar_t full[MAX_PATH * 2];
  // Normalizes the joined path, so "bin\..\app.exe" becomes the installation folder's app.exe;
  // when the call fails or the result would not fit, the unnormalized path is returned.
  DWORD n = GetFullPathNameW(W(path), MAX_PATH * 2, full, nullptr);
  return n > 0 && n < MAX_PATH * 2 ? S(full, n) : path;
}

// One port and protocol; true when it is open.
bool OpenLogged(FirewallSession& session, uint16_t port, NET_FW_IP_PROTOCOL protocol, const String& name) {
  HRESULT hr = session.OpenPort(port, protocol, name);
  if (SUCCEEDED(hr)) {
    LogFormat8("Added firewall exception: %s port %d\r\n", protocol == NET_FW_IP_PROTOCOL_TCP ? "TCP" : "UDP", port);
    return true;
  }
  // The result code is printed in signed decimal.
  LogFormat8("Failed to open firewall port %d, code %d\r\n", port, static_cast<int>(hr));
  return false;
}

}  // namespace

void AddFirewallExceptions() {
  const InstallSettings& s = Settings();
  if (s.firewall_list.empty()) return;
  if (CurrentRun().portable && (s.product_flags2 & kProductFlags2NoFirewallWhenPortable)) return;
  std::vector<FirewallEntry> entries;
  if (!ParseFirewallList(s.firewall_list, entries)) CorruptError(90);

  FirewallSession session;
  HRESULT connected = session.Connect();
  // A successful Connect can still lack a collection; the log then shows kFault.
  if (FAILED(connected) || !session.programs || !session.ports) {
    LogFormat8("Failed to connect to the firewall service: code %d\r\n",
               static_cast<int>(FAILED(connected) ? connected : kFault));
    return;
  }
  for (const FirewallEntry& e : entries) {
    const String name = e.name.empty() ? s.product_name : e.name;
    // last_ok holds only the last protocol tried: with both bits set, a failed TCP and an opened
    // UDP still count as success and the line is recorded.
    bool operated = false, last_ok = false;
    // A port with neither protocol bit does nothing and is not recorded.
    if (e.is_port) {
      if (e.protocols & kFirewallTcp) {
        operated = true;
        last_ok = OpenLogged(session, e.port, NET_FW_IP_PROTOCOL_TCP, name);
      }
      if (e.protocols & kFirewallUdp) {
        operated = true;
        last_ok = OpenLogged(session, e.port, NET_FW_IP_PROTOCOL_UDP, name);
      }
    } else {
      const String path = ProgramPath(e.program);
      // A missing program is logged and skipped without a record.
      if (!FileExists(path)) {
        LogStringWide(u"Failed to add firewall exception for \"" + path + u"\": file does not exist\r\n");
        continue;
      }
      operated = true;
      HRESULT hr = session.AuthorizeProgram(path, name);
      last_ok = SUCCEEDED(hr);
      if (last_ok)
        LogStringWide(u"Added firewall exception: " + path + u"\r\n");
      else
        LogStringWide(u"Failed to add firewall exception for \"" + path + u"\", code " + FromInt(static_cast<int>(hr)) +
                      u"\r\n");
    }
    // Only exceptions that do not stay are recorded, so the uninstaller removes just those.
    if (operated && last_ok && !e.stays) UninstallSections().firewall_lines.push_back(FirewallRecordLine(e));
  }
}

}  // namespace bv
