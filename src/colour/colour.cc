// The colour scheme.
//
// Both translations are lookups by exact text equality in fixed tables, so a
// text with a blank, a sign or a leading zero is never a colour. The
// background is read as a number only to send every value above 7 to black;
// the number is the low 16 bits of the 32-bit reading taken as a signed
// value, computed on unsigned integers so that no conversion is
// implementation-defined.
#include "colour/colour.h"

#include <cstddef>
#include <cstdint>

#include "text/number.h"

namespace moltar {
namespace {

// Indexed by PC palette number.
constexpr std::string_view kForegroundSgr[16] = {
    "0;30m", "0;34m", "0;32m", "0;36m", "0;31m", "0;35m", "0;31;33m", "0;37m",
    "1;30m", "1;34m", "1;32m", "1;36m", "1;31m", "1;35m", "1;33m",    "1;37m",
};
constexpr std::string_view kForegroundText[16] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
};
constexpr std::string_view kBackgroundSgr[8] = {
    "40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m",
};

int LowSixteenBitsSigned(int32_t value) {
  const uint32_t low = static_cast<uint32_t>(value) & 0xFFFFu;
  return low < 0x8000u ? static_cast<int>(low) : static_cast<int>(low) - 0x10000;
}

}  // namespace

ColourTable TranslateColours(const std::array<std::string, kColourRoleCount>& colour_params) {
  ColourTable table;
  for (size_t k = 0; k < table.size(); ++k) {
    for (size_t colour = 0; colour < 16; ++colour) {
      if (colour_params[k] == kForegroundText[colour]) {
        table[k] = std::string(kForegroundSgr[colour]);
        break;
      }
    }
  }
  return table;
}

std::string TranslateBackground(std::string_view background_param) {
  const std::string_view text =
      LowSixteenBitsSigned(ParseInteger(background_param).value) > 7 ? "0" : background_param;
  for (size_t colour = 0; colour < 8; ++colour) {
    if (text == kForegroundText[colour]) return std::string(kBackgroundSgr[colour]);
  }
  return std::string(text);
}

EscapeTexts BuildEscapeTexts(std::string_view translated_background) {
  EscapeTexts escapes;
  escapes.background_seq = std::string(kEscPrefix) + std::string(translated_background);
  escapes.reset_background_seq = std::string(kEscPrefix) + "40m";
  return escapes;
}

std::string ColourSwitch(const ColourTable& table, const EscapeTexts& escapes, int role) {
  if (role < 1 || role > kColourRoleCount) return std::string();
  return std::string(kEscPrefix) + table[static_cast<size_t>(role - 1)] + escapes.background_seq;
}

}  // namespace moltar
