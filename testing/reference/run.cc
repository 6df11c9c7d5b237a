// The reference of a whole run (see run.h).
#include "reference/run.h"

#include <array>
#include <cstdio>

#include "reference/log.h"
#include "reference/parameters.h"
#include "reference/report.h"

namespace moltar::reference {

std::string BoardTitle(std::string_view record) {
  // Read as unsigned, so a length byte of 200 counts as 200 and is cut to 40. As a negative char
  // it would pass the test against 40 and become a huge count for substr, which would return the
  // rest of the record. The byte at kTitleOffset must exist; Run ensures that with its size check.
  const auto length = static_cast<unsigned char>(record[kTitleOffset]);
  return std::string(record.substr(kTitleOffset + 1, length < 40 ? length : 40));
}

bool AsksForRequest(const std::vector<std::string>& words) {
  if (words.empty() || words.size() >= kParameterCount) return false;
  // With a start of 0, rfind can match only at the front, so this tests for a prefix.
  return words[0] == "-h" || words[0].rfind("--", 0) == 0;
}

namespace {

// The text as a JSON string; ASCII names only are held against the program.
std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 32) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string FiguresJson(const std::string& log_name, const Tallies& tallies) {
  static const char* const kProtocols[3] = {"Z-modem", "X,Y-modem(G)", "HS Link"};
  static const char* const kDirections[2] = {"upload", "download"};
  const std::array<Figures, kBucketCount> figures = FinishTallies(tallies);
  int64_t transfers = 0;
  for (const Bucket& bucket : tallies.buckets) transfers += bucket.count;
  std::string json = "{\"log\": " + JsonText(log_name) +
                     ", \"lines\": " + std::to_string(tallies.lines) +
                     ", \"transfers\": " + std::to_string(transfers) + ", \"buckets\": [";
  // The table's order: the uploads of the three columns, then the downloads.
  for (size_t direction = 0; direction < 2; ++direction) {
    for (size_t family = 0; family < 3; ++family) {
      // The buckets lie in pairs, upload then download for each protocol, so the loops visit 0, 2,
      // 4 and then 1, 3, 5.
      const size_t i = family * 2 + direction;
      char bytes[64];
      // Seventeen significant digits are enough to read back the same double.
      std::snprintf(bytes, sizeof bytes, "%.17g", tallies.buckets[i].byte_sum);
      if (direction + family > 0) json += ", ";
      json += std::string("{\"protocol\": \"") + kProtocols[family] + "\", \"direction\": \"" +
              kDirections[direction] +
              "\", \"transfers\": " + std::to_string(figures[i].transfers) +
              ", \"bytes\": " + bytes + ", \"megabytes\": " + figures[i].megabytes +
              ", \"top_cps\": " + std::to_string(figures[i].top) +
              ", \"low_cps\": " + std::to_string(figures[i].low) +
              ", \"average_cps\": " + std::to_string(figures[i].average) + "}";
    }
  }
  return json + "]}\n";
}

// Reads and tallies the log `name`; false, with the exit code set, when
// that ends the run: a missing log, a byte sum that overflows.
bool ReadLog(const std::string& name, const FileReader& read_file, Outcome* outcome,
             Tallies* tallies) {
  const std::optional<std::string> log = read_file(name);
  if (!log) {
    outcome->exit_code = kExitFileNotFound;
    return false;
  }
  *tallies = TallyLog(*log);
  // Set before the overflow check, so a run that ends with kExitOverflow still reports its lines;
  // after a missing log the field stays empty.
  outcome->lines = tallies->lines;
  if (tallies->overflowed) {
    outcome->exit_code = kExitOverflow;
    return false;
  }
  return true;
}

Outcome Request(const std::vector<std::string>& words, const FileReader& read_file) {
  Outcome outcome;
  // The default outcome already holds exit code 0, no lines and no output. These words count only
  // when alone: "--help" with a second word is refused below.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h" || words[0] == "--version")) {
    return outcome;
  }
  if (words.size() != 2 || words[0] != "--figures") {
    outcome.exit_code = kExitUsage;
    return outcome;
  }
  Tallies tallies;
  if (!ReadLog(words[1], read_file, &outcome, &tallies)) return outcome;
  outcome.figures_json = FiguresJson(words[1], tallies);
  return outcome;
}

}  // namespace

Outcome Run(const std::vector<std::string>& arguments, const FileReader& read_file) {
  Outcome outcome;
  const std::vector<std::string> words = Words(arguments);
  // Tested before the word count, since a request also has fewer than 22 words and would otherwise
  // end as a usage error.
  if (AsksForRequest(words)) return Request(words, read_file);
  if (words.size() < kParameterCount) {  // the usage message
    outcome.exit_code = kExitUsage;
    return outcome;
  }
  const Parameters parameters = Capture(words);

  // The board file is settled before the log is touched: a short one gives kExitShortBoardFile
  // even when the log is missing, and lines stays empty.
  const std::optional<std::string> board = read_file(BoardFileName(parameters));
  if (!board) {
    outcome.exit_code = kExitFileNotFound;
    return outcome;
  }
  if (board->size() < kRecordSize) {
    outcome.exit_code = kExitShortBoardFile;
    return outcome;
  }
  const std::string title = BoardTitle(*board);

  Tallies tallies;
  if (!ReadLog(parameters.log_name, read_file, &outcome, &tallies)) return outcome;

  // One set of figures feeds both reports, so the two texts differ only in what the pass changes.
  const std::array<Figures, kBucketCount> figures = FinishTallies(tallies);
  outcome.reports.emplace_back(AnsFileName(parameters),
                               ReportText(Pass::kAns, parameters, title, figures));
  outcome.reports.emplace_back(AscFileName(parameters),
                               ReportText(Pass::kAsc, parameters, title, figures));
  return outcome;
}

}  // namespace moltar::reference
