// Code page 437, the character set of the board's display files, as
// Unicode.
//
// Every one of the 256 bytes has a character: the letters, box-drawing
// pieces and blocks the PC's text mode shows, and for the control bytes
// 0x01-0x1F and 0x7F the pictures it shows for them (smileys, card suits,
// arrows). Byte 0 is a blank. No byte maps to a control character, so text
// made of these characters is safe to hand to any terminal or page.
#ifndef MOLTAR_DISPLAY_CP437_H_
#define MOLTAR_DISPLAY_CP437_H_

#include <cstdint>
#include <string>

namespace moltar {

// The character that byte `byte` shows.
char32_t Cp437Character(uint8_t byte);

// Appends the UTF-8 bytes of the character that byte `byte` shows.
void AppendCp437AsUtf8(uint8_t byte, std::string* out);

}  // namespace moltar

#endif  // MOLTAR_DISPLAY_CP437_H_
