// Shortening a text to fit a screen row.
//
// ElideMiddle leaves a text that fits `width` characters as it is and turns a
// longer one into its start, "...", and its end, exactly `width` characters
// in all: a path keeps the folders it starts with and the file name it ends
// with, which are the parts a reader checks. It only ever changes what is
// shown; the name itself is used whole. A text that is valid UTF-8 is
// measured and cut in whole characters (code points), so no character is
// ever split on the screen; any other text is measured and cut in bytes.
#ifndef MOLTAR_RUN_ELIDE_H_
#define MOLTAR_RUN_ELIDE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace moltar {

// The text, or its start and end around "..." in `width` characters; the
// start gets the odd character. Below 5 characters there is no room for both
// ends, and a longer text is cut to its first `width` characters instead.
std::string ElideMiddle(std::string_view text, size_t width);

}  // namespace moltar

#endif  // MOLTAR_RUN_ELIDE_H_
