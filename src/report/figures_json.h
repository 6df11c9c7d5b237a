// The figures of a log as one JSON document, for graphs and monitoring.
//
// The document is one line ending in a line feed: the log's name, the lines
// read, the transfers counted and the six buckets in the order the table
// shows them (the upload half's three columns left to right, then the
// download half's), each with its protocol as its column names it, its
// direction, its transfers, its exact byte total and its megabytes and
// rates exactly as the table writes them, so a figure read from the JSON
// is the figure on the callers' screen. Rendering is pure, and the text is
// valid UTF-8 whatever bytes the log's name holds.
#ifndef MOLTAR_REPORT_FIGURES_JSON_H_
#define MOLTAR_REPORT_FIGURES_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "stats/tally.h"

namespace moltar {

struct FiguresInputs {
  std::string_view log_name;
  uint64_t lines = 0;                     // as the progress line shows them
  int64_t transfers = 0;                  // lines that counted
  const TallySet* tallies = nullptr;      // for the exact byte totals
  const TallyFigures* figures = nullptr;  // FinishTallies of the same tallies
};

// {"log": "...", "lines": 274, "transfers": 238, "buckets": [{"protocol":
// "Z-modem", "direction": "upload", "transfers": 12, "bytes": 4213000,
// "megabytes": 4.2, "top_cps": 3012, "low_cps": 1650, "average_cps": 2431},
// ...]} and a line feed. Both pointers must be set.
std::string RenderFiguresJson(const FiguresInputs& inputs);

// A JSON string holding the text: quotation mark, backslash and control
// characters escaped, valid UTF-8 sequences kept, and each byte that is no
// part of one written as U+FFFD.
std::string JsonString(std::string_view text);

// A number that JSON readers read back as exactly `value`: a whole number
// below 2^53 in its digits, any other the shortest text that reads back the
// same, with an exponent where that is shorter. `value` must be finite.
std::string JsonNumber(double value);

}  // namespace moltar

#endif  // MOLTAR_REPORT_FIGURES_JSON_H_
