// Starting child programs: the command interpreter for batches, regsvr32, regedit,
// msiexec and the programs a product launches all go through RunProcess.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace bv {

// RunProcess flags (bits).
enum ProcessFlag : uint32_t {
  kProcessWait = 0x1,             // wait for the end and return the exit code
  kProcessNewConsole = 0x2,       // a console of its own
  kProcessIdlePriority = 0x4,
  kProcessHighPriority = 0x8,     // wins over idle
  kProcessHidden = 0x10,          // window hidden
  kProcessMaximized = 0x20,       // wins over minimised and hidden
  kProcessMinimized = 0x40,       // wins over hidden
  kProcessShowFailure = 0x80,     // a system message box when the start fails
  kProcessPumpMessages = 0x100,   // keep this thread's windows responsive while waiting
  kProcessInheritHandles = 0x200,
  kProcessProgramFolder = 0x800,  // no working folder given: the program's own folder
};

// RunProcess results that are not exit codes.
constexpr uint32_t kProcessNotStarted = 0x80000000;  // GetLastError tells why
constexpr uint32_t kProcessNotWaited = 0x80000001;   // or its exit code was unreadable

// Starts `command_line` with `flags` in `working_folder` (empty: none). Returns the
// child's exit code when waited for, else one of the markers above.
uint32_t RunProcess(StringView command_line, uint32_t flags, StringView working_folder);

// The command interpreter: %comspec% when set, else cmd.exe in the 32-bit system folder
// (command.com in the Windows folder on the old 4.x family).
String FindCommandInterpreter();

// The program named first on a command line: the quoted text, or everything up to the
// first blank.
String FirstProgramOf(StringView command_line);

}  // namespace bv
