/*
 * Runs the --figures request against a board whose disk and console are test doubles, and checks
 * the exit code together with what reached each output. Each run starts from a fresh Request, and
 * a test changes the disk before calling Go, since the log is read during that call.
 */
#include "run/figures_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/error_number.h"
#include "run/run_driver.h"
#include "support/fake_console.h"
#include "support/run_testing.h"
#include "support/virtual_disk.h"

namespace moltar {
namespace {

using test_support::Board;

// The sample board's --figures request.
struct Request : Board {
  // The tests alter the disk's entry under this same name, so the two must stay equal.
  int Go() { return Board::Go({"--figures", "transfer.log"}); }
};

// The sample log: a Z-modem upload, a Z-modem download, and a line whose
// rate of 4001 does not count. Only the log is opened.
TEST(FiguresRequest, TheTalliesAreTheJsonOfTheTableOfTheSameLog) {
  Request request;
  EXPECT_EQ(0, request.Go());
  // The rest of a bucket that no transfer reached, from its count to its closing brace; four of
  // the six buckets end this way.
  const std::string empty =
      R"j("transfers": 0, "bytes": 0, "megabytes": 0.0, "top_cps": 0, "low_cps": 0, )j"
      R"j("average_cps": 0})j";
  // The rejected line still counts in "lines" (3) but not in "transfers" (2). With one transfer in
  // a bucket, its top, low and average rates are all that transfer's rate, and 2048 bytes round to
  // 0.0 megabytes.
  const std::string expected =
      R"j({"log": "transfer.log", "lines": 3, "transfers": 2, "buckets": [)j"
      R"j({"protocol": "Z-modem", "direction": "upload", "transfers": 1, "bytes": 123456, )j"
      R"j("megabytes": 0.1, "top_cps": 1532, "low_cps": 1532, "average_cps": 1532}, )j"
      R"j({"protocol": "X,Y-modem(G)", "direction": "upload", )j" +
      empty + R"j(, {"protocol": "HS Link", "direction": "upload", )j" + empty +
      R"j(, {"protocol": "Z-modem", "direction": "download", "transfers": 1, "bytes": 2048, )j"
      R"j("megabytes": 0.0, "top_cps": 980, "low_cps": 980, "average_cps": 980}, )j"
      R"j({"protocol": "X,Y-modem(G)", "direction": "download", )j" +
      empty + R"j(, {"protocol": "HS Link", "direction": "download", )j" + empty + "]}\n";
  EXPECT_EQ(expected, request.console.standard_output);
  EXPECT_TRUE(request.console.standard_error.empty());
  EXPECT_EQ((std::vector<std::string>{"transfer.log"}), request.disk.opened);
  EXPECT_TRUE(request.disk.replaced.empty());
  EXPECT_EQ(0, request.console.keys_read);
}

// A log that cannot be read ends as the run's reading would, with its
// error number and reason, and no JSON at all.
TEST(FiguresRequest, ALogThatCannotBeReadGivesTheRunsErrorAndNoJson) {
  // A failed close comes after the whole log was tallied, yet it still withholds the JSON; its
  // message is that of a failed read because LogStepDoing words both steps alike.
  struct Case {
    const char* what;
    void (*set_up)(test_support::VirtualDisk&);
    int exit_code;
    std::vector<std::string> standard_error;
  } const cases[] = {
      {"missing",
       [](test_support::VirtualDisk& d) { d.files.erase("transfer.log"); },
       kFileNotFound,
       {"moltar: cannot open the log transfer.log: file not found"}},
      {"read fails",
       [](test_support::VirtualDisk& d) { d.read_errors["transfer.log"] = kGeneralFailure; },
       kGeneralFailure,
       {"moltar: cannot read the log transfer.log: device failure"}},
      {"close fails",
       [](test_support::VirtualDisk& d) { d.close_errors["transfer.log"] = kGeneralFailure; },
       kGeneralFailure,
       {"moltar: cannot read the log transfer.log: device failure"}},
      {"byte sum overflows",
       [](test_support::VirtualDisk& d) {
         d.files["transfer.log"] = "Z 1E38 2000\r\nZ 1E38 2000\r\nZ 1 2000\r\n";
       },
       kRealOverflow,
       {"moltar: cannot tally the log transfer.log: at line 2 a byte total goes beyond the "
        "largest number the tallies hold"}},
      {"a break cuts the read short",
       [](test_support::VirtualDisk& d) { d.read_errors["transfer.log"] = kBreakExitCode; },
       kBreakExitCode,
       {}},
  };
  for (const Case& c : cases) {
    Request request;
    c.set_up(request.disk);
    EXPECT_EQ(c.exit_code, request.Go()) << c.what;
    // Compared in every case, so that JSON written before the failure was known would show up
    // here.
    EXPECT_EQ("", request.console.standard_output) << c.what;
    EXPECT_EQ(c.standard_error, request.console.standard_error) << c.what;
  }
}

TEST(FiguresRequest, TheLogsWarningsGoToTheStandardErrorBesideTheJson) {
  Request request;
  // Only a carriage return ends a line, so these two rows are read as one line that admits no
  // transfer: "lines" is 1 and "transfers" 0, and the request still succeeds.
  request.disk.files["transfer.log"] = "Z 123456 1532\nz 2048 980\n";
  EXPECT_EQ(0, request.Go());
  ASSERT_EQ(1u, request.console.standard_error.size());
  // Finding the text at position 0 checks only how the warning starts, leaving the rest of its
  // wording free.
  EXPECT_EQ(0u, request.console.standard_error[0].find(
                    "moltar: warning: the log transfer.log has line feeds but no carriage return"));
  EXPECT_EQ(0u, request.console.standard_output.find(
                    R"j({"log": "transfer.log", "lines": 1, "transfers": 0, )j"));
}

}  // namespace
}  // namespace moltar
