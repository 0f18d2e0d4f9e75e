#pragma once
namespace bv {
// The builder's command line; returns the process exit code.
int BuilderMain(int argc, char** argv);
}  // namespace bv
