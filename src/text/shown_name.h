// How a file's name is shown to a person: on the screen, in a transcript, in
// a line on the standard error, and inside a command a hint suggests.
//
// A name is whatever bytes the file system holds, and a terminal acts on some
// of them: an escape sequence retitles the window or clears the screen, a bell
// rings, a line feed forges a line of its own. ShownName guarantees one line
// of printable text: every control character (C0, DEL, and C1 whether it
// comes as its UTF-8 form or as a raw byte) and every byte that is not part of
// a valid UTF-8 character is written as an escape ("\x1b", "\u009b",
// "\xe9"); every other character, and so every ordinary name, is left as it
// is, byte for byte.
//
// ShellWord gives a name as one word of a command for the platform's shell
// (POSIX sh: '...', with a quote inside as '\'' and "./" before a name that
// starts with '-'; Windows: "..."), so that a pasted command acts on that
// file, takes it for no option, and runs nothing else. It gives nothing
// for a name the shell cannot be handed safely: one that ShownName would
// change (a pasted escape would name another file), and on Windows one
// holding a double quote or a percent sign, which no quoting makes literal.
#ifndef MOLTAR_TEXT_SHOWN_NAME_H_
#define MOLTAR_TEXT_SHOWN_NAME_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace moltar {

// The length of the valid UTF-8 character at the start of `text` (1 to 4),
// or 0 when none starts there. Valid is the strict form: no overlong form, no
// surrogate, nothing above U+10FFFF, so that a name of Latin-1 or code page
// 437 bytes is never taken for UTF-8.
size_t Utf8CharacterLength(std::string_view text);

// The name as one line of printable text.
std::string ShownName(std::string_view name);

// The name as one word for a POSIX shell, or for the Windows command line;
// nothing when it cannot be one.
std::optional<std::string> PosixShellWord(std::string_view name);
std::optional<std::string> WindowsShellWord(std::string_view name);

// The word for the shell of the platform the program was built for.
inline std::optional<std::string> ShellWord(std::string_view name) {
#if defined(_WIN32)
  return WindowsShellWord(name);
#else
  return PosixShellWord(name);
#endif
}

}  // namespace moltar

#endif  // MOLTAR_TEXT_SHOWN_NAME_H_
