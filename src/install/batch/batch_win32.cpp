// Stand-in until batches run: a batch with commands says in the run log that it did not run.
#include "install/batch/batch.h"
#include "install/records/install_log.h"

namespace bv {

void RunBatch(const std::string& text, const char* title, bool) {
  if (text.find_first_not_of(" \r\n\t") == std::string::npos) return;
  LogNotPerformed(title ? title : "Batch");
}

}  // namespace bv
