// The sample run of the run driver's tests: its board file and log on an
// in-memory disk, its 22 words and the keys typed at its prompt.
#ifndef MOLTAR_TESTING_SUPPORT_RUN_TESTING_H_
#define MOLTAR_TESTING_SUPPORT_RUN_TESTING_H_

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "input/board_config.h"
#include "run/console.h"
#include "run/run_driver.h"
#include "support/fake_console.h"
#include "support/virtual_disk.h"

namespace moltar::test_support {

inline std::string BoardRecord(std::string_view title) {
  std::string record(kBoardRecordSize, '\0');
  record[kBoardTitleOffset] = static_cast<char>(title.size());
  record.replace(kBoardTitleOffset + 1, title.size(), title);
  return record;
}

// 22 words: board directory, log, report base, 17 colours, background, pause.
inline std::vector<std::string> Arguments(std::string pause = "/no") {
  std::vector<std::string> words = {"bbs/", "transfer.log", "out/stats"};
  for (int k = 1; k <= 17; ++k) words.push_back(std::to_string(k % 16));
  words.push_back("0");
  words.push_back(pause);
  return words;
}

// bbs/renegade.dat of "Sample Board" and a log of three lines, two admitted.
inline void PutSampleBoard(VirtualDisk& disk) {
  disk.files["bbs/renegade.dat"] = BoardRecord("Sample Board");
  disk.files["transfer.log"] = "Z 123456 1532\r\nz 2048 980\r\nS 1 4001\r\n";
}

// A letter, Ctrl+C, a key without a character, then Esc.
inline std::deque<Key> SampleKeys() {
  return {{Key::kCode, 'x'}, {Key::kCode, 3}, {Key::kCode, 0}, {Key::kCode, 27}};
}

// The sample board on an in-memory disk and the sample keys on a recording
// console, for runs of the driver over any words.
struct Board {
  FakeConsole console;
  VirtualDisk disk;
  Board() {
    PutSampleBoard(disk);
    console.keys = SampleKeys();
  }
  int Go(const std::vector<std::string>& arguments = Arguments()) {
    return RunDriver(arguments, console, disk);
  }
};

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_RUN_TESTING_H_
