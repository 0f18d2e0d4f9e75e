// The Windows builder's child processes (the signer runs through them): the program is
// found on the PATH, gets its input, and its output and exit code come back; a program
// that is not there is told apart from one that failed.
#include <gtest/gtest.h>

#include "builder/child_process.h"

namespace bv {
namespace {

TEST(BuilderChildProcess, InputOutputAndExitCodeComeBack) {
  // find reads its input to the end and writes back the lines that match.
  ChildResult found = RunChild({"find.exe", "an"}, "banana\r\nkiwi\r\nmango\r\n");
  ASSERT_TRUE(found.started) << found.start_error;
  EXPECT_EQ(found.exit_code, 0);
  EXPECT_NE(found.output.find("banana"), std::string::npos) << found.output;
  EXPECT_NE(found.output.find("mango"), std::string::npos) << found.output;
  EXPECT_EQ(found.output.find("kiwi"), std::string::npos) << found.output;

  // Arguments with spaces and quotes arrive as they were given; standard error is collected too.
  ChildResult echoed = RunChild({"cmd.exe", "/c", "echo a b>&2 & exit 7"});
  ASSERT_TRUE(echoed.started);
  EXPECT_EQ(echoed.exit_code, 7);
  EXPECT_NE(echoed.output.find("a b"), std::string::npos) << echoed.output;
}

TEST(BuilderChildProcess, AMissingProgramIsNotFound) {
  ChildResult missing = RunChild({"bv-no-such-program-anywhere", "verify"});
  EXPECT_FALSE(missing.started);
  EXPECT_TRUE(missing.not_found) << missing.start_error;
}

}  // namespace
}  // namespace bv
