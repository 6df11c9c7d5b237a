// The Windows API, included the one way the Windows layer uses it.
//
// Only the lean part of <windows.h>, without its min and max macros, and
// without the macro that turns every ReplaceFile into ReplaceFileA: the disk
// seam has a method of that name, which must keep it in every file that sees
// both. Include this instead of <windows.h>.
#ifndef MOLTAR_OS_WIN32_API_H_
#define MOLTAR_OS_WIN32_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef ReplaceFile

#endif  // MOLTAR_OS_WIN32_API_H_
