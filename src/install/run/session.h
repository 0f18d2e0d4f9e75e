// Session: the random 63-bit number drawn once per process.
#pragma once
#include <cstdint>

namespace bv {

struct SubclassFunctions {
  void* set_window_subclass = nullptr;  // comctl32!SetWindowSubclass, or null
  void* def_subclass_proc = nullptr;    // comctl32!DefSubclassProc, or null
};
extern SubclassFunctions g_subclass;

// Draws Session from the process's generator, advanced by `ticks`.
void DrawSessionAtStart(uint64_t ticks);
uint64_t Session();
// The next output of the process's generator (temporary names draw from it too).
uint64_t NextRandom();

}  // namespace bv
