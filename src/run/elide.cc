// A name is elided by character positions: the byte offset at which each
// character begins. For valid UTF-8 these are the starts of its code points;
// for anything else every byte is a character, as the board's own tools saw
// names. Validity is the strict one of text/shown_name.h, so that a name of
// Latin-1 or code page 437 bytes is never taken for UTF-8 and cut in the
// middle of what its terminal shows.
#include "run/elide.h"

#include <vector>

#include "text/shown_name.h"

namespace moltar {
namespace {

constexpr std::string_view kEllipsis = "...";
// One character on each side of the ellipsis at the least.
constexpr size_t kNarrowestElision = kEllipsis.size() + 2;

// The byte offset of every character of `text`, then `text.size()`.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharacterLength(text.substr(at));
    if (length == 0) {
      starts.resize(text.size());
      for (size_t i = 0; i < text.size(); ++i) starts[i] = i;
      break;
    }
    starts.push_back(at);
    at += length;
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string ElideMiddle(std::string_view text, size_t width) {
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t characters = starts.size() - 1;
  if (characters <= width) return std::string(text);
  if (width < kNarrowestElision) return std::string(text.substr(0, starts[width]));
  const size_t tail = (width - kEllipsis.size()) / 2;
  const size_t head = width - kEllipsis.size() - tail;
  std::string shown(text.substr(0, starts[head]));
  shown += kEllipsis;
  shown += text.substr(starts[characters - tail]);
  return shown;
}

}  // namespace moltar
