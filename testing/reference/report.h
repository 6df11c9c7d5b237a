// The reference of what the report files hold: the command line's words
// and their capture, the colour texts, and the whole bytes of the .ans and
// .asc files for a board title and the finished figures.
//
// Guarantees: builds each file as one string, line by line in the order
// the table is drawn; nothing here shares code with src/.
#ifndef MOLTAR_TESTING_REFERENCE_REPORT_H_
#define MOLTAR_TESTING_REFERENCE_REPORT_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "reference/log.h"

namespace moltar::reference {

inline constexpr size_t kParameterCount = 22;
inline constexpr size_t kColourCount = 17;

// The words of a command line: the arguments joined with blanks, divided
// into runs of bytes above 32.
std::vector<std::string> Words(const std::vector<std::string>& arguments);

// The 22 parameters, each cut to what the program keeps of it.
struct Parameters {
  std::string board_directory;                    // 40
  std::string log_name;                           // 40
  std::string base_name;                          // 40
  std::array<std::string, kColourCount> colours;  // 255 each
  std::string background;                         // 10
  std::string pause;                              // 10
};

// Captures the first 22 words; `words` must hold at least 22.
Parameters Capture(const std::vector<std::string>& words);

// The file names a run reads and writes.
std::string BoardFileName(const Parameters& parameters);
std::string AnsFileName(const Parameters& parameters);
std::string AscFileName(const Parameters& parameters);

enum class Pass { kAns, kAsc };

// The whole content of the .ans or the .asc file.
std::string ReportText(Pass pass, const Parameters& parameters, const std::string& board_title,
                       const std::array<Figures, kBucketCount>& figures);

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_REPORT_H_
