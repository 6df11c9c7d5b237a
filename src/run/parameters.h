// The command line: 22 positional words, captured at their capacities.
//
// A word is a longest run of bytes above 32; bytes 32 and below only
// separate words. The arguments the operating system hands over are joined
// with blanks and divided again by that rule, so a tab inside an argument
// splits it and quotation marks are ordinary characters. Capture never
// fails. The three file names are kept whole, however long: a cut name
// would read or write some other file. The other fields have capacities, and
// a word longer than its field is cut without a message.
#ifndef MOLTAR_RUN_PARAMETERS_H_
#define MOLTAR_RUN_PARAMETERS_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "colour/colour.h"

namespace moltar {

inline constexpr size_t kParameterCount = 22;
inline constexpr size_t kColourParamCapacity = 255;
inline constexpr size_t kSwitchCapacity = 10;

struct RunParameters {
  std::string board_directory;
  std::string log_file_name;
  std::string report_base_name;
  std::array<std::string, kColourRoleCount> colour_params;
  std::string background_param;
  std::string pause_switch;
};

// The words of the command line, in order.
std::vector<std::string> SplitWords(const std::vector<std::string>& arguments);

// Whether "/?" alone asks for the help, as it does of Windows programs;
// elsewhere it is a word like any other, and alone it is refused.
#if defined(_WIN32)
constexpr bool kSlashQuestionAsksForHelp = true;
#else
constexpr bool kSlashQuestionAsksForHelp = false;
#endif

// Fills every field from the first 22 words; words after them are never
// read. A missing word gives an empty field (the driver refuses fewer than 22).
RunParameters CaptureParameters(const std::vector<std::string>& words);

// True only for exactly "/yes": same length, same bytes, same case.
bool PauseRequested(const RunParameters& parameters);

// True when the pause word is "/yes" in another case or without its slash
// ("/YES", "yes"): a word that looks like the request and is not one.
bool PauseSwitchMistyped(const RunParameters& parameters);

}  // namespace moltar

#endif  // MOLTAR_RUN_PARAMETERS_H_
