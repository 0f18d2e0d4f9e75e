/*
 * One process-wide generator feeds both the session number stored by DrawSessionAtStart and every
 * NextRandom call.
 */
#include "install/run/session.h"

#include "core/random.h"

namespace bv {
namespace {
XorShift64Star g_rng;
uint64_t g_session = 0;
}  // namespace

void DrawSessionAtStart(uint64_t ticks) { g_session = DrawSession(g_rng, ticks); }
uint64_t Session() { return g_session; }
uint64_t NextRandom() { return g_rng.Next(); }

}  // namespace bv
