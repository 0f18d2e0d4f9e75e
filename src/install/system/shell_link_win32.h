// Shell links (".lnk" files) written through the shell's own link object, and read back
// the same way.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "core/string.h"

namespace bv {

struct ShellLinkFields {
  String target;       // program or document
  String arguments;
  String working_folder;
  String icon_file;    // empty: the target's own icon
  int icon_index = 0;
  String description;  // the comment shown as the link's tip
  int show_command = SW_SHOWNORMAL;
};

enum class LinkResult { kWritten, kFailed, kCrashed };

struct LinkOutcome {
  LinkResult result = LinkResult::kFailed;
  DWORD error = 0;          // kFailed: the system error (an HRESULT's code part), may be 0
  DWORD fault_code = 0;     // kCrashed: the exception code
  void* fault_address = nullptr;
};

// Writes the link file `path` (".lnk" is not added here) through a new shell link object.
// The link's folder must exist. A fault inside the shell's code is caught (kCrashed).
LinkOutcome WriteShellLink(const String& path, const ShellLinkFields& fields);
// The same through a link object the caller created; the object is released here unless
// it faulted (an object that faulted is left alone).
LinkOutcome WriteShellLinkWith(IShellLinkW* link, const String& path, const ShellLinkFields& fields);

// Reads a link file back through the shell link object. False when it cannot be loaded.
bool ReadShellLink(const String& path, ShellLinkFields& fields);

}  // namespace bv
