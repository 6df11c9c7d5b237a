// The board configuration record: the board's name, and nothing else, out
// of the first record of the board software's "renegade.dat".
//
// Pure: the run driver reads the record through its disk and hands the bytes
// here. The contents are never validated; every length byte and every
// character is taken as it is.
#ifndef MOLTAR_INPUT_BOARD_CONFIG_H_
#define MOLTAR_INPUT_BOARD_CONFIG_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace moltar {

inline constexpr size_t kBoardRecordSize = 9471;
inline constexpr size_t kBoardTitleOffset = 369;  // the length byte; the text follows
inline constexpr size_t kBoardTitleCapacity = 40;
inline constexpr std::string_view kBoardFileName = "renegade.dat";
inline constexpr std::string_view kBoardFileShownName = "RENEGADE.DAT";

// The BoardTitle of a whole record (kBoardRecordSize bytes): the first
// min(L, 40) bytes after the length byte L at offset 369.
std::string BoardTitleFromRecord(std::string_view record);

}  // namespace moltar

#endif  // MOLTAR_INPUT_BOARD_CONFIG_H_
