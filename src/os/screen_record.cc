// A rewrite in place is dropped only once the text written over it is known
// to cover it: when the next move to the same place comes, the text after
// the earlier of the two moves is compared with the text after the later
// one. A later text of at least as many characters (bytes that do not
// continue a UTF-8 character) hides the earlier one on the screen, which can
// then be left out; a shorter one leaves the earlier text's end showing, so
// both are kept and drawn in order.
#include "os/screen_record.h"

#include "os/console_codes.h"

namespace moltar {
namespace {

size_t Characters(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

void ScreenRecord::Clear() {
  bytes_.assign(kClearScreenCode);
  last_move_ = earlier_move_ = kNone;
}

void ScreenRecord::MoveCursor(int column, int row) {
  if (bytes_.empty()) return;
  const std::string code = CursorMoveCode(column, row);
  if (code.empty()) return;
  if (last_move_ != kNone && column == column_ && row == row_) {
    if (earlier_move_ != kNone) {
      const std::string_view record(bytes_);
      const std::string_view earlier =
          record.substr(earlier_move_ + code.size(), last_move_ - earlier_move_ - code.size());
      const std::string_view later = record.substr(last_move_ + code.size());
      if (Characters(later) >= Characters(earlier)) {
        bytes_.erase(earlier_move_, last_move_ - earlier_move_);
        last_move_ = earlier_move_;
      }
    }
    earlier_move_ = last_move_;
  } else {
    earlier_move_ = kNone;
  }
  last_move_ = bytes_.size();
  column_ = column;
  row_ = row;
  bytes_ += code;
}

void ScreenRecord::WriteText(std::string_view text) {
  if (!bytes_.empty()) bytes_ += text;
}

void ScreenRecord::WriteControl(std::string_view bytes) {
  if (bytes_.empty()) return;
  bytes_ += bytes;
  last_move_ = earlier_move_ = kNone;
}

}  // namespace moltar
