// Batch files: the scripts of the installation data that run before, during and after an
// installation and an uninstallation.
#pragma once
#include <string>

namespace bv {

// Runs the batch `text` (code page 1252); `title` names it in the log (null: untitled);
// `flag` is the batch's own flag bit of the product flags.
void RunBatch(const std::string& text, const char* title, bool flag);

}  // namespace bv
