// moltar_numbers: reads number texts the way moltar reads a log's numbers.
//
//   moltar_numbers IN OUT
//
// IN holds one text a line (a CR before the LF is dropped). For each, OUT
// gets one line: the text, then the real it reads as (the bits of the
// double in hexadecimal, so no printing of floating point can differ) and
// its error position, the integer it reads as and its error position, and
// the real with 11 decimals. Both files are read and written as bytes, so
// every build of the program, Linux or Windows, 32 or 64 bits, writes the
// same OUT for the same IN: the Windows comparison relies on that.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "text/number.h"

namespace {

std::string Hex(uint64_t bits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; bits >>= 4) text[i] = kDigits[bits & 15];
  return text;
}

std::string Reading(std::string_view text) {
  const moltar::RealReading real = moltar::ParseReal(text);
  const moltar::IntegerReading integer = moltar::ParseInteger(text);
  std::string line(text);
  line += '\t' + Hex(std::bit_cast<uint64_t>(real.value));
  line += '\t' + moltar::FormatInteger(real.error_position);
  line += '\t' + moltar::FormatInteger(integer.value);
  line += '\t' + moltar::FormatInteger(integer.error_position);
  line += '\t' + moltar::FormatFixed(real.value, 11);
  line += '\n';
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: moltar_numbers IN OUT\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "moltar_numbers: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string input;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) input.append(buffer, got);
  const bool read = std::ferror(in) == 0;
  std::fclose(in);
  if (!read) {
    std::fprintf(stderr, "moltar_numbers: cannot read %s\n", argv[1]);
    return 1;
  }

  std::string output;
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string_view text(input.data() + start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    output += Reading(text);
    start = end + 1;
  }

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "moltar_numbers: cannot create %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fwrite(output.data(), 1, output.size(), out) == output.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "moltar_numbers: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
