// The rules for one line of the transfer log.
//
// Design: the examination follows the line's layout literally: the rate
// text is what is left after two DropWords, the byte text the word after
// the first DropWord, each read by the number rules of text/number. The
// block scanner decides most lines faster from bit masks, but only where it
// can prove the same answer; every other line comes here.
#include "input/line_rules.h"

#include "text/number.h"

namespace moltar {

std::string_view DropWord(std::string_view text) {
  const size_t blank = text.find(kBlank);
  if (blank != std::string_view::npos) text.remove_prefix(blank);
  while (!text.empty() && text.front() == kBlank) text.remove_prefix(1);
  return text;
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
