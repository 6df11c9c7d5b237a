/* A shim preloaded into moltar by the fault tests (LD_PRELOAD).
 *
 * It lets a test see and time what the program does to its files without
 * changing what the program does:
 *
 * - MOLTAR_SHIM_OPENS=FILE: the path of every open the program makes is
 *   appended to FILE, one a line, before the open itself runs (so the
 *   program's file numbers are not disturbed). An O_PATH open is left out:
 *   it reads and writes nothing and reaches no device's driver. An open of
 *   /proc/self/fd/N that reopens an O_PATH descriptor is noted under the
 *   name that descriptor was opened with, as the open of that file it is.
 * - MOLTAR_SHIM_AFTER_RENAME=SUFFIX: right after the first successful rename
 *   onto a name ending in SUFFIX, a signal is raised in the process, as if
 *   the sysop had pressed Ctrl+Break between the two report passes.
 * - MOLTAR_SHIM_AT_SYNC=1: the signal is raised at the first fsync or
 *   fdatasync instead, before it runs: in the middle of a report pass, after
 *   the new text is written and before it takes the report's name.
 * - MOLTAR_SHIM_SIGNAL=N: the signal raised, SIGINT when not given.
 * - MOLTAR_SHIM_MARK=FILE: created when the signal is raised, so the test
 *   can tell a signal that never came from one that was ignored.
 * - MOLTAR_SHIM_READ_ERROR_AT=N: a read or pread of a file whose name ends
 *   in ".log" that would return the byte at offset N fails with EIO
 *   instead, as a bad sector there would, on every thread.
 *
 * Every wrapper calls the next definition of its function (RTLD_NEXT) with
 * the arguments unchanged and returns its result and errno unchanged, but
 * for the read error asked for. The opens are wrapped under each name a
 * build of moltar may call them by: the plain ones, their 64-bit-offset
 * twins (a 32-bit build with 64-bit file offsets), and the checking entry
 * points that _FORTIFY_SOURCE puts in their place (__open_2 and its kin).
 *
 * The shim itself is built without those settings, whatever the flags say:
 * with 64-bit offsets the headers would name open's symbol open64 (and
 * 64-bit time needs 64-bit offsets), so the two definitions below would
 * clash, and fortified headers would declare inline opens of their own.
 */
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef int (*CheckedOpenFunction)(const char*, int);
typedef int (*CheckedOpenAtFunction)(int, const char*, int);
typedef FILE* (*FopenFunction)(const char*, const char*);
typedef int (*RenameFunction)(const char*, const char*);
typedef int (*RenameAtFunction)(int, const char*, int, const char*);
typedef int (*RenameAt2Function)(int, const char*, int, const char*, unsigned int);
typedef int (*SyncFunction)(int);
typedef ssize_t (*ReadFunction)(int, void*, size_t);
typedef ssize_t (*PreadFunction)(int, void*, size_t, off_t);
typedef ssize_t (*Pread64Function)(int, void*, size_t, off64_t);

static int g_signal_raised = 0;

/* The names the program's O_PATH descriptors were opened with, by number. */
#define PATH_DESCRIPTORS 256
static char* g_path_names[PATH_DESCRIPTORS];

static void* NextDefinition(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Appends `path` and a line end to the file named by MOLTAR_SHIM_OPENS,
 * unless `flags` make it an O_PATH open. */
static void NoteOpen(const char* path, int flags) {
  const char* log_name = getenv("MOLTAR_SHIM_OPENS");
  if (log_name == NULL || path == NULL || (flags & O_PATH) == O_PATH) return;
  static OpenFunction real_open = NULL;
  if (real_open == NULL) real_open = (OpenFunction)NextDefinition("open");
  if (real_open == NULL) return;
  const int saved_errno = errno;
  const int fd = real_open(log_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    size_t length = strlen(path);
    ssize_t ignored = write(fd, path, length);
    ignored = write(fd, "\n", 1);
    (void)ignored;
    close(fd);
  }
  errno = saved_errno;
}

/* The name an open of `path` is noted under: for /proc/self/fd/N of an
 * O_PATH descriptor, the name that descriptor was opened with. */
static const char* NotedName(const char* path) {
  static const char kPrefix[] = "/proc/self/fd/";
  if (path == NULL || strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return path;
  char* end = NULL;
  const long fd = strtol(path + sizeof kPrefix - 1, &end, 10);
  if (end == NULL || *end != '\0' || fd < 0 || fd >= PATH_DESCRIPTORS) return path;
  return g_path_names[fd] != NULL ? g_path_names[fd] : path;
}

/* After an open of `path` with `flags` gave `fd`: an O_PATH descriptor's
 * name is kept for NotedName. */
static int Remember(int fd, const char* path, int flags) {
  if (fd >= 0 && fd < PATH_DESCRIPTORS && (flags & O_PATH) == O_PATH && path != NULL) {
    const int saved_errno = errno;
    free(g_path_names[fd]);
    g_path_names[fd] = strdup(path);
    errno = saved_errno;
  }
  return fd;
}

static int EndsWith(const char* text, const char* suffix) {
  if (text == NULL || suffix == NULL) return 0;
  const size_t text_length = strlen(text);
  const size_t suffix_length = strlen(suffix);
  return text_length >= suffix_length && strcmp(text + text_length - suffix_length, suffix) == 0;
}

/* Raises the configured signal, once per process. */
static void RaiseSignal(void) {
  if (g_signal_raised) return;
  g_signal_raised = 1;
  const int saved_errno = errno;
  const char* mark = getenv("MOLTAR_SHIM_MARK");
  if (mark != NULL) {
    static OpenFunction real_open = NULL;
    if (real_open == NULL) real_open = (OpenFunction)NextDefinition("open");
    if (real_open != NULL) {
      const int fd = real_open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
  }
  const char* number = getenv("MOLTAR_SHIM_SIGNAL");
  raise(number != NULL && atoi(number) > 0 ? atoi(number) : SIGINT);
  errno = saved_errno;
}

/* After a successful rename onto `target`: the signal, when it fits. */
static void AfterRename(int result, const char* target) {
  if (result == 0 && EndsWith(target, getenv("MOLTAR_SHIM_AFTER_RENAME"))) RaiseSignal();
}

static void BeforeSync(void) {
  if (getenv("MOLTAR_SHIM_AT_SYNC") != NULL) RaiseSignal();
}

static mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return (mode_t)va_arg(arguments, unsigned int);
  }
  return 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NoteOpen(NotedName(path), flags);
  OpenFunction real = (OpenFunction)NextDefinition("open");
  return Remember(real(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NoteOpen(NotedName(path), flags);
  OpenFunction real = (OpenFunction)NextDefinition("open64");
  return Remember(real(path, flags, mode), path, flags);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NoteOpen(NotedName(path), flags);
  OpenAtFunction real = (OpenAtFunction)NextDefinition("openat");
  return Remember(real(directory, path, flags, mode), path, flags);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  NoteOpen(NotedName(path), flags);
  OpenAtFunction real = (OpenAtFunction)NextDefinition("openat64");
  return Remember(real(directory, path, flags, mode), path, flags);
}

/* The checking opens a fortified build calls where the flags are not known
 * when it is compiled; they take no mode. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int directory, const char* path, int flags);
int __openat64_2(int directory, const char* path, int flags);

int __open_2(const char* path, int flags) {
  NoteOpen(NotedName(path), flags);
  CheckedOpenFunction real = (CheckedOpenFunction)NextDefinition("__open_2");
  return Remember(real(path, flags), path, flags);
}

int __open64_2(const char* path, int flags) {
  NoteOpen(NotedName(path), flags);
  CheckedOpenFunction real = (CheckedOpenFunction)NextDefinition("__open64_2");
  return Remember(real(path, flags), path, flags);
}

int __openat_2(int directory, const char* path, int flags) {
  NoteOpen(NotedName(path), flags);
  CheckedOpenAtFunction real = (CheckedOpenAtFunction)NextDefinition("__openat_2");
  return Remember(real(directory, path, flags), path, flags);
}

int __openat64_2(int directory, const char* path, int flags) {
  NoteOpen(NotedName(path), flags);
  CheckedOpenAtFunction real = (CheckedOpenAtFunction)NextDefinition("__openat64_2");
  return Remember(real(directory, path, flags), path, flags);
}

FILE* fopen(const char* path, const char* mode) {
  NoteOpen(path, 0);
  FopenFunction real = (FopenFunction)NextDefinition("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  NoteOpen(path, 0);
  FopenFunction real = (FopenFunction)NextDefinition("fopen64");
  return real(path, mode);
}

int rename(const char* from, const char* to) {
  RenameFunction real = (RenameFunction)NextDefinition("rename");
  const int result = real(from, to);
  AfterRename(result, to);
  return result;
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  RenameAtFunction real = (RenameAtFunction)NextDefinition("renameat");
  const int result = real(from_directory, from, to_directory, to);
  AfterRename(result, to);
  return result;
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned int flags) {
  RenameAt2Function real = (RenameAt2Function)NextDefinition("renameat2");
  const int result = real(from_directory, from, to_directory, to, flags);
  AfterRename(result, to);
  return result;
}

int fsync(int fd) {
  BeforeSync();
  SyncFunction real = (SyncFunction)NextDefinition("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  BeforeSync();
  SyncFunction real = (SyncFunction)NextDefinition("fdatasync");
  return real(fd);
}

/* True, with errno EIO, when a read of `count` bytes from offset `from` of
 * `fd` is to fail: it covers MOLTAR_SHIM_READ_ERROR_AT and `fd` is a file
 * named *.log. */
static int FailsWithEio(int fd, long long from, size_t count) {
  const char* at = getenv("MOLTAR_SHIM_READ_ERROR_AT");
  if (at == NULL || from < 0) return 0;
  const long long faulty = atoll(at);
  if (faulty < from || faulty >= from + (long long)count) return 0;
  char link[64];
  char name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, name, sizeof name - 1);
  if (length <= 0) return 0;
  name[length] = '\0';
  if (!EndsWith(name, ".log")) return 0;
  errno = EIO;
  return 1;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ReadFunction real_read = NULL;
  if (real_read == NULL) real_read = (ReadFunction)NextDefinition("read");
  const int saved_errno = errno;
  const off_t from = getenv("MOLTAR_SHIM_READ_ERROR_AT") ? lseek(fd, 0, SEEK_CUR) : -1;
  errno = saved_errno;
  return FailsWithEio(fd, from, count) ? -1 : real_read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFunction real_pread = NULL;
  if (real_pread == NULL) real_pread = (PreadFunction)NextDefinition("pread");
  return FailsWithEio(fd, offset, count) ? -1 : real_pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static Pread64Function real_pread = NULL;
  if (real_pread == NULL) real_pread = (Pread64Function)NextDefinition("pread64");
  return FailsWithEio(fd, offset, count) ? -1 : real_pread(fd, buffer, count, offset);
}
