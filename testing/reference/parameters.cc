// The reference of the command line (see parameters.h).
#include "reference/parameters.h"

namespace moltar::reference {

// The blank added after each argument ends its last word, so nothing is left to push after the
// loop. An argument "a b" gives two words.
std::vector<std::string> Words(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) joined += argument + " ";
  std::vector<std::string> words;
  std::string word;
  for (const char c : joined) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and would split
    // words.
    if (static_cast<unsigned char>(c) > 32) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

Parameters Capture(const std::vector<std::string>& words) {
  Parameters p;
  p.board_directory = words[0];
  p.log_name = words[1];
  p.base_name = words[2];
  // Words 3 to 19 are the colours, so the fixed indexes 20 and 21 depend on kColourCount being 17.
  for (size_t k = 0; k < kColourCount; ++k) p.colours[k] = words[3 + k].substr(0, 255);
  p.background = words[20].substr(0, 10);
  p.pause = words[21].substr(0, 10);
  return p;
}

std::string BoardFileName(const Parameters& parameters) {
  // No separator is added: "bbs/" gives "bbs/renegade.dat", but "bbs" gives "bbsrenegade.dat".
  return parameters.board_directory + "renegade.dat";
}
std::string AnsFileName(const Parameters& parameters) { return parameters.base_name + ".ans"; }
std::string AscFileName(const Parameters& parameters) { return parameters.base_name + ".asc"; }

}  // namespace moltar::reference
