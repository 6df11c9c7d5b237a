// Text between the program and Windows: UTF-8 inside, UTF-16 at the API.
//
// Every name the program handles (the words of its command line, the board
// directory, the log and the reports) is kept as UTF-8, the same bytes the
// Linux build holds for the same name, so the word rule, the field lengths
// and the console script treat it alike on both. Windows takes and gives
// names as UTF-16; these two functions are the only crossing. Neither fails:
// a byte that is not part of a valid UTF-8 sequence (a name cut inside a
// character at its field's length) becomes U+FFFD, and so does a lone
// surrogate coming from Windows. ASCII text is the same in both.
#ifndef MOLTAR_OS_WIN32_TEXT_H_
#define MOLTAR_OS_WIN32_TEXT_H_

#include <string>
#include <string_view>

namespace moltar {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace moltar

#endif  // MOLTAR_OS_WIN32_TEXT_H_
