#include "input/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace moltar {
namespace {

// The first byte in memory is the lowest of the word, whatever the host,
// and a load may start at any byte.
TEST(LoadLittleEndian64, TheFirstByteIsTheLowest) {
  static constexpr char kBytes[] = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10";
  EXPECT_EQ(uint64_t{0xEFCDAB8967452301}, LoadLittleEndian64(kBytes));
  EXPECT_EQ(uint64_t{0x10EFCDAB89674523}, LoadLittleEndian64(kBytes + 1));
  EXPECT_EQ(uint64_t{0x3231205A20202020}, LoadLittleEndian64("    Z 12"));
}

}  // namespace
}  // namespace moltar
