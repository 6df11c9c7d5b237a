// The reference report files (see report.h).
//
// Design: ReportText draws the file from top to bottom, each line from its
// pieces; in the .asc pass every colour text is empty, so the same drawing
// gives both files.
//
// The widths (23 per column, 71 for the title, 9 per figure) and the padded
// heads are literals here on purpose: the program derives them from one
// column width, and a second, independent statement of the same bytes is what
// lets the comparison catch a slip in that derivation.
#include "reference/report.h"

#include <cstdint>

#include "reference/numbers.h"

namespace moltar::reference {
namespace {

const std::string kEscape = "\x1b[";
const std::string kLineEnd = "\r\n";
const std::string kIndent = "   ";
const std::string kVertical = "\xBA";

std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The SGR text of a colour number written exactly as "0" to "15"; empty
// for any other text.
std::string ForegroundSgr(const std::string& colour) {
  static const char* const kSgr[16] = {"0;30m",    "0;34m", "0;32m", "0;36m", "0;31m", "0;35m",
                                       "0;31;33m", "0;37m", "1;30m", "1;34m", "1;32m", "1;36m",
                                       "1;31m",    "1;35m", "1;33m", "1;37m"};
  for (int i = 0; i < 16; ++i) {
    if (colour == std::to_string(i)) return kSgr[i];
  }
  return "";
}

// The background's SGR text: a number above 7 (its low 16 bits, signed)
// means "0"; "0" to "7" written exactly become their SGR text; any other
// text stays as typed.
std::string BackgroundSgr(std::string background) {
  static const char* const kSgr[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  const auto low_bits =
      static_cast<uint16_t>(static_cast<uint32_t>(ParseInteger(background).value));
  if (static_cast<int16_t>(low_bits) > 7) background = "0";
  for (int i = 0; i < 8; ++i) {
    if (background == std::to_string(i)) return kSgr[i];
  }
  return background;
}

// The title: the board's name and " Transfer Statistics", blanks added in
// front and behind in turn until it is longer than 70.
std::string CentredTitle(const std::string& board_title) {
  std::string title = board_title + " Transfer Statistics";
  for (;;) {
    title.insert(0, " ");
    if (title.size() > 70) return title;
    title += " ";
    if (title.size() > 70) return title;
  }
}

// A figure right-justified in 9 characters (a longer one whole), then a blank.
std::string Cell(const std::string& figure) {
  std::string cell = figure;
  if (cell.size() < 9) cell.insert(0, 9 - cell.size(), ' ');
  return cell + " ";
}

std::string Figure(const Figures& f, size_t row) {
  switch (row) {
    case 0:
      return FormatInteger(f.transfers);
    case 1:
      return f.megabytes;
    case 2:
      return FormatInteger(f.top);
    case 3:
      return FormatInteger(f.low);
    default:
      return FormatInteger(f.average);
  }
}

}  // namespace

std::string ReportText(Pass pass, const Parameters& parameters, const std::string& board_title,
                       const std::array<Figures, kBucketCount>& figures) {
  const bool ansi = pass == Pass::kAns;
  // The background, the black background that ends each line, and the
  // switch to colour role k (1 to 17): all empty in the .asc file.
  const std::string bg = ansi ? kEscape + BackgroundSgr(parameters.background) : "";
  const std::string rbg = ansi ? kEscape + "40m" : "";
  const auto c = [&](size_t role) {
    return ansi ? kEscape + ForegroundSgr(parameters.colours[role - 1]) + bg : "";
  };
  const std::string h = "\xCD";
  const std::string column = Repeat(h, 23);
  const auto rule = [&](const char* left, const char* joint, const char* right) {
    return kIndent + c(1) + bg + left + column + joint + column + joint + column + right + rbg +
           kLineEnd;
  };
  static const char* const kHeads[3] = {"     Z-modem Stats     ", "  X,Y-modem(G) Stats   ",
                                        "     HS Link Stats     "};
  static const char* const kLabels[2][5] = {
      {" Uploads    -", " Megs UL    -", " Top CPS UL -", " Low CPS UL -", " Avg CPS UL -"},
      {" Downloads  -", " Megs DL    -", " Top CPS DL -", " Low CPS DL -", " Avg CPS DL -"}};

  std::string text = "%CL%AO" + kLineEnd;
  text += kIndent + c(1) + bg + "\xC9" + Repeat(h, 71) + "\xBB" + rbg + kLineEnd;
  text += kIndent + c(1) + bg + kVertical + c(2) + CentredTitle(board_title) + c(1) + bg +
          kVertical + rbg + kLineEnd;
  text += rule("\xCC", "\xCB", "\xB9");
  text += kIndent + c(1) + bg + kVertical;
  for (size_t family = 0; family < 3; ++family) {
    text += c(3 + family) + kHeads[family] + c(1) + kVertical;
  }
  text += rbg + kLineEnd;
  text += rule("\xCC", "\xCE", "\xB9");
  for (size_t direction = 0; direction < 2; ++direction) {
    if (direction == 1) {
      text +=
          kIndent + bg + kVertical + Repeat(std::string(23, ' ') + kVertical, 3) + rbg + kLineEnd;
    }
    for (size_t row = 0; row < 5; ++row) {
      const bool first_download_row = direction == 1 && row == 0;
      text += kIndent + c(1) + (first_download_row ? "" : bg) + kVertical;
      for (size_t family = 0; family < 3; ++family) {
        // Label roles 6, 8, 10 and figure roles 7, 9, 11 upload; 12 to 17 download.
        const size_t label_role = 6 + 6 * direction + 2 * family;
        text += c(label_role) + kLabels[direction][row] + c(label_role + 1) +
                Cell(Figure(figures[family * 2 + direction], row)) + c(1) + kVertical;
      }
      text += rbg + kLineEnd;
    }
  }
  text += rule("\xC8", "\xCA", "\xBC");
  if (ansi) text += kEscape + "0;37m";
  if (parameters.pause == "/yes") text += kLineEnd + "%PA";
  return text;
}

}  // namespace moltar::reference
