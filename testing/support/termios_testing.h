// For the tests of the terminal code: whether two sets of terminal modes are
// the same in everything a run may change and must put back (the four flag
// words, every control character and both speeds).
#ifndef MOLTAR_TESTING_SUPPORT_TERMIOS_TESTING_H_
#define MOLTAR_TESTING_SUPPORT_TERMIOS_TESTING_H_

#include <termios.h>

#include <cstring>

namespace moltar::test_support {

inline bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace moltar::test_support

#endif  // MOLTAR_TESTING_SUPPORT_TERMIOS_TESTING_H_
