// Running a helper program of the builder (the signer) and collecting what it says.
#pragma once
#include <string>
#include <vector>

namespace bv {

struct ChildResult {
  bool started = false;   // false: the program could not be started (see start_error)
  bool not_found = false; // with !started: no such program on the PATH
  int exit_code = -1;     // the program's exit code; -1 when it did not exit normally
  std::string output;     // its standard output and standard error, interleaved
  std::string start_error;
};

// Runs `argv` (argv[0] is looked up on the PATH) with `input` on its standard input and
// waits for it. The child gets no terminal: a program that would prompt on one fails
// instead of waiting for a person.
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace bv
