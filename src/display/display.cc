// The decoder is a small state machine over the bytes, in the manner of a
// terminal's parser (ground, escape, control sequence, string), with the
// cursor kept within one row: the only ways up or to an arbitrary place
// are dropped, so rows are finished in order and a stop's row never goes
// back. Parameters are read with saturation and at most kMaxParameterBytes
// of them are kept, so a hostile sequence of any length costs nothing but
// the time to skip it.
#include "display/display.h"

#include <algorithm>

#include "colour/colour.h"
#include "display/cp437.h"

namespace moltar {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBell = 0x07;
constexpr unsigned char kControlZ = 0x1A;
constexpr size_t kTabWidth = 8;
constexpr size_t kLastColumn = kDisplayColumns - 1;
constexpr size_t kMaxParameterBytes = 64;
constexpr int kMaxParameter = 9999;
// A SAUCE record: the last 128 bytes of a file, opening with these five.
constexpr size_t kSauceSize = 128;
constexpr std::string_view kSauceId = "SAUCE";

bool IsParameterByte(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The numbers of a parameter text "1;34" (an empty one is 0); a number
// with a sub-parameter (":") is -1, which no code takes.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers{0};
  for (const char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() >= 0) {
      numbers.back() = std::min(kMaxParameter, numbers.back() * 10 + (c - '0'));
    } else {
      numbers.back() = -1;
    }
  }
  return numbers;
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

  Display Run() {
    while (at_ < bytes_.size()) Step();
    return std::move(display_);
  }

 private:
  DisplayRow& Row() { return display_.rows.back(); }

  // Cells up to the cursor exist: a move right leaves blanks behind it.
  void FillToCursor() {
    if (Row().size() < column_) Row().resize(column_, Cell{});
  }

  void NewRow() {
    display_.rows.emplace_back();
    column_ = 0;
  }

  void Put(uint8_t glyph) {
    if (column_ >= kDisplayColumns) NewRow();
    const Cell cell{glyph, Attribute()};
    if (column_ < Row().size()) {
      Row()[column_] = cell;
    } else {
      FillToCursor();
      Row().push_back(cell);
    }
    ++column_;
  }

  void Clear() {
    if (!Row().empty() || column_ > 0) NewRow();
    display_.stops.push_back({DisplayStop::kClear, display_.rows.size() - 1, 0});
  }

  uint8_t Attribute() const {
    int foreground = foreground_ | (bright_ ? 8 : 0);
    int background = background_;
    if (reverse_) {
      const int swapped = foreground & 7;
      foreground = background;
      background = swapped;
    }
    return static_cast<uint8_t>(foreground | background << 4 | (blink_ ? 0x80 : 0));
  }

  bool SauceFollows() const {
    return bytes_.size() >= kSauceSize && at_ <= bytes_.size() - kSauceSize &&
           bytes_.substr(bytes_.size() - kSauceSize, kSauceId.size()) == kSauceId;
  }

  bool DisplayCodeHere(std::string_view code) const {
    return bytes_.substr(at_, code.size()) == code;
  }

  void Step() {
    const unsigned char b = static_cast<unsigned char>(bytes_[at_]);
    if (b == '%') {
      if (DisplayCodeHere("%CL")) {
        at_ += 3;
        Clear();
        return;
      }
      if (DisplayCodeHere("%PA")) {
        at_ += 3;
        display_.stops.push_back({DisplayStop::kPause, display_.rows.size() - 1, column_});
        return;
      }
      if (DisplayCodeHere("%AO")) {
        at_ += 3;
        return;
      }
    }
    ++at_;
    switch (b) {
      case '\n':
        NewRow();
        return;
      case '\r':
        column_ = 0;
        return;
      case '\t':
        column_ = std::min(kLastColumn,
                           std::min(column_, kLastColumn) / kTabWidth * kTabWidth + kTabWidth);
        FillToCursor();
        return;
      case kEsc:
        Escape();
        return;
      case kControlZ:
        if (SauceFollows()) {
          at_ = bytes_.size();
          return;
        }
        break;
      default:
        break;
    }
    Put(b);
  }

  // After ESC. A byte that can follow an ESC in no sequence is left for
  // the ground state, the ESC dropped.
  void Escape() {
    if (at_ >= bytes_.size()) return;
    const unsigned char b = static_cast<unsigned char>(bytes_[at_]);
    if (b == '[') {
      ++at_;
      ControlSequence();
    } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
      ++at_;
      SkipString();
    } else if (IsIntermediateByte(b)) {
      while (at_ < bytes_.size() && IsIntermediateByte(static_cast<unsigned char>(bytes_[at_]))) {
        ++at_;
      }
      if (at_ < bytes_.size() && bytes_[at_] >= 0x30 && bytes_[at_] <= 0x7E) ++at_;
    } else if (b >= 0x30 && b <= 0x7E) {
      ++at_;
    }
  }

  // A string sequence, dropped up to its terminator (ESC \ or BEL) or the
  // end of the file.
  void SkipString() {
    while (at_ < bytes_.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes_[at_++]);
      if (b == kBell) return;
      if (b == kEsc && at_ < bytes_.size() && bytes_[at_] == '\\') {
        ++at_;
        return;
      }
    }
  }

  // After ESC [. A byte outside the sequence's grammar ends it unused and
  // is left for the ground state.
  void ControlSequence() {
    std::string parameters;
    bool usable = true;
    while (at_ < bytes_.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes_[at_]);
      if (IsParameterByte(b)) {
        if (parameters.size() < kMaxParameterBytes) {
          parameters.push_back(static_cast<char>(b));
        } else {
          usable = false;
        }
      } else if (IsIntermediateByte(b)) {
        usable = false;
      } else if (IsFinalByte(b)) {
        ++at_;
        // A private sequence (ESC [ ? ...) is none of the codes below.
        if (usable && (parameters.empty() || parameters[0] <= '9' || parameters[0] == ';')) {
          Act(static_cast<char>(b), Parameters(parameters));
        }
        return;
      } else {
        return;
      }
      ++at_;
    }
  }

  void Act(char final_byte, const std::vector<int>& numbers) {
    const int first = numbers.front();
    const size_t count = static_cast<size_t>(std::max(1, first));
    switch (final_byte) {
      case 'm':
        SelectRendition(numbers);
        return;
      case 'C':
        column_ = std::min(kLastColumn, std::min(column_, kLastColumn) + count);
        FillToCursor();
        return;
      case 'D':
        column_ = std::min(column_, kLastColumn);
        column_ -= std::min(column_, count);
        return;
      case 'K':
        if (first == 0) {
          Row().resize(std::min(Row().size(), column_));
        } else if (first == 1) {
          FillToCursor();
          std::fill_n(Row().begin(), std::min(Row().size(), column_ + 1), Cell{});
        } else if (first == 2) {
          Row().assign(column_, Cell{});
        }
        return;
      case 'J':
        if (first == 2) Clear();
        return;
      default:
        return;
    }
  }

  void SelectRendition(const std::vector<int>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      const int n = numbers[i];
      if (n == 0) {
        foreground_ = 7;
        background_ = 0;
        bright_ = blink_ = reverse_ = false;
      } else if (n == 1) {
        bright_ = true;
      } else if (n == 22) {
        bright_ = false;
      } else if (n == 5 || n == 6) {
        blink_ = true;
      } else if (n == 25) {
        blink_ = false;
      } else if (n == 7) {
        reverse_ = true;
      } else if (n == 27) {
        reverse_ = false;
      } else if (n >= 30 && n <= 37) {
        foreground_ = SwappedColourOrder(n - 30);
      } else if (n == 39) {
        foreground_ = 7;
      } else if (n >= 90 && n <= 97) {
        foreground_ = SwappedColourOrder(n - 90) | 8;
      } else if (n >= 40 && n <= 47) {
        background_ = SwappedColourOrder(n - 40);
      } else if (n >= 100 && n <= 107) {
        background_ = SwappedColourOrder(n - 100);
      } else if (n == 49) {
        background_ = 0;
      } else if (n == 38 || n == 48) {
        // A colour from a larger table: 5;N or 2;R;G;B, skipped whole.
        if (i + 1 < numbers.size()) i += numbers[i + 1] == 5 ? 2u : numbers[i + 1] == 2 ? 4u : 1u;
      }
    }
  }

  std::string_view bytes_;
  size_t at_ = 0;
  Display display_;
  size_t column_ = 0;
  int foreground_ = 7;  // 0-15: 90-97 set the bright half directly
  int background_ = 0;
  bool bright_ = false;
  bool blink_ = false;
  bool reverse_ = false;
};

}  // namespace

Display DecodeDisplay(std::string_view bytes) { return Decoder(bytes).Run(); }

size_t ShownRowCount(const Display& display) {
  return display.rows.size() - (display.rows.back().empty() ? 1 : 0);
}

std::vector<TextRun> RowRuns(const DisplayRow& row, size_t begin, size_t end) {
  std::vector<TextRun> runs;
  end = std::min(end, row.size());
  for (size_t i = begin; i < end; ++i) {
    if (runs.empty() || runs.back().attribute != row[i].attribute) {
      runs.push_back({row[i].attribute, std::string()});
    }
    AppendCp437AsUtf8(row[i].glyph, &runs.back().text);
  }
  return runs;
}

std::string RowText(const DisplayRow& row) {
  std::string text;
  for (const Cell& cell : row) AppendCp437AsUtf8(cell.glyph, &text);
  return text;
}

}  // namespace moltar
