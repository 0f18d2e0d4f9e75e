// Stand-in until the exception report exists: an unhandled exception ends the process.
#include <windows.h>

#include "crash/exception_report.h"

namespace bv {
namespace {

LONG WINAPI EndOnUnhandledException(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

void InstallExceptionFilter() { SetUnhandledExceptionFilter(&EndOnUnhandledException); }

}  // namespace bv
