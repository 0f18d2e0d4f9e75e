// The installer's command line: atoms, switches and the usage text.
#pragma once
#include <vector>

#include "core/string.h"
#include "install/run/run_options.h"

namespace bv {

// Splits a command line into atoms. Blanks (space, tab, CR, LF) end an atom; a double
// quote starts a quoted piece up to the next lone quote, kept in the atom with its
// quotes, and "" inside it stands for one quote. Stops at the end of the line.
std::vector<String> SplitCommandLine(StringView line);

struct ParseOutcome {
  bool ok = true;
  String message;  // for the usage exit when !ok
};

// Parses the full command line (its first atom is the program and is dropped) into
// `options`. At most 19 atoms after the program are examined. On failure `options`
// holds what was parsed before the bad atom.
ParseOutcome ParseCommandLine(StringView full_line, RunOptions& options);

// The usage text with `message` and the installer's file name filled in.
String UsageText(StringView message, StringView exe_name);

}  // namespace bv
