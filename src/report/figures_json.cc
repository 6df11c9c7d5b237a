// The figures' JSON. The table's own text of a figure (FigureText) is a
// JSON number as it stands: digits, a "-" only in front, one decimal for
// the megabytes, never an exponent.
#include "report/figures_json.h"

#include <array>
#include <charconv>
#include <cmath>

#include "report/report.h"
#include "text/number.h"
#include "text/shown_name.h"

namespace moltar {
namespace {

// Below 2^53 each whole number has a double of its own, so its plain digits read back as the same
// value; above it, neighbouring whole numbers begin to share one.
constexpr double kLargestWholeDouble = 0x1p53;

// The direction as the JSON names it.
std::string_view DirectionName(TransferDirection direction) {
  return direction == TransferDirection::kUpload ? "upload" : "download";
}

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    // Without the cast, a char that is signed would make bytes from 0x80 up negative, and they
    // would pass the test for control characters below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A length of 0 means that no valid sequence starts here. Only one byte is then skipped, so
      // the next is tried afresh: C0 AF gives two replacements.
      const size_t length = Utf8CharacterLength(text.substr(i));
      out += length > 0 ? std::string(text.substr(i, length)) : std::string("\\ufffd");
      i += length > 0 ? length : 1;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  if (value == 0) return "0";  // -0 too
  // The longest results, 17 characters for a whole number and 24 for any other, fit with room to
  // spare, so the error code goes unread.
  std::array<char, 64> text;
  const bool whole = std::fabs(value) < kLargestWholeDouble && value == std::trunc(value);
  // Fixed format keeps 1e15 as 1000000000000000, where the shortest form would be 1e+15.
  const std::to_chars_result result =
      whole ? std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed)
            : std::to_chars(text.data(), text.data() + text.size(), value);
  // std::to_chars writes no terminating null; the end comes from result.ptr.
  return std::string(text.data(), result.ptr);
}

std::string RenderFiguresJson(const FiguresInputs& inputs) {
  std::string out = "{\"log\": " + JsonString(inputs.log_name);
  out += ", \"lines\": " + FormatInteger(static_cast<int64_t>(inputs.lines));
  out += ", \"transfers\": " + FormatInteger(inputs.transfers);
  out += ", \"buckets\": [";
  // Kept outside both loops, so a comma also parts the last upload bucket from the first download
  // one.
  bool first = true;
  for (const TransferDirection direction :
       {TransferDirection::kUpload, TransferDirection::kDownload}) {
    for (const ProtocolFamily family : kColumnFamilies) {
      const BucketFigures& figures = Bucket(*inputs.figures, family, direction);
      if (!first) out += ", ";
      first = false;
      out += "{\"protocol\": " + JsonString(ColumnName(family));
      out += ", \"direction\": " + JsonString(DirectionName(direction));
      out += ", \"transfers\": " + FigureText(figures, FigureRow::kTransfers);
      // Taken from the tallies, since the megabytes text is rounded to one decimal.
      out += ", \"bytes\": " + JsonNumber(Bucket(*inputs.tallies, family, direction).byte_sum);
      out += ", \"megabytes\": " + FigureText(figures, FigureRow::kMegabytes);
      out += ", \"top_cps\": " + FigureText(figures, FigureRow::kTopCps);
      out += ", \"low_cps\": " + FigureText(figures, FigureRow::kLowCps);
      out += ", \"average_cps\": " + FigureText(figures, FigureRow::kAverageCps);
      out += "}";
    }
  }
  out += "]}\n";
  return out;
}

}  // namespace moltar
