// A copy of some bytes laid out as the log reader lays out a block for the
// block scanner (line_scan.h): zeroed slack in front of it and after it.
// The unit tests and the fuzz targets scan such copies, so that a read
// beyond the slack is one a sanitizer sees.
#ifndef MOLTAR_TESTING_SUPPORT_PADDED_BLOCK_H_
#define MOLTAR_TESTING_SUPPORT_PADDED_BLOCK_H_

#include <cstring>
#include <string_view>
#include <vector>

#include "input/line_scan.h"

namespace moltar::test_support {

class PaddedBlock {
 public:
  explicit PaddedBlock(std::string_view bytes)
      : buffer_(kScanSlackBefore + bytes.size() + kScanSlackAfter, 0), size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(buffer_.data() + kScanSlackBefore, bytes.data(), bytes.size());
  }
  std::string_view view() const { return {buffer_.data() + kScanSlackBefore, size_}; }

 private:
  std::vector<char> buffer_;
  size_t size_;
};

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_PADDED_BLOCK_H_
