// xorshift64* generator used for the run's Session number and temporary names.
#pragma once
#include <cstdint>

namespace bv {

class XorShift64Star {
 public:
  static constexpr uint64_t kZeroStateReplacement = 0x87A7B29EC1F3504DULL;
  explicit XorShift64Star(uint64_t state = 0) : state_(state) {}
  // Advances the state by `ticks` (the current tick count) before drawing.
  void Advance(uint64_t ticks) { state_ += ticks; }
  uint64_t Next() {
    if (state_ == 0) state_ = kZeroStateReplacement;
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  uint64_t state() const { return state_; }

 private:
  uint64_t state_;
};

// The 63-bit Session value: one draw with the top bit cleared.
inline uint64_t DrawSession(XorShift64Star& rng, uint64_t ticks) {
  rng.Advance(ticks);
  return rng.Next() & 0x7FFFFFFFFFFFFFFFULL;
}

}  // namespace bv
