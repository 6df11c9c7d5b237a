// The report: the box-drawn statistics table and the two display files.
//
// Rendering is pure: RenderReport returns the complete bytes of one file, in
// code page 437 with CR LF line ends, and the run driver writes them in one
// place. Pass 1 is the .ans file with its colour escapes, pass 2 the .asc
// file with exactly the same visible characters and no escape text.
#ifndef MOLTAR_REPORT_REPORT_H_
#define MOLTAR_REPORT_REPORT_H_

#include <string>
#include <string_view>

#include "colour/colour.h"
#include "stats/tally.h"

namespace moltar {

enum class ReportPass { kAns = 1, kAsc = 2 };

struct ReportInputs {
  std::string_view board_title;  // at most 40 characters
  const TallyFigures* figures = nullptr;
  const ColourTable* colours = nullptr;
  const EscapeTexts* escapes = nullptr;  // as built; pass 2 empties its own copy
  bool pause = false;                    // pause_switch was exactly "/yes"
};

// The families in the order of the table's columns, left to right.
inline constexpr ProtocolFamily kColumnFamilies[kFamilyCount] = {
    ProtocolFamily::kZModem, ProtocolFamily::kXYModem, ProtocolFamily::kHSLink};

// The name of a family's column as its head shows it: "Z-modem",
// "X,Y-modem(G)", "HS Link".
std::string_view ColumnName(ProtocolFamily family);

// The five figure rows of each half of the table, top to bottom.
enum class FigureRow { kTransfers, kMegabytes, kTopCps, kLowCps, kAverageCps };
inline constexpr int kFigureRowCount = 5;

// A bucket's figure in a row as the table writes it, before its cell's
// justification: whole numbers in digits, the megabytes with one decimal.
std::string FigureText(const BucketFigures& figures, FigureRow row);

// ".ans" for pass 1, ".asc" for pass 2.
std::string_view ReportEnding(ReportPass pass);

// The whole content of the pass's file: "%CL%AO", the 17 table lines, the
// closing colour reset (pass 1 only) and the pause code when asked for.
// The three pointers of the inputs must be set.
std::string RenderReport(ReportPass pass, const ReportInputs& inputs);

// The title row's 71 characters: title + " Transfer Statistics", centred with
// the odd blank in front. A title of more than 50 characters gets one blank
// in front and none behind, and the text is cut at 80 characters.
std::string CentreTitle(std::string_view board_title);

// A figure right-justified to 9 characters; longer texts stay whole.
std::string CellText(std::string_view figure);

}  // namespace moltar

#endif  // MOLTAR_REPORT_REPORT_H_
