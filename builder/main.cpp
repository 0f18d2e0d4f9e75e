// brevandor-build: turns a project file into an installer.
#include "builder/cli.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Large buffers (blocks, encoder tables) go straight to the system and back when freed.
  // Left to itself, the C library raises this threshold after the first such buffer is
  // freed and serves later ones from its heaps, whose freed pages stay resident and grow
  // with the number of blocks; a fixed threshold keeps the builder's peak to what it holds.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  return bv::BuilderMain(argc, argv);
}
