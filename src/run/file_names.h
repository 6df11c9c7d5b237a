// How this platform's file names name directories: which characters end a
// directory in a name, and which one its users write.
//
// The run joins names by appending, with no separator of its own ("bbs/" and
// "renegade.dat", "stats" and ".ans"); these rules tell when such a name
// ends in a directory, so that the sysop can be told what the join made.
#ifndef MOLTAR_RUN_FILE_NAMES_H_
#define MOLTAR_RUN_FILE_NAMES_H_

#include <string_view>

namespace moltar {

#if defined(_WIN32)
// Windows takes both slashes, and a drive's colon ends its directory too.
inline constexpr std::string_view kDirectoryEnds = "\\/:";
inline constexpr char kDirectorySeparator = '\\';
#else
inline constexpr std::string_view kDirectoryEnds = "/";
inline constexpr char kDirectorySeparator = '/';
#endif

// True when `name` ends with a character that ends a directory, so that a
// name appended to it names a file inside that directory.
constexpr bool EndsInDirectorySeparator(std::string_view name) {
  return !name.empty() && kDirectoryEnds.find(name.back()) != std::string_view::npos;
}

}  // namespace moltar

#endif  // MOLTAR_RUN_FILE_NAMES_H_
