/*
 * Runs a table of errno values through BoardErrorNumber and compares the results with literal
 * numbers, so a changed constant fails here as surely as a changed case.
 */
#include "os/posix/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace moltar {
namespace {

TEST(FileError, EachSystemErrorGivesTheBoardsNumber) {
  struct Case {
    const char* name;
    int os_error;
    // Changes the answer for ENOENT alone, 2 when true and 3 when false; the two EACCES rows both
    // expect 5.
    bool directory_exists;
    int expected;
  } const cases[] = {
      {"no error", 0, true, 0},
      {"ENOENT, directory there", ENOENT, true, 2},
      {"ENOENT, directory missing", ENOENT, false, 3},
      {"ENOTDIR", ENOTDIR, true, 3},
      {"ENAMETOOLONG", ENAMETOOLONG, true, 3},
      {"EMFILE", EMFILE, true, 4},
      {"ENFILE", ENFILE, true, 4},
      {"EACCES", EACCES, true, 5},
      {"EACCES, directory missing", EACCES, false, 5},
      {"EPERM", EPERM, true, 5},
      {"EISDIR", EISDIR, true, 5},
      {"ETXTBSY", ETXTBSY, true, 5},
      {"ENOSPC", ENOSPC, true, 101},
      {"EDQUOT", EDQUOT, true, 101},
      {"EFBIG", EFBIG, true, 101},
      {"EROFS", EROFS, true, 150},
      {"EIO", EIO, true, 162},
      {"ELOOP", ELOOP, true, 162},
      {"EINVAL", EINVAL, true, 162},
      {"ENXIO", ENXIO, true, 162},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, told apart by its
    // name.
    EXPECT_EQ(c.expected, BoardErrorNumber(c.os_error, c.directory_exists)) << c.name;
  }
}

}  // namespace
}  // namespace moltar
