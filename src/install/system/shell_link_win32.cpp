/*
 * Writes and reads shortcut files through the shell's link object. WriteShellLink creates that
 * object inside a fault guard, then hands it to WriteShellLinkWith. WriteShellLinkWith runs every
 * setter and the save through SaveLink, which is guarded too. SaveCall and CreateCall carry the
 * inputs in and the HRESULT out, because the guard passes only one untyped context pointer. A
 * caught fault becomes kCrashed, a failed HRESULT becomes kFailed with a system error code, and
 * ReadShellLink calls the same object without a guard.
 */
#include "install/system/shell_link_win32.h"

#include <objbase.h>
#include <shlguid.h>

#include "core/win32/wide.h"
#include "install/system/guarded_call_win32.h"

namespace bv {
namespace {

// Context for SaveLink. `result` starts as E_FAIL and holds the last HRESULT that SaveLink
// reached.
struct SaveCall {
  IShellLinkW* link;
  const String* path;
  const ShellLinkFields* fields;
  HRESULT result;
};

// Everything that runs the shell's code, inside the guard.
void SaveLink(void* context) {
  // Each setter runs only while every earlier one succeeded, so `hr` holds the first failure. The
  // save is tried only after all of them.
  SaveCall& c = *static_cast<SaveCall*>(context);
  IShellLinkW* link = c.link;
  const ShellLinkFields& f = *c.fields;
  HRESULT hr = link->SetPath(W(f.target));
  if (SUCCEEDED(hr)) hr = link->SetArguments(W(f.arguments));
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(W(f.working_folder));
  // An empty icon file skips SetIconLocation, so the link keeps the target's own icon.
  if (SUCCEEDED(hr) && !f.icon_file.empty()) hr = link->SetIconLocation(W(f.icon_file), f.icon_index);
  if (SUCCEEDED(hr)) hr = link->SetDescription(W(f.description));
  if (SUCCEEDED(hr)) hr = link->SetShowCmd(f.show_command);
  if (SUCCEEDED(hr)) {
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      // Passing TRUE makes the saved file the object's current file.
      hr = file->Save(W(*c.path), TRUE);
      file->Release();
    }
  }
  // The link is released here on success and on failure alike, so after a normal return the caller
  // must not release it again.
  link->Release();
  c.result = hr;
}

// A Win32-facility HRESULT gives back its plain code: 0x80070005 becomes 5. Any other HRESULT,
// such as E_FAIL, is returned whole as a DWORD.
DWORD ErrorOf(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
  return static_cast<DWORD>(hr);
}

}  // namespace

// A false GuardedCall means SaveLink faulted. In that case only the fault's code and address are
// reported and the link object is not released.
LinkOutcome WriteShellLinkWith(IShellLinkW* link, const String& path, const ShellLinkFields& fields) {
  LinkOutcome out;
  SaveCall call{link, &path, &fields, E_FAIL};
  GuardedFault fault;
  if (!GuardedCall(&SaveLink, &call, &fault)) {
    out.result = LinkResult::kCrashed;
    out.fault_code = fault.code;
    out.fault_address = fault.address;
    return out;
  }
  if (FAILED(call.result)) {
    out.error = ErrorOf(call.result);
    return out;
  }
  out.result = LinkResult::kWritten;
  return out;
}

struct CreateCall {
  IShellLinkW* link;
  HRESULT result;
};

void CreateLinkObject(void* context) {
  CreateCall& c = *static_cast<CreateCall*>(context);
  // Runs inside the guard so that a fault while the shell's code loads is caught rather than
  // ending the process.
  c.result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&c.link));
}

LinkOutcome WriteShellLink(const String& path, const ShellLinkFields& fields) {
  CreateCall create{nullptr, E_FAIL};
  GuardedFault fault;
  if (!GuardedCall(&CreateLinkObject, &create, &fault)) {
    LinkOutcome out;
    out.result = LinkResult::kCrashed;
    out.fault_code = fault.code;
    out.fault_address = fault.address;
    return out;
  }
  // A success that still leaves `link` null is reported as kFailed; ErrorOf(S_OK) then gives an
  // error of 0.
  if (FAILED(create.result) || !create.link) {
    LinkOutcome out;
    out.error = ErrorOf(create.result);
    return out;
  }
  return WriteShellLinkWith(create.link, path, fields);
}

// Unlike the writers, this runs without a fault guard. `fields` is reset only after the file
// loads, so on a false return the caller's values stay as they were.
bool ReadShellLink(const String& path, ShellLinkFields& fields) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(W(path), STGM_READ));
  // `file` stays null when QueryInterface failed, so it is released only when it was obtained.
  if (file) file->Release();
  if (ok) {
    // One 1024-character buffer is reused for every getter; a getter that fails leaves that field
    // at its default.
    wchar_t text[1024];
    fields = ShellLinkFields();
    // SLGP_RAWPATH returns the path as stored, without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) fields.target = S(text);
    if (SUCCEEDED(link->GetArguments(text, 1024))) fields.arguments = S(text);
    if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) fields.working_folder = S(text);
    int index = 0;
    if (SUCCEEDED(link->GetIconLocation(text, 1024, &index))) {
      fields.icon_file = S(text);
      fields.icon_index = index;
    }
    if (SUCCEEDED(link->GetDescription(text, 1024))) fields.description = S(text);
    int show = 0;
    if (SUCCEEDED(link->GetShowCmd(&show))) fields.show_command = show;
  }
  link->Release();
  return ok;
}

}  // namespace bv
