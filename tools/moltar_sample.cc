// moltar_sample: writes sample input for moltar.
//
//   moltar_sample board FILE TITLE                a board configuration record
//   moltar_sample log FILE BYTES [SEED [LAYOUT]]  a transfer log of at most BYTES bytes
//
// The record is the board software's first record: zeros, except for the
// title's length byte at offset 369 and the title after it. The log has
// CR LF lines "code bytes rate" over all six protocol codes, byte counts
// mostly from 1 KB to 10 MB and rates of 101 to 4000 CPS. About one line in
// seven is not admitted (a rate out of range, a code of no protocol, a
// comment, an empty line, a unit after the rate).
//
// LAYOUT "single" (the default) writes single blanks between the fields, as
// most boards do, with a few rarer forms among the admitted lines (extra
// blanks, a sign, "$" hexadecimal). LAYOUT "mixed" writes every layout that
// real logs have, as described under Sample logs in the README: runs of
// blanks, right-aligned columns, longer code words, "+" and leading zeros,
// "$" rates, byte counts with a point or an exponent, leading blanks, tabs,
// text after the rate and lines over 80 characters. LAYOUT "scaled" writes
// byte counts with exponents beyond 22 either way and fractions among
// ordinary lines: the benchmark's log for the exact scaling of numbers.
//
// The same BYTES, SEED and LAYOUT always give the same log, on every
// platform. BYTES may end in K, M or G (binary multiples).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "input/board_config.h"

namespace {

constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

int Usage() {
  std::fputs(
      "usage: moltar_sample board FILE TITLE\n"
      "       moltar_sample log FILE BYTES [SEED [single|mixed|scaled]]\n",
      stderr);
  return kUsageExit;
}

int Failure(const char* what, const char* path) {
  std::fprintf(stderr, "moltar_sample: cannot %s %s\n", what, path);
  return kFailureExit;
}

// Reads decimal digits with an optional K, M or G after them. Rejects
// anything else, and values above 2^62.
bool ParseCount(std::string_view text, uint64_t* value) {
  uint64_t result = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result = result * 10 + static_cast<uint64_t>(text[i] - '0');
    if (result > (uint64_t{1} << 62)) return false;
  }
  if (i == 0) return false;
  if (i + 1 == text.size()) {
    const char unit = text[i];
    const unsigned shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
    if (shift == 0 || result > (uint64_t{1} << (62 - shift))) return false;
    result <<= shift;
  } else if (i != text.size()) {
    return false;
  }
  *value = result;
  return true;
}

// splitmix64: small, fast and the same everywhere. It is this tool's own:
// examples/ and the benchmark's logs are fixed by it byte for byte, so it
// stays apart from the tests' generator (testing/support/random.h).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  // A number in [low, high] (a span below 2^32), by a multiplication
  // rather than a division.
  uint64_t Between(uint64_t low, uint64_t high) {
    return low + (((Next() >> 32) * (high - low + 1)) >> 32);
  }

 private:
  uint64_t state_;
};

// The text being written: lines are appended to a buffer that always has
// room for one more line (none is longer than 120 bytes).
struct Line {
  char* text;
  size_t size = 0;

  template <size_t kSize>
  void Append(const char (&part)[kSize]) {
    std::memcpy(text + size, part, kSize - 1);
    size += kSize - 1;
  }
  void Append(char c) { text[size++] = c; }
  void AppendText(std::string_view part) {
    std::memcpy(text + size, part.data(), part.size());
    size += part.size();
  }
  // `count` is small: a run of blanks.
  void Append(char c, uint64_t count) {
    std::memset(text + size, c, static_cast<size_t>(count));
    size += static_cast<size_t>(count);
  }
  template <uint64_t kBase = 10>
  void AppendNumber(uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    size_t count = 1;
    for (uint64_t rest = value / kBase; rest != 0; rest /= kBase) ++count;
    size += count;
    for (size_t i = 1; i <= count; ++i, value /= kBase) text[size - i] = kDigits[value % kBase];
  }
  // The number right-aligned in `width` characters (wider numbers stand as
  // they are).
  void AppendAligned(uint64_t value, size_t width) {
    size_t digits = 1;
    for (uint64_t rest = value / 10; rest != 0; rest /= 10) ++digits;
    if (digits < width) Append(' ', width - digits);
    AppendNumber(value);
  }
};

// A byte count as a board sees them: spread evenly over the orders of
// magnitude from 1 KB to 10 MB, with one in fifty from 10 MB to 100 MB and
// one in a thousand from 100 MB to 1 GB.
uint64_t ByteCount(Random& random) {
  const uint64_t pick = random.Between(0, 999);
  uint64_t order = pick == 0 ? 5 : pick <= 20 ? 4 : random.Between(0, 3);
  uint64_t low = 1000;
  for (; order > 0; --order) low *= 10;
  return random.Between(low, low * 10 - 1);
}

char AdmittedCode(Random& random) {
  static constexpr char kCodes[] = "ZZZZZzzzzzzzzzRSHHhhh";
  return kCodes[random.Between(0, sizeof kCodes - 2)];
}

// A line the board writes between transfers, which counts as no transfer.
void AppendBoardComment(Random& random, Line* line) {
  line->Append("*** Log opened by the board, node ");
  line->AppendNumber(random.Between(1, 8));
  line->Append(" ***");
}

// One log line of the single-blank layout, without its line end.
void MakeSingleBlankLine(Random& random, uint64_t /*line_number*/, Line* line) {
  const uint64_t kind = random.Between(0, 6 * 200 + 199);
  if (kind < 6 * 200) {  // admitted
    line->Append(AdmittedCode(random));
    const uint64_t bytes = ByteCount(random);
    const uint64_t rate = random.Between(101, 4000);
    const uint64_t form = kind % 200;
    if (form == 0) {
      line->Append("  ");
      line->AppendNumber(bytes);
      line->Append("   ");
      line->AppendNumber(rate);
    } else if (form == 1) {
      line->Append(' ');
      line->AppendNumber(bytes);
      line->Append(" $");
      line->AppendNumber<16>(rate);
    } else if (form == 2) {
      line->Append("modem ");
      line->AppendNumber(bytes);
      line->Append(" +");
      line->AppendNumber(rate);
    } else {
      line->Append(' ');
      line->AppendNumber(bytes);
      line->Append(' ');
      line->AppendNumber(rate);
    }
    return;
  }
  switch (kind % 8) {
    case 0:
    case 1:  // too slow
      line->Append(AdmittedCode(random));
      line->Append(' ');
      line->AppendNumber(ByteCount(random));
      line->Append(' ');
      line->AppendNumber(random.Between(0, 100));
      break;
    case 2:  // too fast
      line->Append(AdmittedCode(random));
      line->Append(' ');
      line->AppendNumber(ByteCount(random));
      line->Append(' ');
      line->AppendNumber(random.Between(4001, 57600));
      break;
    case 3:
    case 4: {  // a code of no protocol
      static constexpr char kOthers[] = "rsXxKk1 ";
      line->Append(kOthers[random.Between(0, sizeof kOthers - 2)]);
      line->Append(' ');
      line->AppendNumber(ByteCount(random));
      line->Append(' ');
      line->AppendNumber(random.Between(101, 4000));
      break;
    }
    case 5:  // a unit after the rate
      line->Append(AdmittedCode(random));
      line->Append(' ');
      line->AppendNumber(ByteCount(random));
      line->Append(' ');
      line->AppendNumber(random.Between(101, 4000));
      line->Append(" cps");
      break;
    case 6:
      AppendBoardComment(random, line);
      break;
    default:  // an empty line
      break;
  }
}

// The byte count written as a board with a point or an exponent would
// write it; the value stays the whole count (a mantissa of up to three
// decimals, an exponent that makes up for them).
void AppendScaledCount(Random& random, uint64_t bytes, Line* line) {
  if (random.Between(0, 1) == 0) {  // 123456 as 123.456E3
    line->AppendNumber(bytes / 1000);
    line->Append('.');
    const uint64_t rest = bytes % 1000;
    line->Append(static_cast<char>('0' + rest / 100));
    line->Append(static_cast<char>('0' + rest / 10 % 10));
    line->Append(static_cast<char>('0' + rest % 10));
    line->AppendText(random.Between(0, 1) == 0 ? "E3" : "e+03");
  } else {  // 123456 as 1234.56E2
    line->AppendNumber(bytes / 100);
    line->Append('.');
    line->Append(static_cast<char>('0' + bytes / 10 % 10));
    line->Append(static_cast<char>('0' + bytes % 10));
    line->Append("E2");
  }
}

// A code, a byte count and a rate with `separator` between them.
void AppendFields(char code, char separator, uint64_t bytes, uint64_t rate, Line* line) {
  line->Append(code);
  line->Append(separator);
  line->AppendNumber(bytes);
  line->Append(separator);
  line->AppendNumber(rate);
}

// One log line of the mixed layout, without its line end.
void MakeMixedLine(Random& random, uint64_t /*line_number*/, Line* line) {
  const uint64_t kind = random.Between(0, 999);
  const char code = AdmittedCode(random);
  const uint64_t bytes = ByteCount(random);
  const uint64_t rate = random.Between(101, 4000);
  if (kind < 860) {  // admitted
    line->Append(code);
    if (kind < 400) {  // single blanks
      line->Append(' ');
      line->AppendNumber(bytes);
      line->Append(' ');
      line->AppendNumber(rate);
    } else if (kind < 550) {  // runs of blanks
      line->Append(' ', random.Between(1, 4));
      line->AppendNumber(bytes);
      line->Append(' ', random.Between(1, 6));
      line->AppendNumber(rate);
    } else if (kind < 750) {  // right-aligned columns
      line->AppendAligned(bytes, 12);
      line->AppendAligned(rate, 6);
    } else if (kind < 790) {  // a longer code word, aligned columns
      line->AppendText(kind % 2 == 0 ? "modem" : "-32");
      line->AppendAligned(bytes, 10);
      line->AppendAligned(rate, 6);
    } else if (kind < 810) {  // "+" before the rate
      line->Append(' ');
      line->AppendNumber(bytes);
      line->Append(" +");
      line->AppendNumber(rate);
    } else if (kind < 830) {  // leading zeros
      line->Append(' ');
      if (kind % 2 == 0) line->Append("00");
      line->AppendNumber(bytes);
      line->Append(" 0");
      line->AppendNumber(rate);
    } else if (kind < 840) {  // a hexadecimal rate
      line->Append(' ');
      line->AppendNumber(bytes);
      line->Append(" $");
      line->AppendNumber<16>(rate);
    } else if (kind < 850) {  // a byte count with a point or an exponent
      line->Append(' ');
      AppendScaledCount(random, bytes, line);
      line->Append(' ');
      line->AppendNumber(rate);
    } else {  // no byte count
      line->Append("  ");
      line->AppendNumber(rate);
    }
    return;
  }
  switch (kind % 10) {
    case 0:  // too slow
    case 1:
      line->Append(code);
      line->AppendAligned(bytes, 12);
      line->AppendAligned(random.Between(0, 100), 6);
      break;
    case 2:  // too fast
      AppendFields(code, ' ', bytes, random.Between(4001, 57600), line);
      break;
    case 3: {  // a code of no protocol
      static constexpr char kOthers[] = "rsXxKk1";
      AppendFields(kOthers[random.Between(0, sizeof kOthers - 2)], ' ', bytes, rate, line);
      break;
    }
    case 4:  // leading blanks
      line->Append(' ', random.Between(1, 3));
      AppendFields(code, ' ', bytes, rate, line);
      break;
    case 5:  // tabs between the fields
      AppendFields(code, '\t', bytes, rate, line);
      break;
    case 6:  // text after the rate
      AppendFields(code, ' ', bytes, rate, line);
      line->AppendText(kind % 2 == 0 ? " cps" : "cps");
      break;
    case 7:  // over 80 characters: the rate is cut
      line->Append(code);
      line->AppendAligned(bytes, 70);
      line->AppendAligned(rate, 12);
      break;
    case 8:
      AppendBoardComment(random, line);
      break;
    default:  // an empty line
      break;
  }
}

// One log line of the scaled layout, without its line end: byte counts whose
// scale lies beyond 10^22 either way ("4713E24", "5E-63"), which the exact
// path reads, among ordinary lines; every 32nd line has a fraction
// ("123456.5"), so each 4 KiB of the log holds at least two of them.
void MakeScaledLine(Random& random, uint64_t line_number, Line* line) {
  const char code = AdmittedCode(random);
  const uint64_t rate = random.Between(101, 4000);
  line->Append(code);
  line->Append(' ');
  const uint64_t kind = random.Between(0, 9);
  if (line_number % 32 == 0) {
    line->AppendNumber(ByteCount(random));
    line->Append('.');
    line->AppendNumber(random.Between(1, 9));
  } else if (kind < 4) {  // up to 10^30, so that a 1 GiB log sums within the reals
    line->AppendNumber(random.Between(1, 9999));
    line->Append('E');
    line->AppendNumber(random.Between(23, 26));
  } else if (kind < 8) {  // down to 10^-63, most below the smallest real
    line->AppendNumber(random.Between(1, 999999));
    line->Append("E-");
    line->AppendNumber(random.Between(23, 63));
  } else {
    line->AppendNumber(ByteCount(random));
  }
  line->Append(' ');
  line->AppendNumber(rate);
}

int WriteBoard(const char* path, std::string_view title) {
  std::string record(moltar::kBoardRecordSize, '\0');
  const size_t stored = title.size() < 255 ? title.size() : 255;
  record[moltar::kBoardTitleOffset] = static_cast<char>(stored);
  record.replace(moltar::kBoardTitleOffset + 1, stored, title.substr(0, stored));
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Failure("create", path);
  const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  if (std::fclose(file) != 0 || !written) return Failure("write", path);
  return 0;
}

// Makes line number `line_number` (from 0) of a log.
using LineMaker = void (*)(Random&, uint64_t line_number, Line*);

int WriteLog(const char* path, uint64_t size, uint64_t seed, LineMaker make_line) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return Failure("create", path);
  constexpr size_t kChunk = size_t{1} << 20;
  constexpr size_t kLongestLine = 120;
  std::string buffer(kChunk + kLongestLine, '\0');
  Line line{buffer.data()};
  Random random(seed);
  uint64_t written = 0;
  bool ok = true;
  for (uint64_t line_number = 0; ok; ++line_number) {
    const size_t line_start = line.size;
    make_line(random, line_number, &line);
    line.Append("\r\n");
    if (written + line.size > size) {
      line.size = line_start;
      break;
    }
    if (line.size >= kChunk) {
      ok = std::fwrite(line.text, 1, line.size, file) == line.size;
      written += line.size;
      line.size = 0;
    }
  }
  ok = ok && std::fwrite(line.text, 1, line.size, file) == line.size;
  if (std::fclose(file) != 0 || !ok) return Failure("write", path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "board" && argc == 4) return WriteBoard(argv[2], argv[3]);
  if (command == "log" && argc >= 4 && argc <= 6) {
    uint64_t size = 0;
    uint64_t seed = 1;
    if (!ParseCount(argv[3], &size) || (argc >= 5 && !ParseCount(argv[4], &seed))) return Usage();
    const std::string_view layout = argc == 6 ? argv[5] : "single";
    if (layout == "single") return WriteLog(argv[2], size, seed, MakeSingleBlankLine);
    if (layout == "mixed") return WriteLog(argv[2], size, seed, MakeMixedLine);
    if (layout == "scaled") return WriteLog(argv[2], size, seed, MakeScaledLine);
  }
  return Usage();
}
