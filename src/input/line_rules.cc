// The rules for one line of the transfer log.
//
// Design: the examination follows the line's layout literally: the rate
// text is what is left after two DropWords, the byte text the word after
// the first DropWord, each read by the number rules of text/number. The
// block scanner decides most lines faster from bit masks, but only where it
// can prove the same answer; every other line comes here.
#include "input/line_rules.h"

#include <bit>
#include <cstdint>

#include "input/little_endian.h"
#include "text/number.h"

namespace moltar {

std::string_view DropWord(std::string_view text) {
  const size_t blank = text.find(kBlank);
  size_t at = blank == std::string_view::npos ? 0 : blank;
  // Columns padded with blanks are common: the blanks are skipped eight at
  // a time while eight bytes are left.
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  static_assert(kBlank == 0x20);
  while (at + 8 <= text.size()) {
    const uint64_t other = LoadLittleEndian64(text.data() + at) ^ kBlanks;
    if (other != 0) {
      at += static_cast<size_t>(std::countr_zero(other)) / 8;
      return text.substr(at);
    }
    at += 8;
  }
  while (at < text.size() && text[at] == kBlank) ++at;
  return text.substr(at);
}

std::optional<TransferEntry> ExamineTransferLine(std::string_view line) {
  line = line.substr(0, kTransferLineCapacity);
  const int32_t rate = ParseInteger(DropWord(DropWord(line))).value;
  if (!IsAdmittedRate(rate) || line.empty()) return std::nullopt;
  const uint8_t bucket = BucketOfCode(line.front());
  if (bucket == kNoBucket) return std::nullopt;
  const std::string_view fields = DropWord(line);
  const size_t blank = fields.find(kBlank);
  const std::string_view byte_text =
      blank == std::string_view::npos ? std::string_view() : fields.substr(0, blank);
  TransferEntry entry;
  entry.family = static_cast<ProtocolFamily>(bucket / kDirectionCount);
  entry.direction = static_cast<TransferDirection>(bucket % kDirectionCount);
  entry.bytes = ParseReal(byte_text).value;
  entry.rate = rate;
  return entry;
}

}  // namespace moltar
