// SplitMix64: a small deterministic generator, so that one seed gives the
// same agent directory on every run and host.
#ifndef FIXLOG_LOGGEN_RANDOM_H_
#define FIXLOG_LOGGEN_RANDOM_H_

#include <cstdint>

namespace loggen {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound); 0 for a bound of 0.
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(Next() % bound); }
  // Uniform in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<uint32_t>(high - low + 1)));
  }
  // True with a chance of percent in 100.
  bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }

 private:
  uint64_t state_;
};

}  // namespace loggen

#endif  // FIXLOG_LOGGEN_RANDOM_H_
