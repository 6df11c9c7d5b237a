// The board's error numbers.
//
// A failed step ends the run with one of these numbers as its exit code and
// in its "Runtime error NNN at SSSS:OOOO." message. Batch files test them, so
// the values are fixed: they are the numbers the board's own tools report.
#ifndef MOLTAR_RUN_ERROR_NUMBER_H_
#define MOLTAR_RUN_ERROR_NUMBER_H_

namespace moltar {

inline constexpr int kNoError = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskReadError = 100;   // fewer bytes than a whole record
inline constexpr int kDiskWriteError = 101;  // fewer bytes written than given
inline constexpr int kWriteProtected = 150;  // device failure 0: read-only medium
inline constexpr int kGeneralFailure = 162;  // device failure 12: anything else
inline constexpr int kRealOverflow = 205;    // a real sum beyond the largest real
inline constexpr int kBreakExitCode = 255;   // not an error number: the break stop
// Not an error number either: fewer than 22 parameters. No error number is 1,
// so a job tells the refusal from a completed run (0) and from a failure.
inline constexpr int kUsageExitCode = 1;

}  // namespace moltar

#endif  // MOLTAR_RUN_ERROR_NUMBER_H_
