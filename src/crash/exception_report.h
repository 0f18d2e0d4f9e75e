// The report of an unhandled exception: written to the log and offered to the user.
//
// The filter runs once per process. It hands the crash to a reporting thread made at start
// (so that a crash with an exhausted stack, such as a stack overflow, is reported from a
// stack with room), which builds the report, appends it to the run's error text and the
// install log, shows the exception dialog and ends the process. A crash while the first is
// being handled (the report builder's own included) ends the process without a report.
#pragma once
#include "core/string.h"

namespace bv {

// Installs the process's unhandled-exception filter; called once at start.
void InstallExceptionFilter();

// Raises the engine's fatal error `message` as an exception: the filter reports it with
// "Fatal error: " and the message.
[[noreturn]] void RaiseFatalErrorException(const String& message);

// Marks that an allocation failed; later reports say so.
void NoteOutOfMemory();

}  // namespace bv
