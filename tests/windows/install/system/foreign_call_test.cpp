// The crash guard around foreign code: a fault inside the call is caught with its code and
// the caller goes on; exceptions the called code handles itself stay with it; termination
// handlers of the frames in between run; the exception chain is whole afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include "install/system/foreign_call.h"

namespace bv {
namespace {

void WriteThroughNull(void*) { *static_cast<volatile int*>(nullptr) = 1; }

void DivideByZero(void* p) {
  // Both operands read at run time: the compiler may not turn the division into a test.
  volatile int zero = *static_cast<int*>(p), seven = 7;
  volatile int result = seven / zero;
  (void)result;
}

void RaiseOwnException(void*) { RaiseException(0xE0B00001, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

TEST(ForeignCall, FaultsInsideTheCallAreCaughtWithTheirCode) {
  const struct {
    void (*call)(void*);
    DWORD code;
  } rows[] = {
      {&WriteThroughNull, EXCEPTION_ACCESS_VIOLATION},
      {&DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {&RaiseOwnException, 0xE0B00001},
  };
  int zero = 0;
  for (const auto& row : rows) {
    uint32_t code = 0;
    EXPECT_FALSE(CallGuarded(row.call, &zero, &code));
    EXPECT_EQ(code, row.code) << std::hex << code;
  }
}

TEST(ForeignCall, NormalCallsReturnTheirResults) {
  int value = 0;
  EXPECT_TRUE(Guarded([&] { value = 42; }));
  EXPECT_EQ(value, 42);
}

TEST(ForeignCall, ExceptionsTheCalledCodeHandlesStayWithIt) {
  // The system handles the fault of a bad pointer inside IsBadReadPtr itself.
  BOOL bad = FALSE;
  EXPECT_TRUE(Guarded([&] { bad = IsBadReadPtr(reinterpret_cast<void*>(16), 4); }));
  EXPECT_TRUE(bad);
}

TEST(ForeignCall, GuardsNestAndTheChainIsWholeAfterwards) {
  int inner_caught = 0;
  uint32_t outer_code = 0;
  bool outer = Guarded(
      [&] {
        uint32_t code = 0;
        if (!CallGuarded(&WriteThroughNull, nullptr, &code) && code == EXCEPTION_ACCESS_VIOLATION) ++inner_caught;
        WriteThroughNull(nullptr);
      },
      &outer_code);
  EXPECT_FALSE(outer);
  EXPECT_EQ(inner_caught, 1);
  EXPECT_EQ(outer_code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  // A hundred more: the chain head comes back every time, the stack does not grow.
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(CallGuarded(&WriteThroughNull, nullptr));
  EXPECT_TRUE(IsBadWritePtr(nullptr, 4));
}

}  // namespace
}  // namespace bv
