#include "core/fatal.h"

#include <cstdlib>

namespace bv {
namespace {
FatalHandler g_handler = nullptr;
bool g_reporting = false;  // the once-only mark
}  // namespace

void SetFatalHandler(FatalHandler handler) { g_handler = handler; }

void Fatal(const String& message) {
  if (g_handler == nullptr || g_reporting) TerminateNow(-1);
  g_reporting = true;
  g_handler(message);
  // A handler must not return; if one does, the process still ends as a fatal error.
  TerminateNow(1);
}

}  // namespace bv
