// Fuzz target for the whole run: RunDriver over a FakeConsole and a
// VirtualDisk, from arbitrary parameter words, board-file bytes and log
// bytes, against the run of the reference in testing/reference.
//
// Input layout:
// - byte 0: the most bytes one read of a file hands out (1 to 1 MiB);
// - byte 1: the board file's size: bit 7 set gives a short file of
//   (byte & 0x7F) * 74 bytes, otherwise one record plus (byte & 0x0F) bytes;
// - byte 2: the title length byte at offset 369 of the record;
// - byte 3: how many other keys come before the Esc (0 to 3);
// - then the arguments, separated by line feeds, up to a NUL byte; then the
//   title's bytes from offset 370, up to the next NUL byte; the rest is the
//   log. The record's other bytes follow a fixed pattern that holds every
//   byte value, so a long length byte takes control bytes into the title.
// Checked against the reference's outcome: the exit code; for a request
// (--figures reads its second word's file, which holds the log) nothing
// drawn and no report written, and JSON on the standard output exactly when
// the reference has some; for other short command lines no file touched and
// the usage message; the console's progress line
// showing the reference's line count; "Runtime error 205 at " on an
// overflow; no report written on a stop; after a complete run "Operation
// Complete" and both report files, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference/parameters.h"
#include "reference/run.h"
#include "run/run_driver.h"
#include "support/fake_console.h"
#include "support/virtual_disk.h"

namespace {

namespace ref = moltar::reference;

[[noreturn]] void Fail(const std::string& what, const std::string& expected,
                       const std::string& actual) {
  std::fprintf(stderr, "%s\n  expected: %s\n  actual:   %s\n", what.c_str(), expected.c_str(),
               actual.c_str());
  std::abort();
}

// Bytes made readable: printable ASCII as it is, everything else as \xNN.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      text += escape;
    }
  }
  return text;
}

void CheckReport(const std::string& name, const std::string& want,
                 moltar::test_support::VirtualDisk& disk) {
  const std::string& got = disk.files[name];
  if (got == want) return;
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  Fail(name + " differs from the reference at byte " + std::to_string(at),
       Visible(want.substr(at, 80)), Visible(got.substr(at, 80)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr size_t kReadSizes[] = {1, 2, 3, 5, 7, 64, 65, 80, 81, 4096, 65536, 1u << 20};
  const size_t read_size = kReadSizes[data[0] % 12];
  const uint8_t board_mode = data[1];
  const uint8_t title_length = data[2];
  const int other_keys = data[3] % 4;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const size_t arguments_end = std::min(rest.find('\0'), rest.size());
  const std::string_view after_arguments = rest.substr(std::min(arguments_end + 1, rest.size()));
  const size_t title_end = std::min(after_arguments.find('\0'), after_arguments.size());
  const std::string_view title_bytes = after_arguments.substr(0, std::min<size_t>(title_end, 255));
  const std::string_view log =
      after_arguments.substr(std::min(title_end + 1, after_arguments.size()));

  std::vector<std::string> arguments;
  const std::string_view argument_text = rest.substr(0, arguments_end);
  for (size_t at = 0; at <= argument_text.size();) {
    const size_t end = std::min(argument_text.find('\n', at), argument_text.size());
    arguments.emplace_back(argument_text.substr(at, end - at));
    at = end + 1;
  }

  std::string record((board_mode & 0x80) != 0 ? (board_mode & 0x7Fu) * 74u
                                              : ref::kRecordSize + (board_mode & 0x0Fu),
                     '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  if (record.size() > ref::kTitleOffset)
    record[ref::kTitleOffset] = static_cast<char>(title_length);
  for (size_t i = 0; i < title_bytes.size() && ref::kTitleOffset + 1 + i < record.size(); ++i) {
    record[ref::kTitleOffset + 1 + i] = title_bytes[i];
  }

  moltar::test_support::FakeConsole console;
  for (int i = 0; i < other_keys; ++i) console.keys.push_back({moltar::Key::kCode, data[3] >> 2});
  console.keys.push_back({moltar::Key::kCode, 27});
  moltar::test_support::VirtualDisk disk;
  disk.read_size = read_size;

  const std::vector<std::string> words = ref::Words(arguments);
  if (ref::AsksForRequest(words) && words.size() == 2) disk.files[words[1]] = std::string(log);
  if (words.size() >= ref::kParameterCount) {
    const ref::Parameters p = ref::Capture(words);
    disk.files[p.log_name] = std::string(log);
    disk.files[ref::BoardFileName(p)] = record;  // a log of that name is this file
  }
  const std::map<std::string, std::string> files_before = disk.files;
  const ref::Outcome want = ref::Run(arguments, [&](const std::string& name) {
    const auto file = files_before.find(name);
    return file == files_before.end() ? std::nullopt : std::optional<std::string>(file->second);
  });
  const int exit_code = moltar::RunDriver(arguments, console, disk);

  if (exit_code != want.exit_code) {
    Fail("exit code", std::to_string(want.exit_code),
         std::to_string(exit_code) + ", " + Visible(console.standard_output));
  }
  if (ref::AsksForRequest(words)) {
    const bool json = console.standard_output.rfind("{\"log\": ", 0) == 0;
    if (!console.Row(1).empty() || !disk.replaced.empty() || json != !want.figures_json.empty()) {
      Fail("request " + Visible(words[0]),
           "nothing drawn or replaced, JSON " +
               std::string(want.figures_json.empty() ? "none" : "some"),
           "row 1 " + Visible(console.Row(1)) + ", output " + Visible(console.standard_output));
    }
    return 0;
  }
  if (words.size() < ref::kParameterCount) {
    if (!disk.opened.empty() || !disk.replaced.empty() ||
        console.Row(6) != "Please use (22) Parameters") {
      Fail("usage message for " + std::to_string(words.size()) + " words",
           "no file, row 6 the usage", "row 6 " + Visible(console.Row(6)));
    }
    return 0;
  }
  if (want.lines) {
    const std::string progress = "Reading Line #" + std::to_string(*want.lines);
    const std::string row = console.Row(11);
    if (row.substr(0, progress.size()) != progress ||
        (row.size() > progress.size() && want.exit_code != ref::kExitOverflow)) {
      Fail("progress line", progress, Visible(row));
    }
  }
  if (want.exit_code == ref::kExitOverflow &&
      console.standard_output.rfind("Runtime error 205 at ", 0) != 0) {
    Fail("byte sum overflow", "Runtime error 205 at ...", Visible(console.standard_output));
  }
  if (want.reports.empty()) {
    if (!disk.replaced.empty()) Fail("a stopped run", "no report", disk.replaced.front());
    return 0;
  }
  if (console.Row(16) != "Operation Complete") {
    Fail("complete run", "Operation Complete", Visible(console.Row(16)));
  }
  std::vector<std::string> report_names;
  for (const auto& [name, content] : want.reports) report_names.push_back(name);
  if (disk.replaced != report_names) {
    Fail("files written", Visible(report_names[0]) + " and " + Visible(report_names[1]),
         std::to_string(disk.replaced.size()) + " files");
  }
  for (const auto& [name, content] : want.reports) CheckReport(name, content, disk);
  return 0;
}
