// Fuzz target for the number rules: ParseInteger, ParseReal, FormatInteger
// and FormatFixed against the reference in testing/reference, plus round
// trips between the readers and writers.
//
// The whole input is one text for both readers (any bytes: blanks, signs,
// "$", points, exponents and everything else). Its first 8 bytes are also
// read as the bits of a double and as a 64-bit integer, and the ninth byte
// chooses the number of decimals (0 to 13, beyond 11 counting as 11), so
// the writers see every finite double and integer while the parsed value
// and its megabyte figure give them the realistic ones. A difference aborts
// with both answers printed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "reference/numbers.h"
#include "text/number.h"

namespace {

namespace ref = moltar::reference;

[[noreturn]] void Fail(const char* what, const std::string& input, const std::string& expected,
                       const std::string& actual) {
  std::fprintf(stderr, "%s differs for input of %zu bytes\n  expected: %s\n  actual:   %s\n", what,
               input.size(), expected.c_str(), actual.c_str());
  std::abort();
}

std::string Show(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
  return text;
}

void CheckReaders(const std::string& text) {
  const ref::IntegerReading want_integer = ref::ParseInteger(text);
  const moltar::IntegerReading got_integer = moltar::ParseInteger(text);
  if (want_integer.value != got_integer.value ||
      want_integer.error_position != got_integer.error_position) {
    Fail("ParseInteger", text,
         std::to_string(want_integer.value) + " at " + std::to_string(want_integer.error_position),
         std::to_string(got_integer.value) + " at " + std::to_string(got_integer.error_position));
  }
  const ref::RealReading want_real = ref::ParseReal(text);
  const moltar::RealReading got_real = moltar::ParseReal(text);
  // Where reading stopped is left open for reals; whether it failed is not.
  if (want_real.value != got_real.value ||
      (want_real.error_position == 0) != (got_real.error_position == 0)) {
    Fail("ParseReal", text,
         Show(want_real.value) + " at " + std::to_string(want_real.error_position),
         Show(got_real.value) + " at " + std::to_string(got_real.error_position));
  }
}

void CheckFormatFixed(double value, int decimals, const std::string& input) {
  if (!std::isfinite(value) || (value == 0 && std::signbit(value))) return;
  const std::string want = ref::FormatFixed(value, decimals);
  const std::string got = moltar::FormatFixed(value, decimals);
  if (want != got) {
    Fail("FormatFixed", input, Show(value) + ", " + std::to_string(decimals) + " -> " + want, got);
  }
  // Read back, the text lies within one unit of its last written place of
  // the value (11 significant digits at most, `decimals` places at most; the
  // place is taken one higher, as log10 may miss a power of ten by one). The
  // bound keeps the text within 38 digits, which every reader takes alike.
  if (std::fabs(value) < 1e25) {
    const moltar::RealReading back = moltar::ParseReal(got);
    const int d = decimals > 11 ? 11 : decimals;
    int power = 0;
    if (value != 0) power = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int place = -d > power - 9 ? -d : power - 9;
    const double slack = 1.000001 * std::pow(10.0, place) + 1e-15 * std::fabs(value);
    if (back.error_position != 0 || std::fabs(back.value - value) > slack) {
      Fail("FormatFixed read back", input, Show(value), got + " read as " + Show(back.value));
    }
  }
}

void CheckFormatInteger(int64_t value, const std::string& input) {
  const std::string want = ref::FormatInteger(value);
  const std::string got = moltar::FormatInteger(value);
  if (want != got) Fail("FormatInteger", input, want, got);
  // Every 32-bit value but the lowest reads back as itself.
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  const moltar::IntegerReading back = moltar::ParseInteger(moltar::FormatInteger(low));
  const bool readable = low != INT32_MIN;
  if (back.value != (readable ? low : 0) || (back.error_position == 0) != readable) {
    Fail("ParseInteger(FormatInteger)", input, std::to_string(readable ? low : 0),
         std::to_string(back.value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckReaders(text);

  const int decimals = size > 8 ? data[8] % 14 : 1;
  const double parsed = moltar::ParseReal(text).value;
  CheckFormatFixed(parsed, decimals, text);
  CheckFormatFixed(parsed * ref::kMegabyteFactor, 1, text);

  if (size >= 8) {
    double bits_as_double = 0;
    int64_t bits_as_integer = 0;
    std::memcpy(&bits_as_double, data, sizeof bits_as_double);
    std::memcpy(&bits_as_integer, data, sizeof bits_as_integer);
    CheckFormatFixed(bits_as_double, decimals, text);
    CheckFormatInteger(bits_as_integer, text);
  } else {
    CheckFormatInteger(moltar::ParseInteger(text).value, text);
  }
  return 0;
}
