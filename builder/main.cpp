// brevandor-build: turns a project file into an installer.
#include "builder/cli.h"

int main(int argc, char** argv) { return bv::BuilderMain(argc, argv); }
