// The report.
//
// One TableWriter appends the seventeen table lines to a single string in
// the order of their items, and what each line is made of is spelled out
// line by line below, because its escape placements are irregular on purpose: the
// title row carries the background twice before its right border, the first
// download row has none after its frame switch, and the blank row has no
// colour switch at all. The .asc pass runs the same code with the two
// background texts emptied in its own copy of the escapes and with the colour
// switches off, so both files have the same visible bytes by construction.
//
// The frame bytes are code page 437 box characters, written as single bytes.
#include "report/report.h"

#include <cstddef>

#include "text/number.h"

namespace moltar {
namespace {

constexpr char kRightJoint = '\xB9';  // right end of the inner rules
constexpr char kVertical = '\xBA';    // every vertical border
constexpr char kTopRight = '\xBB';
constexpr char kBottomRight = '\xBC';
constexpr char kBottomLeft = '\xC8';
constexpr char kTopLeft = '\xC9';
constexpr char kBottomJoint = '\xCA';  // column joints of the bottom rule
constexpr char kTitleJoint = '\xCB';   // column joints of the rule under the title
constexpr char kLeftJoint = '\xCC';    // left end of the inner rules
constexpr char kHorizontal = '\xCD';
constexpr char kHeadJoint = '\xCE';  // column joints of the rule under the heads

constexpr std::string_view kRowIndent = "   ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kTitleCapacity = 80;
constexpr size_t kScreenWidth = 80;

// Every width follows from the column's: a figure line's cell is a label,
// the figure right-aligned, and one blank; the title spans the columns and
// the joints between them.
constexpr int kColumnCount = kFamilyCount;
constexpr size_t kColumnWidth = 23;
constexpr size_t kLabelWidth = 13;
constexpr size_t kCellWidth = kColumnWidth - kLabelWidth - 1;
constexpr size_t kTitleWidth = kColumnCount * kColumnWidth + (kColumnCount - 1);
static_assert(kRowIndent.size() + 1 + kTitleWidth + 1 <= kScreenWidth,
              "a table line, borders and indent included, fits the screen");

// The columns' names, in the order of the families.
constexpr std::string_view kColumnNames[kColumnCount] = {"Z-modem", "X,Y-modem(G)", "HS Link"};
constexpr std::string_view kHeadEnding = " Stats";

constexpr std::string_view kUploadLabels[kFigureRowCount] = {
    " Uploads    -", " Megs UL    -", " Top CPS UL -", " Low CPS UL -", " Avg CPS UL -"};
constexpr std::string_view kDownloadLabels[kFigureRowCount] = {
    " Downloads  -", " Megs DL    -", " Top CPS DL -", " Low CPS DL -", " Avg CPS DL -"};

template <size_t kCount>
constexpr bool AllOfWidth(const std::string_view (&texts)[kCount], size_t width) {
  for (std::string_view text : texts) {
    if (text.size() != width) return false;
  }
  return true;
}
static_assert(AllOfWidth(kUploadLabels, kLabelWidth) && AllOfWidth(kDownloadLabels, kLabelWidth),
              "the labels are padded to one width, so the cells line up");

constexpr bool HeadsFit() {
  for (std::string_view name : kColumnNames) {
    if (name.size() + kHeadEnding.size() > kColumnWidth) return false;
  }
  return true;
}
static_assert(HeadsFit(), "every column head fits its column");

// The colour roles of the frame, the title and the first column head; the
// label roles of a column's upload and download rows (the figure role is the
// next one).
constexpr int kFrameRole = 1;
constexpr int kTitleRole = 2;
constexpr int kFirstHeadRole = 3;
constexpr int kFirstUploadLabelRole = 6;
constexpr int kFirstDownloadLabelRole = 12;

// A column's head: its name and " Stats", centred in the column with the
// odd blank behind.
std::string ColumnHead(ProtocolFamily family) {
  const std::string text = std::string(ColumnName(family)) + std::string(kHeadEnding);
  const size_t blanks = kColumnWidth - text.size();
  return std::string(blanks / 2, ' ') + text + std::string(blanks - blanks / 2, ' ');
}

struct TableWriter {
  std::string& out;
  const ColourTable& colours;
  const EscapeTexts& escapes;  // the .asc pass passes a copy without backgrounds
  bool switches;               // false in the .asc pass
  const TallyFigures& figures;

  void Switch(int role) {
    if (switches) out += ColourSwitch(colours, escapes, role);
  }
  void Background() { out += escapes.background_seq; }
  void EndLine() {
    out += escapes.reset_background_seq;
    out += kLineEnd;
  }

  // Three columns of horizontals; the top rule passes kHorizontal as its
  // joint, which makes its kTitleWidth horizontals.
  void Rule(char left, char joint, char right) {
    out += kRowIndent;
    Switch(kFrameRole);
    Background();
    out += left;
    for (int column = 0; column < kColumnCount; ++column) {
      out.append(kColumnWidth, kHorizontal);
      out += column + 1 < kColumnCount ? joint : right;
    }
    EndLine();
  }

  void TitleRow(std::string_view board_title) {
    out += kRowIndent;
    Switch(kFrameRole);
    Background();
    out += kVertical;
    Switch(kTitleRole);
    out += CentreTitle(board_title);
    Switch(kFrameRole);
    Background();
    out += kVertical;
    EndLine();
  }

  void HeadRow() {
    out += kRowIndent;
    Switch(kFrameRole);
    Background();
    out += kVertical;
    for (int column = 0; column < kColumnCount; ++column) {
      Switch(kFirstHeadRole + column);
      out += ColumnHead(kColumnFamilies[column]);
      Switch(kFrameRole);
      out += kVertical;
    }
    EndLine();
  }

  void FigureLine(TransferDirection direction, int row, bool frame_background) {
    const bool upload = direction == TransferDirection::kUpload;
    const std::string_view label = upload ? kUploadLabels[row] : kDownloadLabels[row];
    const int first_label_role = upload ? kFirstUploadLabelRole : kFirstDownloadLabelRole;
    out += kRowIndent;
    Switch(kFrameRole);
    if (frame_background) Background();
    out += kVertical;
    for (int column = 0; column < kColumnCount; ++column) {
      const int label_role = first_label_role + 2 * column;
      Switch(label_role);
      out += label;
      Switch(label_role + 1);
      out += CellText(FigureText(Bucket(figures, kColumnFamilies[column], direction),
                                 static_cast<FigureRow>(row)));
      out += ' ';
      Switch(kFrameRole);
      out += kVertical;
    }
    EndLine();
  }

  void BlankRow() {
    out += kRowIndent;
    Background();
    out += kVertical;
    for (int column = 0; column < kColumnCount; ++column) {
      out.append(kColumnWidth, ' ');
      out += kVertical;
    }
    EndLine();
  }
};

}  // namespace

std::string_view ColumnName(ProtocolFamily family) {
  return kColumnNames[static_cast<size_t>(family)];
}

std::string FigureText(const BucketFigures& figures, FigureRow row) {
  switch (row) {
    case FigureRow::kTransfers:
      return FormatInteger(figures.transfers);
    case FigureRow::kMegabytes:
      return FormatFixed(figures.megabytes, 1);
    case FigureRow::kTopCps:
      return FormatInteger(figures.top_cps);
    case FigureRow::kLowCps:
      return FormatInteger(figures.low_cps);
    case FigureRow::kAverageCps:
      break;
  }
  return FormatInteger(figures.average_cps);
}

std::string_view ReportEnding(ReportPass pass) {
  return pass == ReportPass::kAns ? ".ans" : ".asc";
}

std::string RenderReport(ReportPass pass, const ReportInputs& inputs) {
  const bool ans = pass == ReportPass::kAns;
  EscapeTexts escapes = *inputs.escapes;
  if (!ans) {
    escapes.background_seq.clear();
    escapes.reset_background_seq.clear();
  }
  std::string out;
  out.reserve(4096);
  out += "%CL%AO";
  out += kLineEnd;

  TableWriter table{out, *inputs.colours, escapes, ans, *inputs.figures};
  table.Rule(kTopLeft, kHorizontal, kTopRight);
  table.TitleRow(inputs.board_title);
  table.Rule(kLeftJoint, kTitleJoint, kRightJoint);
  table.HeadRow();
  table.Rule(kLeftJoint, kHeadJoint, kRightJoint);
  for (int row = 0; row < kFigureRowCount; ++row) {
    table.FigureLine(TransferDirection::kUpload, row, true);
  }
  table.BlankRow();
  for (int row = 0; row < kFigureRowCount; ++row) {
    table.FigureLine(TransferDirection::kDownload, row, row != 0);
  }
  table.Rule(kBottomLeft, kBottomJoint, kBottomRight);

  if (ans) {
    out += kEscPrefix;
    out += "0;37m";
  }
  if (inputs.pause) {
    out += kLineEnd;
    out += "%PA";
  }
  return out;
}

std::string CentreTitle(std::string_view board_title) {
  // The board adds blanks one at a time, front first, until the text is
  // longer than 70 characters, and keeps at most 80 of them.
  std::string text = std::string(board_title) + " Transfer Statistics";
  if (text.size() > kTitleCapacity) text.resize(kTitleCapacity);
  const size_t added = text.size() < kTitleWidth ? kTitleWidth - text.size() : 1;
  text.insert(0, (added + 1) / 2, ' ');
  text.append(added / 2, ' ');
  if (text.size() > kTitleCapacity) text.resize(kTitleCapacity);
  return text;
}

std::string CellText(std::string_view figure) {
  std::string text;
  if (figure.size() < kCellWidth) text.assign(kCellWidth - figure.size(), ' ');
  text += figure;
  return text;
}

}  // namespace moltar
