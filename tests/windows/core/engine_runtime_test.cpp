// The engine's own runtime (guards of function-local statics, new operators), built into
// runtime_checks.exe as into the engine, run under threads and at its failure paths.
#include <gtest/gtest.h>

#include "window_driver.h"

namespace bv {
namespace {

struct RuntimeCase {
  const char16_t* mode;
  DWORD exit_code;  // runtime_checks.exe's code: 0 all held, 40 ended by the library fault
  const char* what;
};

const RuntimeCase kRuntimeCases[] = {
    {u"statics", 0, "one initialisation per static, seen whole by every thread, others not blocked"},
    {u"nothrow", 0, "a failed nothrow new calls the new-handler once, then gives null"},
    {u"recursive", 40, "a static that needs itself ends the run through the library fault"},
    {u"exhausted", 40, "a failed new without a new-handler ends the run through the library fault"},
};

TEST(EngineRuntime, GuardsAndNewKeepTheirRules) {
  const String program = bvtest::Quoted(bvtest::BuildDir() + u"\\..\\windows\\out\\runtime_checks.exe");
  for (const RuntimeCase& c : kRuntimeCases) {
    EXPECT_EQ(bvtest::RunAndWait(program + u" " + c.mode, 60000), c.exit_code) << c.what;
  }
}

}  // namespace
}  // namespace bv
