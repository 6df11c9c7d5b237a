// moltar_reference: the reference of a run as a program, for the soak to
// hold the real program against.
//
//   moltar_reference ARGUMENT...          runs in the current directory
//   moltar_reference --files ARGUMENT...  prints the files a run would use
//
// The first form reads the board file and the log, writes the two report
// files and exits with the code the real program would: no console, no
// wait for Esc. A report file that cannot be written ends it with 3, as a
// missing directory does. The second form prints, one a line, the board
// file, the log and the .ans and .asc files that these arguments name, and
// nothing for fewer than 22 words (names never hold a line feed). A request
// reads only its own file: `moltar_reference --figures LOGFILE` prints the
// reference's JSON of the log's figures.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "reference/parameters.h"
#include "reference/run.h"

namespace {

constexpr int kExitPathNotFound = 3;

std::optional<std::string> ReadWholeFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& name, const std::string& content) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  return !file.fail();
}

}  // namespace

int main(int argc, char** argv) {
  namespace ref = moltar::reference;
  const bool list_files = argc > 1 && std::string(argv[1]) == "--files";
  const std::vector<std::string> arguments(argv + (list_files ? 2 : 1), argv + argc);

  if (list_files) {
    const std::vector<std::string> words = ref::Words(arguments);
    if (words.size() < ref::kParameterCount) return 0;
    const ref::Parameters p = ref::Capture(words);
    for (const std::string& name :
         {ref::BoardFileName(p), p.log_name, ref::AnsFileName(p), ref::AscFileName(p)}) {
      std::printf("%s\n", name.c_str());
    }
    return 0;
  }

  const ref::Outcome outcome = ref::Run(arguments, ReadWholeFile);
  std::fputs(outcome.figures_json.c_str(), stdout);
  for (const auto& [name, content] : outcome.reports) {
    if (!WriteWholeFile(name, content)) {
      std::fprintf(stderr, "moltar_reference: cannot write %s\n", name.c_str());
      return kExitPathNotFound;
    }
  }
  return outcome.exit_code;
}
