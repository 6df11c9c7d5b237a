// A name is elided by character positions: the byte offset at which each
// character begins. For valid UTF-8 these are the starts of its code points;
// for anything else every byte is a character, as the board's own tools saw
// names. Validity is the strict one (no overlong forms, no surrogates, nothing
// above U+10FFFF), so that a name of Latin-1 or code page 437 bytes is never
// taken for UTF-8 and cut in the middle of what its terminal shows.
#include "run/elide.h"

#include <vector>

namespace moltar {
namespace {

constexpr std::string_view kEllipsis = "...";
// One character on each side of the ellipsis at the least.
constexpr size_t kNarrowestElision = kEllipsis.size() + 2;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character at the start of `text`, or 0 when no
// valid character starts there.
size_t Utf8CharacterLength(std::string_view text) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80;  // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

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
