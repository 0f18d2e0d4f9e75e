// Reproducible bytes that compress poorly, for archive and container tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bvtest {

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    b[i] = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

}  // namespace bvtest
