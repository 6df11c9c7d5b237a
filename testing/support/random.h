// The random generator of the unit tests and the fuzz targets, so that one
// rule makes every log they generate: a 64-bit linear congruential
// generator whose high bits are taken. The same seed gives the same numbers
// on every machine and compiler; nothing here is fit for anything but
// tests. The sample logs of tools/moltar_sample (examples/ and the
// benchmark's logs) come from that tool's own splitmix64 generator instead,
// which fixes those files byte for byte; neither generator stands in for
// the other.
#ifndef MOLTAR_TESTING_SUPPORT_RANDOM_H_
#define MOLTAR_TESTING_SUPPORT_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace moltar::test_support {

struct Random {
  uint64_t state = 0;

  // A number from 0 to bound - 1; `bound` must be above 0. A size, so that
  // it indexes and sizes strings on 32-bit machines too: the numbers drawn
  // are below 2^31 everywhere, and the same on every machine.
  size_t Below(size_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>((state >> 33) % bound);
  }

  // `count` decimal digits.
  std::string Digits(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char>('0' + Below(10));
    return text;
  }
};

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_RANDOM_H_
