// Parameter capture.
//
// The operating system hands the command line over already divided into
// arguments, with the shell's quoting applied. The board's rule divides the
// raw text at every byte of 32 and below instead, so each argument is divided
// again by that rule; joining the arguments with blanks and dividing once
// gives the same words.
#include "run/parameters.h"

namespace moltar {
namespace {

bool IsWordByte(char c) { return static_cast<unsigned char>(c) > 32; }

// The n-th word (from 0), cut to `capacity` characters when given; the empty
// text when the command line holds fewer words.
std::string Word(const std::vector<std::string>& words, size_t n,
                 size_t capacity = std::string::npos) {
  return n < words.size() ? words[n].substr(0, capacity) : std::string();
}

}  // namespace

std::vector<std::string> SplitWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    size_t i = 0;
    while (i < argument.size()) {
      while (i < argument.size() && !IsWordByte(argument[i])) ++i;
      const size_t start = i;
      while (i < argument.size() && IsWordByte(argument[i])) ++i;
      if (i > start) words.push_back(argument.substr(start, i - start));
    }
  }
  return words;
}

RunParameters CaptureParameters(const std::vector<std::string>& words) {
  RunParameters parameters;
  parameters.board_directory = Word(words, 0);
  parameters.log_file_name = Word(words, 1);
  parameters.report_base_name = Word(words, 2);
  for (size_t k = 0; k < parameters.colour_params.size(); ++k) {
    parameters.colour_params[k] = Word(words, 3 + k, kColourParamCapacity);
  }
  parameters.background_param = Word(words, 20, kSwitchCapacity);
  parameters.pause_switch = Word(words, 21, kSwitchCapacity);
  return parameters;
}

bool PauseRequested(const RunParameters& parameters) { return parameters.pause_switch == "/yes"; }

bool PauseSwitchMistyped(const RunParameters& parameters) {
  std::string lower = parameters.pause_switch;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return !PauseRequested(parameters) && (lower == "/yes" || lower == "yes");
}

}  // namespace moltar
