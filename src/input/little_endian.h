// Bytes read as a word: the log's bytes in memory order, loaded into a
// 64-bit word so that byte i of the text is bits 8i to 8i + 7 of the value,
// on every host.
//
// Guarantees: the same value on little- and big-endian machines (a big-
// endian host swaps the bytes it loads, with the compiler's builtin); the
// eight bytes may stand at any alignment. Every place that loads bytes into
// a word for bit tricks on them loads them here.
#ifndef MOLTAR_INPUT_LITTLE_ENDIAN_H_
#define MOLTAR_INPUT_LITTLE_ENDIAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace moltar {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host of mixed byte order");

// The eight bytes at `bytes` as the little-endian value they spell.
inline uint64_t LoadLittleEndian64(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace moltar

#endif  // MOLTAR_INPUT_LITTLE_ENDIAN_H_
