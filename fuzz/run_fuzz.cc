// Fuzz target for the whole run: RunDriver over a FakeConsole and a
// VirtualDisk, from arbitrary parameter words, board-file bytes and log
// bytes.
//
// Input layout:
// - byte 0: the most bytes one read of a file hands out (1 to 1 MiB);
// - byte 1: the board file's size: bit 7 set gives a short file of
//   (byte & 0x7F) * 74 bytes, otherwise one record plus (byte & 0x0F) bytes;
// - byte 2: the title length byte at offset 369 of the record;
// - byte 3: how many other keys come before the Esc (0 to 3);
// - then the arguments, separated by line feeds, up to a NUL byte; then the
//   title's bytes from offset 370, up to the next NUL byte; the rest is the
//   log. The record's other bytes follow a fixed pattern that holds every
//   byte value, so a long length byte takes control bytes into the title.
// Checked: the exit code is exactly the expected one (0 for the usage
// message or a complete run, 100 for a short board file, 205 when the
// reference's byte sum overflows); the console's progress line shows the
// reference's line count; no report is written on a stop; after a complete
// run the .asc file is byte for byte the table the reference tallies give,
// the .ans file projects onto it when its escape texts (known from the
// parameters by a separate colour reference) are taken out, and its size is
// the .asc size plus those escape texts counted as the layout places them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reference_log.h"
#include "reference_number.h"
#include "run/fake_console.h"
#include "run/run_driver.h"
#include "run/virtual_disk.h"

namespace {

namespace ref = moltar::reference;

constexpr size_t kRecordSize = 9471;
constexpr size_t kTitleOffset = 369;

[[noreturn]] void Fail(const std::string& what, const std::string& expected,
                       const std::string& actual) {
  std::fprintf(stderr, "%s\n  expected: %s\n  actual:   %s\n", what.c_str(), expected.c_str(),
               actual.c_str());
  std::abort();
}

// Bytes made readable: printable ASCII as it is, everything else as \xNN.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      text += escape;
    }
  }
  return text;
}

// ---- The parameters, captured independently of src/run.

struct Parameters {
  std::string board_directory, log_name, base_name;
  std::vector<std::string> colours;  // 17
  std::string background, pause;
};

// The arguments joined with blanks, divided into runs of bytes above 32.
std::vector<std::string> Words(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) joined += argument + " ";
  std::vector<std::string> words;
  std::string word;
  for (const char c : joined) {
    if (static_cast<unsigned char>(c) > 32) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

Parameters Capture(const std::vector<std::string>& words) {
  Parameters p;
  p.board_directory = words[0].substr(0, 40);
  p.log_name = words[1].substr(0, 40);
  p.base_name = words[2].substr(0, 40);
  for (size_t k = 0; k < 17; ++k) p.colours.push_back(words[3 + k].substr(0, 255));
  p.background = words[20].substr(0, 10);
  p.pause = words[21].substr(0, 10);
  return p;
}

// ---- The escape texts of the .ans file, from the colour rules.

std::string ForegroundSgr(const std::string& colour) {
  static const char* const kSgr[] = {"0;30m",    "0;34m", "0;32m", "0;36m", "0;31m", "0;35m",
                                     "0;31;33m", "0;37m", "1;30m", "1;34m", "1;32m", "1;36m",
                                     "1;31m",    "1;35m", "1;33m", "1;37m"};
  for (int i = 0; i < 16; ++i) {
    if (colour == std::to_string(i)) return kSgr[i];
  }
  return "";
}

std::string BackgroundBody(std::string background) {
  static const char* const kSgr[] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  const auto number = static_cast<int16_t>(
      static_cast<uint16_t>(static_cast<uint32_t>(ref::ParseInteger(background).value)));
  if (number > 7) background = "0";
  for (int i = 0; i < 8; ++i) {
    if (background == std::to_string(i)) return kSgr[i];
  }
  return background;
}

struct Escapes {
  std::vector<std::string> switches;  // ColourSwitch of role k at index k - 1
  std::string background, reset;
};

Escapes EscapesOf(const Parameters& p) {
  Escapes e;
  e.background = "\x1b[" + BackgroundBody(p.background);
  e.reset = "\x1b[40m";
  for (const std::string& colour : p.colours) {
    e.switches.push_back("\x1b[" + ForegroundSgr(colour) + e.background);
  }
  return e;
}

// ---- The .asc file from the reference tallies.

std::string Repeat(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

std::string CentredTitle(const std::string& board_title) {
  std::string title = board_title + " Transfer Statistics";
  for (;;) {
    title.insert(0, " ");
    if (title.size() > 70) break;
    title += " ";
    if (title.size() > 70) break;
  }
  return title;
}

std::string Cell(const std::string& figure) {
  std::string cell = figure;
  if (cell.size() <= 8) cell.insert(0, 9 - cell.size(), ' ');
  return cell + " ";
}

std::string PlainReport(const std::string& board_title, const ref::Tallies& finished, bool pause) {
  const std::string h = "\xCD";  // the double horizontal line
  const std::string v = "\xBA";  // the double vertical line
  const std::string eol = "\r\n";
  const std::string column = Repeat(h, 23);
  std::string text = "%CL%AO" + eol;
  text += "   \xC9" + Repeat(h, 71) + "\xBB" + eol;
  text += "   " + v + CentredTitle(board_title) + v + eol;
  text += "   \xCC" + column + "\xCB" + column + "\xCB" + column + "\xB9" + eol;
  text += "   " + v + "     Z-modem Stats     " + v + "  X,Y-modem(G) Stats   " + v +
          "     HS Link Stats     " + v + eol;
  text += "   \xCC" + column + "\xCE" + column + "\xCE" + column + "\xB9" + eol;
  static const char* const kLabels[2][5] = {
      {" Uploads    -", " Megs UL    -", " Top CPS UL -", " Low CPS UL -", " Avg CPS UL -"},
      {" Downloads  -", " Megs DL    -", " Top CPS DL -", " Low CPS DL -", " Avg CPS DL -"}};
  for (size_t direction = 0; direction < 2; ++direction) {
    if (direction == 1) text += "   " + Repeat(v + std::string(23, ' '), 3) + v + eol;
    for (size_t row = 0; row < 5; ++row) {
      text += "   " + v;
      for (size_t family = 0; family < 3; ++family) {
        const ref::Bucket& b = finished.buckets[family * 2 + direction];
        const std::string figure = row == 0   ? ref::FormatInteger(b.transfers)
                                   : row == 1 ? ref::FormatFixed(b.bytes, 1)
                                   : row == 2 ? ref::FormatInteger(b.top)
                                   : row == 3 ? ref::FormatInteger(b.low)
                                              : ref::FormatInteger(b.rates);
        text += kLabels[direction][row] + Cell(figure) + v;
      }
      text += eol;
    }
  }
  text += "   \xC8" + column + "\xCA" + column + "\xCA" + column + "\xBC" + eol;
  if (pause) text += eol + "%PA";
  return text;
}

// ---- The .ans file against the .asc file.

// True when deleting occurrences of `escapes` from `ans` can leave exactly
// `asc`. Only an ESC byte starts a deletion; an ESC that the title holds can
// stay, so every way is tried, and dead ends are remembered.
class Projection {
 public:
  Projection(std::string_view ans, std::string_view asc, std::vector<std::string> escapes)
      : ans_(ans), asc_(asc), escapes_(std::move(escapes)) {}

  bool Holds() { return Match(0, 0); }

  // The furthest .ans position any way of deleting reached.
  size_t reached() const { return reached_; }

 private:
  bool Match(size_t i, size_t j) {
    if (dead_.count({i, j}) != 0) return false;
    const std::pair<size_t, size_t> start{i, j};
    while (i < ans_.size() && ans_[i] != '\x1b') {
      if (j == asc_.size() || ans_[i] != asc_[j]) break;
      ++i;
      ++j;
    }
    reached_ = std::max(reached_, i);
    if (i < ans_.size() && ans_[i] != '\x1b') return Dead(start);
    if (i == ans_.size()) return j == asc_.size() || Dead(start);
    for (const std::string& escape : escapes_) {
      if (ans_.substr(i, escape.size()) == escape && Match(i + escape.size(), j)) return true;
    }
    if (j < asc_.size() && asc_[j] == '\x1b' && Match(i + 1, j + 1)) return true;
    return Dead(start);
  }

  bool Dead(std::pair<size_t, size_t> state) {
    dead_.insert(state);
    return false;
  }

  std::string_view ans_;
  std::string_view asc_;
  std::vector<std::string> escapes_;
  std::set<std::pair<size_t, size_t>> dead_;
  size_t reached_ = 0;
};

void CheckReports(const Parameters& p, const std::string& board_title, const ref::Tallies& finished,
                  moltar::VirtualDisk& disk) {
  const std::string& ans = disk.files[p.base_name + ".ans"];
  const std::string& asc = disk.files[p.base_name + ".asc"];
  if (asc.find('\x1b') != std::string::npos && board_title.find('\x1b') == std::string::npos) {
    Fail(".asc holds an escape byte that the title does not", "none", Visible(asc));
  }
  const std::string want_asc = PlainReport(board_title, finished, p.pause == "/yes");
  if (asc != want_asc) {
    size_t at = 0;
    while (at < asc.size() && at < want_asc.size() && asc[at] == want_asc[at]) ++at;
    Fail(".asc differs from the reference at byte " + std::to_string(at),
         Visible(want_asc.substr(at, 80)), Visible(asc.substr(at, 80)));
  }
  const Escapes e = EscapesOf(p);
  std::vector<std::string> escapes = e.switches;
  escapes.push_back(e.background);
  escapes.push_back(e.reset);
  escapes.push_back("\x1b[0;37m");
  Projection projection(ans, asc, escapes);
  if (!projection.Holds()) {
    const size_t at = projection.reached();
    const size_t from = at < 40 ? 0 : at - 40;
    Fail(".ans without its escape texts is not the .asc: no way past .ans byte " +
             std::to_string(at),
         "the .asc: " + Visible(asc.substr(0, 80)) + "...",
         "the .ans from byte " + std::to_string(from) + ": " + Visible(ans.substr(from, 120)));
  }
  size_t escape_bytes =
      50 * e.switches[0].size() + 17 * e.background.size() + 17 * e.reset.size() + 7;
  for (size_t role = 2; role <= 5; ++role) escape_bytes += e.switches[role - 1].size();
  for (size_t role = 6; role <= 17; ++role) escape_bytes += 5 * e.switches[role - 1].size();
  if (ans.size() != asc.size() + escape_bytes) {
    Fail(".ans size", std::to_string(asc.size() + escape_bytes), std::to_string(ans.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr size_t kReadSizes[] = {1, 2, 3, 5, 7, 64, 65, 80, 81, 4096, 65536, 1u << 20};
  const size_t read_size = kReadSizes[data[0] % 12];
  const uint8_t board_mode = data[1];
  const uint8_t title_length = data[2];
  const int other_keys = data[3] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const size_t arguments_end = std::min(rest.find('\0'), rest.size());
  const std::string_view after_arguments = rest.substr(std::min(arguments_end + 1, rest.size()));
  const size_t title_end = std::min(after_arguments.find('\0'), after_arguments.size());
  const std::string_view title_bytes = after_arguments.substr(0, std::min<size_t>(title_end, 255));
  const std::string_view log =
      after_arguments.substr(std::min(title_end + 1, after_arguments.size()));

  std::vector<std::string> arguments;
  const std::string_view argument_text = rest.substr(0, arguments_end);
  for (size_t at = 0; at <= argument_text.size();) {
    const size_t end = std::min(argument_text.find('\n', at), argument_text.size());
    arguments.emplace_back(argument_text.substr(at, end - at));
    at = end + 1;
  }

  std::string record(
      (board_mode & 0x80) != 0 ? (board_mode & 0x7Fu) * 74u : kRecordSize + (board_mode & 0x0Fu),
      '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  if (record.size() > kTitleOffset) record[kTitleOffset] = static_cast<char>(title_length);
  for (size_t i = 0; i < title_bytes.size() && kTitleOffset + 1 + i < record.size(); ++i) {
    record[kTitleOffset + 1 + i] = title_bytes[i];
  }

  moltar::FakeConsole console;
  for (int i = 0; i < other_keys; ++i) console.keys.push_back({moltar::Key::kCode, data[3] >> 2});
  console.keys.push_back({moltar::Key::kCode, 27});
  moltar::VirtualDisk disk;
  disk.read_size = read_size;

  const std::vector<std::string> words = Words(arguments);
  Parameters p;
  std::string log_read;  // what the run reads as its log
  if (words.size() >= 22) {
    p = Capture(words);
    disk.files[p.log_name] = std::string(log);
    disk.files[p.board_directory + "renegade.dat"] = record;  // a log of that name is this file
    log_read = disk.files[p.log_name];
  }
  const int exit_code = moltar::RunDriver(arguments, console, disk);

  if (words.size() < 22) {
    if (exit_code != 0 || !disk.opened.empty() || !disk.replaced.empty() ||
        console.Row(6) != "Please use (22) Parameters") {
      Fail("usage message for " + std::to_string(words.size()) + " words",
           "exit 0, no file, row 6 the usage",
           "exit " + std::to_string(exit_code) + ", row 6 " + Visible(console.Row(6)));
    }
    return 0;
  }
  if (record.size() < kRecordSize) {
    if (exit_code != 100 || !disk.replaced.empty()) {
      Fail("short board file", "exit 100, no report", "exit " + std::to_string(exit_code));
    }
    return 0;
  }
  ref::Tallies tallies = ref::TallyLog(log_read);
  const std::string progress = "Reading Line #" + std::to_string(tallies.lines);
  const std::string row = console.Row(11);
  if (row.substr(0, progress.size()) != progress ||
      (row.size() > progress.size() && !tallies.overflowed)) {
    Fail("progress line", progress, Visible(row));
  }
  if (tallies.overflowed) {
    if (exit_code != 205 || !disk.replaced.empty() ||
        console.standard_output.rfind("Runtime error 205 at ", 0) != 0) {
      Fail("byte sum overflow", "exit 205, no report",
           "exit " + std::to_string(exit_code) + ", " + Visible(console.standard_output));
    }
    return 0;
  }
  if (exit_code != 0 || console.Row(16) != "Operation Complete") {
    Fail("complete run", "exit 0",
         "exit " + std::to_string(exit_code) + ", " + Visible(console.standard_output));
  }
  ref::Finish(&tallies);
  const size_t title_size = std::min<size_t>(title_length, 40);
  CheckReports(p, record.substr(kTitleOffset + 1, title_size), tallies, disk);
  return 0;
}
