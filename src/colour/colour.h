// The colour scheme: the user's PC palette numbers turned into the ANSI
// Select Graphic Rendition texts of the .ans report.
//
// Pure and built once per run, before anything is written; nothing here
// fails. An unrecognised colour text gives an empty entry, and an
// unrecognised background text goes into background_seq as typed: both are
// the board's rules, and both still write their switch. IsColourText,
// BackgroundKeptAsTyped and BackgroundFallsBackToBlack tell which words those
// are, for the sysop's warnings.
#ifndef MOLTAR_COLOUR_COLOUR_H_
#define MOLTAR_COLOUR_COLOUR_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace moltar {

inline constexpr int kColourRoleCount = 17;

// Entry k - 1 colours ColourRole k (set by parameter k + 3).
using ColourTable = std::array<std::string, kColourRoleCount>;

// Every escape text of the .ans file begins with it.
inline constexpr std::string_view kEscPrefix = "\x1b[";

// The background escape texts of the .ans file. The report empties both
// for the .asc pass.
struct EscapeTexts {
  std::string background_seq;        // kEscPrefix + the translated background
  std::string reset_background_seq;  // kEscPrefix + "40m"
};

// Exact matches of "0".."15" give their SGR text; anything else is empty.
ColourTable TranslateColours(const std::array<std::string, kColourRoleCount>& colour_params);

// The background text translated in place: a number above 7 (read as a
// signed 16-bit value) falls back to "0"; then exactly "0".."7" become their
// SGR text; any other text stays as typed.
std::string TranslateBackground(std::string_view background_param);

EscapeTexts BuildEscapeTexts(std::string_view translated_background);

// True for exactly "0".."15", the texts TranslateColours knows; any other
// text leaves its element in the colour before it.
bool IsColourText(std::string_view colour_param);

// True when TranslateBackground keeps the text as typed (it is neither one
// of "0".."7" nor a number above 7), so that it goes into the escape texts
// unchanged.
bool BackgroundKeptAsTyped(std::string_view background_param);

// True when TranslateBackground turns the text into black because it is a
// number above 7: 8 to 15 would be the bright backgrounds that a PC screen
// in its usual mode shows blinking instead.
bool BackgroundFallsBackToBlack(std::string_view background_param);

// What ColourRole k (1..17) colours, in a few words ("the frame", "Z-modem
// upload labels"); empty outside 1..17.
std::string_view ColourRoleName(int role);

// kEscPrefix + entry k + background_seq, the switch to ColourRole k (1..17).
// A role outside 1..17 gives the empty text.
std::string ColourSwitch(const ColourTable& table, const EscapeTexts& escapes, int role);

// The ANSI colour number (0-7: black, red, green, yellow, blue, magenta,
// cyan, white) of PC colour `colour` (0-7: black, blue, green, cyan, red,
// magenta, brown, grey), and as the two orders differ only in swapping red
// and blue, the PC number of an ANSI one too.
constexpr int SwappedColourOrder(int colour) {
  return (colour & 2) | (colour & 1) << 2 | (colour & 4) >> 2;
}

// A PC text attribute (bits 0-3 foreground, 4-6 background, bit 7 blink)
// as one Select Graphic Rendition: a reset, bold for a bright foreground,
// the two colours and blink for bit 7. Both the program's own screen and a
// display file shown on a terminal are coloured with it.
std::string AttributeCode(uint8_t attribute);
// Back to the terminal's own attribute.
inline constexpr std::string_view kNormalAttributeCode = "\x1b[0m";

}  // namespace moltar

#endif  // MOLTAR_COLOUR_COLOUR_H_
