// What a terminal has been shown since its screen was last cleared, kept so
// that the screen can be drawn again after a shell wrote over it (the
// program was stopped and continued).
//
// Replay() gives the bytes that draw the screen again from any state: the
// clear code, then everything written since in order, so colours, rows and
// the cursor's place come out as they were. A row rewritten in place (a
// cursor move to where the last move went, with only text since) keeps only
// the latest text once it covers the earlier one, so a progress line
// redrawn millions of times costs a few bytes, not one copy a redraw.
// Before the first Clear there is nothing to draw again: Replay() is empty.
#ifndef MOLTAR_OS_SCREEN_RECORD_H_
#define MOLTAR_OS_SCREEN_RECORD_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace moltar {

class ScreenRecord {
 public:
  // The screen cleared: what was shown before is gone.
  void Clear();
  void MoveCursor(int column, int row);
  // Text shown at the cursor.
  void WriteText(std::string_view text);
  // Any other output (colours, line breaks): it ends a rewrite in place.
  void WriteControl(std::string_view bytes);

  const std::string& Replay() const { return bytes_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  std::string bytes_;
  // The last cursor move with only text since it, and where it went; the
  // move before it, to the same place with only text up to the last one.
  size_t last_move_ = kNone;
  size_t earlier_move_ = kNone;
  int column_ = 0;
  int row_ = 0;
};

}  // namespace moltar

#endif  // MOLTAR_OS_SCREEN_RECORD_H_
