/*
 * Holds the single process-wide run state, created on first access.
 */
#include "install/run/run_state.h"

namespace bv {

RunState& CurrentRun() {
  static RunState state;
  return state;
}

}  // namespace bv
