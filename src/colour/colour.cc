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

constexpr std::string_view kRoleNames[kColourRoleCount] = {
    "the frame",
    "the title",
    "the Z-modem column head",
    "the X,Y-modem(G) column head",
    "the HS Link column head",
    "the Z-modem upload labels",
    "the Z-modem upload figures",
    "the X,Y-modem(G) upload labels",
    "the X,Y-modem(G) upload figures",
    "the HS Link upload labels",
    "the HS Link upload figures",
    "the Z-modem download labels",
    "the Z-modem download figures",
    "the X,Y-modem(G) download labels",
    "the X,Y-modem(G) download figures",
    "the HS Link download labels",
    "the HS Link download figures",
};

int LowSixteenBitsSigned(int32_t value) {
  const uint32_t low = static_cast<uint32_t>(value) & 0xFFFFu;
  return low < 0x8000u ? static_cast<int>(low) : static_cast<int>(low) - 0x10000;
}

// The palette number of an exact colour text among the first `count`, or
// -1.
int ColourNumber(std::string_view text, size_t count) {
  for (size_t colour = 0; colour < count; ++colour) {
    if (text == kForegroundText[colour]) return static_cast<int>(colour);
  }
  return -1;
}

// The background text as the translation takes it: "0" for a number above 7,
// otherwise as typed.
std::string_view BackgroundText(std::string_view background_param) {
  return BackgroundFallsBackToBlack(background_param) ? "0" : background_param;
}

}  // namespace

bool BackgroundFallsBackToBlack(std::string_view background_param) {
  return LowSixteenBitsSigned(ParseInteger(background_param).value) > 7;
}

ColourTable TranslateColours(const std::array<std::string, kColourRoleCount>& colour_params) {
  ColourTable table;
  for (size_t k = 0; k < table.size(); ++k) {
    const int colour = ColourNumber(colour_params[k], 16);
    if (colour >= 0) table[k] = std::string(kForegroundSgr[colour]);
  }
  return table;
}

std::string TranslateBackground(std::string_view background_param) {
  const std::string_view text = BackgroundText(background_param);
  const int colour = ColourNumber(text, 8);
  return colour >= 0 ? std::string(kBackgroundSgr[colour]) : std::string(text);
}

bool IsColourText(std::string_view colour_param) { return ColourNumber(colour_param, 16) >= 0; }

bool BackgroundKeptAsTyped(std::string_view background_param) {
  const std::string_view text = BackgroundText(background_param);
  return text == background_param && ColourNumber(text, 8) < 0;
}

std::string_view ColourRoleName(int role) {
  if (role < 1 || role > kColourRoleCount) return {};
  return kRoleNames[role - 1];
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

std::string AttributeCode(uint8_t attribute) {
  std::string code = "\x1b[0;";
  if ((attribute & 0x08) != 0) code += "1;";
  code += '3';
  code += static_cast<char>('0' + SwappedColourOrder(attribute & 0x07));
  code += ";4";
  code += static_cast<char>('0' + SwappedColourOrder((attribute >> 4) & 0x07));
  if ((attribute & 0x80) != 0) code += ";5";
  code += 'm';
  return code;
}

}  // namespace moltar
