#include "input/line_scan/kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/line_scan.h"
#include "input/line_scan/kernel_avx2.h"
#include "input/line_scan/kernel_portable.h"
#include "input/line_scan/kernel_sse2.h"
#include "support/random.h"

namespace moltar::line_scan {
namespace {

using namespace std::string_view_literals;

struct Kernel {
  const char* name;
  uint64_t (*carriage_returns)(const char*);
  uint64_t (*blanks)(const char*);
  FieldDigits (*field_digits)(const char*, const char*, size_t);
  uint64_t (*count_ones)(uint64_t);
};

std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels = {{"portable", PortableKernel::CarriageReturnsOf,
                                  PortableKernel::BlanksOf, PortableKernel::FieldDigitsOf,
                                  PortableKernel::CountOnes}};
#if defined(__SSE2__)
  kernels.push_back({"SSE2", Sse2Kernel::CarriageReturnsOf, Sse2Kernel::BlanksOf,
                     Sse2Kernel::FieldDigitsOf, Sse2Kernel::CountOnes});
#endif
#if MOLTAR_HAVE_AVX2_SCAN
  if (CpuHasAvx2Scan()) {
    kernels.push_back({"AVX2", Avx2Kernel::CarriageReturnsOf, Avx2Kernel::BlanksOf,
                       Avx2Kernel::FieldDigitsOf, Avx2Kernel::CountOnes});
  }
#endif
  return kernels;
}

// Bit i set where byte i of the first `count` bytes is `byte`.
uint64_t MaskOf(std::string_view bytes, size_t count, char byte) {
  uint64_t mask = 0;
  for (size_t i = 0; i < count; ++i) mask |= uint64_t{bytes[i] == byte} << i;
  return mask;
}

void ExpectMasksOfEveryKernel(std::string_view window, const std::string& what) {
  for (const Kernel& kernel : Kernels()) {
    EXPECT_EQ(MaskOf(window, kWindow, '\r'), kernel.carriage_returns(window.data()))
        << kernel.name << ", " << what;
    EXPECT_EQ(MaskOf(window, kLineBytes, ' '), kernel.blanks(window.data()))
        << kernel.name << ", " << what;
  }
}

// Word-at-a-time compares carry and borrow between neighbouring bytes: every
// pair of byte values, within a word and across the boundary of two, beside
// a carriage return and a blank.
TEST(ScanKernels, MaskEveryPairOfNeighbouringBytes) {
  std::string window(kWindow, 'x');
  window[2] = '\r';
  window[12] = ' ';
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      for (const size_t at : {3u, 7u, 13u, 31u}) {
        std::string bytes = window;
        bytes[at] = static_cast<char>(a);
        bytes[at + 1] = static_cast<char>(b);
        ExpectMasksOfEveryKernel(bytes, "bytes " + std::to_string(a) + ", " + std::to_string(b) +
                                            " at " + std::to_string(at));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(ScanKernels, MaskRandomBytes) {
  static constexpr std::string_view kAlphabet =
      "\r\r\r \n\x0c\x0d\x1a!,-0123456789\x80\x8d\xa0\xad\xff"sv;
  test_support::Random random{5};
  for (int round = 0; round < 20000; ++round) {
    std::string window(kWindow, ' ');
    for (char& c : window) {
      c = random.Below(3) == 0 ? static_cast<char>(random.Below(256))
                               : kAlphabet[random.Below(kAlphabet.size())];
    }
    ExpectMasksOfEveryKernel(window, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

// The line ends of a window are counted by the kernel; the count without a
// popcount instruction is checked here too, though this build may not use it.
TEST(ScanKernels, CountTheBitsOfEveryMask) {
  const struct Case {
    uint64_t bits;
    uint64_t expected;
  } cases[] = {
      {0, 0},
      {~uint64_t{0}, 64},
      {1, 1},
      {uint64_t{1} << 63, 1},
      {0x8000000000000001u, 2},
      {0x5555555555555555u, 32},
      {0xFF00FF00FF00FF00u, 32},
      {0x0123456789ABCDEFu, 32},
      {0xFFFFFFFF00000000u, 32},
      {0x7FFFFFFFFFFFFFFFu, 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CountOnesWithoutInstruction(c.bits)) << std::hex << c.bits;
    for (const Kernel& kernel : Kernels()) {
      EXPECT_EQ(c.expected, kernel.count_ones(c.bits)) << kernel.name << ", " << std::hex << c.bits;
    }
  }
  test_support::Random random{9};
  for (int round = 0; round < 10000; ++round) {
    uint64_t bits = 0;
    uint64_t expected = 0;
    for (size_t i = 0; i < 64; ++i) {
      const bool set = random.Below(4) == 0;
      bits |= uint64_t{set} << i;
      expected += set;
    }
    ASSERT_EQ(expected, CountOnesWithoutInstruction(bits)) << std::hex << bits;
  }
}

// What reading `count` characters before `end` must give: bit i of the 8
// bytes before it set for a digit or a byte not read, a "+" first reading
// as a 0 when at most 8 are read; and, when all are digits, their value.
struct Reading {
  uint32_t digit_bits = 0;
  uint64_t value = 0;
};
Reading ReadingOf(const char* end, size_t count) {
  Reading reading;
  const size_t read = count < 8 ? count : 8;
  for (size_t i = 0; i < 8; ++i) {
    const char c = end[i - 8];
    const bool sign = count <= 8 && i == 8 - count && c == '+';
    if (i < 8 - read || sign || (c >= '0' && c <= '9')) reading.digit_bits |= 1u << i;
    const uint64_t digit = sign ? 0 : static_cast<uint64_t>(c - '0');
    if (i >= 8 - read) reading.value = reading.value * 10 + digit;
  }
  return reading;
}

void ExpectEveryKernelReads(const std::string& text, size_t byte_end, size_t rate_end,
                            size_t byte_count, size_t rate_count) {
  const char* const p = text.data();
  const Reading bytes = ReadingOf(p + byte_end, byte_count);
  const Reading rate = ReadingOf(p + rate_end, rate_count);
  const size_t counts = FieldCounts(byte_count, rate_count);
  for (const Kernel& kernel : Kernels()) {
    const std::string what = std::string(kernel.name) + ": \"" + text + "\", counts " +
                             std::to_string(byte_count) + " and " + std::to_string(rate_count);
    const FieldDigits digits = kernel.field_digits(p + byte_end, p + rate_end, counts);
    EXPECT_EQ(bytes.digit_bits | rate.digit_bits << 8, digits.digit_bits) << what;
    if (bytes.digit_bits == 0xFF) {
      EXPECT_EQ(bytes.value, digits.bytes) << what;
    }
    if (rate.digit_bits == 0xFF) {
      EXPECT_EQ(rate.value, digits.rate) << what;
    }
  }
}

// Both numbers of every digit count up to 15 (above 8 the last 8 are read),
// of digits alone, with a "+" first or with a byte that is nearly a digit.
TEST(ScanKernels, ReadBothNumbersOfEveryDigitCount) {
  static constexpr std::string_view kIntruders = "+-/:. \r\x80\xb0\xb9"sv;
  test_support::Random random{9};
  for (size_t byte_count = 0; byte_count < kCountsRead; ++byte_count) {
    for (size_t rate_count = 0; rate_count < kCountsRead; ++rate_count) {
      for (int round = 0; round < 40; ++round) {
        // 8 bytes, the byte count, 8 more, the rate.
        std::string text = random.Digits(16) + " " + random.Digits(8) + random.Digits(8);
        const size_t byte_end = 16;
        const size_t rate_end = text.size();
        if (round % 4 == 1 && byte_count >= 1)
          text[byte_end - std::min<size_t>(byte_count, 8)] = '+';
        if (round % 4 == 2 && rate_count >= 1)
          text[rate_end - std::min<size_t>(rate_count, 8)] = '+';
        if (round % 4 == 3) {
          text[random.Below(text.size())] = kIntruders[random.Below(kIntruders.size())];
        }
        ExpectEveryKernelReads(text, byte_end, rate_end, byte_count, rate_count);
      }
      if (HasFailure()) return;
    }
  }
  // Counts of 16 or more read as 15: the last 8 bytes, no sign.
  EXPECT_EQ(FieldCounts(15, 15), FieldCounts(16, 80));
}

TEST(ScanKernels, ReadRandomBytesAsTheyStand) {
  test_support::Random random{13};
  for (int round = 0; round < 20000; ++round) {
    std::string text(24, ' ');
    for (char& c : text) {
      c = random.Below(2) == 0 ? static_cast<char>('0' + random.Below(10))
                               : static_cast<char>(random.Below(256));
    }
    ExpectEveryKernelReads(text, 8 + random.Below(9), 8 + random.Below(17), random.Below(16),
                           random.Below(16));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace moltar::line_scan
