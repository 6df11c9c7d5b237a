/*
 * Reads a length-prefixed title out of a raw record, bounded by the title's capacity and the
 * record's end.
 */
#include "input/board_config.h"

#include <algorithm>

namespace moltar {

std::string BoardTitleFromRecord(std::string_view record) {
  if (record.size() <= kBoardTitleOffset) return std::string();
  // Without the cast, a length byte above 127 could turn negative where char is signed.
  const size_t stored = static_cast<unsigned char>(record[kBoardTitleOffset]);
  return std::string(record.substr(kBoardTitleOffset + 1, std::min(stored, kBoardTitleCapacity)));
}

}  // namespace moltar
