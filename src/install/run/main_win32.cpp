// The engine executable: a tiny main over the engine library.
#include <windows.h>

#include "install/run/engine.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { bv::EngineMain(instance); }
