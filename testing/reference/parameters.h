// The reference of the command line: its words, and the 22 parameters
// captured from them with the names of the files a run uses.
//
// Guarantees: nothing here shares code with src/.
#ifndef MOLTAR_TESTING_REFERENCE_PARAMETERS_H_
#define MOLTAR_TESTING_REFERENCE_PARAMETERS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace moltar::reference {

inline constexpr size_t kParameterCount = 22;
inline constexpr size_t kColourCount = 17;

// The words of a command line: the arguments joined with blanks, divided
// into runs of bytes above 32.
std::vector<std::string> Words(const std::vector<std::string>& arguments);

// The 22 parameters, each cut to what the program keeps of it; the three
// file names are kept whole.
struct Parameters {
  std::string board_directory;
  std::string log_name;
  std::string base_name;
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

}  // namespace moltar::reference

#endif  // MOLTAR_TESTING_REFERENCE_PARAMETERS_H_
