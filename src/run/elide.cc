#include "run/elide.h"

namespace moltar {
namespace {

constexpr std::string_view kEllipsis = "...";
// One character on each side of the ellipsis at the least.
constexpr size_t kNarrowestElision = kEllipsis.size() + 2;

}  // namespace

std::string ElideMiddle(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  if (width < kNarrowestElision) return std::string(text.substr(0, width));
  const size_t tail = (width - kEllipsis.size()) / 2;
  const size_t head = width - kEllipsis.size() - tail;
  std::string shown(text.substr(0, head));
  shown += kEllipsis;
  shown += text.substr(text.size() - tail);
  return shown;
}

}  // namespace moltar
