// Files on a POSIX system, every failure turned into a board error number.
//
// Opening: a device is never opened at all, whatever races with the run
// (opening a serial line raises its modem lines whatever is read). On Linux
// the name is opened with O_PATH, which reads nothing, writes nothing and
// calls no driver; fstat of that descriptor decides, and only a file that may
// be opened (a regular file, or a FIFO for the log) is opened again with the
// access needed, through /proc/self/fd/N: that follows the descriptor, not
// the name, so a name exchanged meanwhile for a link to a device (rename
// with RENAME_EXCHANGE in a loop) cannot reach it. The reopened descriptor
// must show the same inode. Where /proc is not mounted (a chroot without
// it), the name itself is opened the second time and must lead to the same
// inode, or the file is refused; the moment between the two opens is then
// the only one in which a name exchanged for a device could reach it. Where
// O_PATH does not exist, stat takes its place, with the same second open.
// The open with the access uses O_NONBLOCK so that a FIFO cannot hang it; a
// regular file is switched back to blocking reads, a FIFO log stays
// non-blocking and waits for data in ppoll, where a break ends the wait.
// Linux gives ENOENT both for a missing file and for a missing directory in
// its name; the two are told apart by looking whether the directory part
// exists.
//
// Replacing: the target is found by walking its name a component at a time
// and following every symbolic link on the way by hand, so that a link at the
// name stays and the file it names is replaced even when it does not exist
// yet. Following by hand bypasses the kernel's own rule for links in sticky,
// world-writable directories such as /tmp, so the same rule is applied here
// to every link on the way, whatever the kernel's setting: such a link is
// followed only when it belongs to the user running or to the directory's
// owner. Before anything is created, an existing target must be writable for
// this user (faccessat with the effective ids, which also refuses an
// immutable file and a read-only file system) without being opened: opening
// it for writing would break a read lease that a file server's kernel
// oplocks hold on it, and fail, though the rename is free to replace it. A
// rename would replace a read-only, immutable or append-only file that the
// board's own tools refuse to touch; a target whose mode has no write bit at
// all counts as read-only for root too. A directory that is append-only or
// immutable is refused, as the rename could not happen there and the
// temporary file could not be removed; its flags come from statx, which
// needs no read permission on it (a directory of mode 0333 has none). The
// content then goes to a temporary file in the target's directory, which is
// synced, given the target's permission bits (or the umask's for a new file)
// and renamed over the target. A rename that finds the target only in use
// (EBUSY, or EWOULDBLOCK while a lease or delegation is broken) is tried
// again for five seconds, in steps of 50 ms, and then fails with 5; any
// failure removes the temporary file and leaves the target as it was. There is no writing in place:
// where no temporary file can be made beside the target, the replace fails before touching it. The
// temporary file is registered with the signal handlers while it exists. Replacing breaks hard
// links to the target and drops extended attributes and ACLs; the board keeps neither on its
// display files.
#include "os/posix/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/file_error.h"
#include "os/posix/signals.h"
#include "os/reader_threads.h"
#include "run/error_number.h"

namespace moltar {
namespace {

constexpr int kMaxLinkHops = 40;
// The target's name as part of the temporary file's name is cut here, so
// that ".NAME.XXXXXX" stays within the longest name a directory can hold.
constexpr size_t kTemporaryStemCapacity = 200;

// The directory part of `path` with its final slash, or empty.
std::string DirectoryPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool DirectoryExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The board's number for `os_error` met while using `path`, with the
// system's words.
FileError ErrorFor(int os_error, const std::string& path) {
  return SystemFailure(os_error, os_error != ENOENT || DirectoryExists(DirectoryPart(path)));
}

// A refusal with 5 that the program makes itself, in its own words.
FileError Refusal(std::string reason, std::string hint = std::string()) {
  FileError error(kAccessDenied);
  error.reason = std::move(reason);
  error.hint = std::move(hint);
  return error;
}

// Why a file of this kind is not one to read or write.
std::string NotAFileReason(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device, not a file";
  if (S_ISFIFO(status.st_mode)) return "a FIFO, not a regular file";
  return "not a regular file";
}

// The refusal of a file whose mode has no write bit at all.
FileError ReadOnlyMode(const std::string& path, std::string_view why) {
  return Refusal("read-only: its mode has no write permission",
                 std::string(why) + "; chmod u+w " + path + " lets it be written");
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The entry of `directory` whose name equals `name` ignoring ASCII case, the
// first in byte order when several do; empty when none does or the
// directory cannot be read.
std::string FindOtherCase(const std::string& directory, const std::string& name) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return std::string();
  std::string best;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (EqualIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best)) {
      best = candidate;
    }
  }
  closedir(listing);
  return best;
}

// open(2), tried again when a signal interrupts it.
int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

enum class Accept { kBoardFile, kLog };

// What `accept` refuses to open, by what stat shows: a directory always; for
// the board file anything but a regular file, and a file whose mode has no
// write bit at all (read-only, whoever runs); for the log anything but a
// regular file or a FIFO.
bool Refused(const struct stat& status, Accept accept) {
  if (accept == Accept::kLog) return !S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode);
  return !S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0;
}

// Looks at what `path` names without opening it for reading or writing:
// `*located` is an O_PATH descriptor of it where the system has them (-1
// otherwise) and `*named` its status.
FileError Locate(const std::string& path, int* located, struct stat* named) {
  *located = -1;
#if defined(O_PATH)
  const int fd = OpenRetrying(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return ErrorFor(errno, path);
  if (fstat(fd, named) != 0) {
    const FileError error = SystemFailure(errno, true);
    close(fd);
    return error;
  }
  *located = fd;
  return kNoError;
#else
  if (stat(path.c_str(), named) != 0) return ErrorFor(errno, path);
  return kNoError;
#endif
}

// Opens the file `located` describes (see Locate) with `flags`: through
// /proc/self/fd, or by `path` where there is no descriptor or no /proc.
int Reopen(const std::string& path, int located, int flags) {
  if (located >= 0) {
    const int fd = OpenRetrying("/proc/self/fd/" + std::to_string(located), flags);
    const int os_error = errno;
    if (fd >= 0 || os_error != ENOENT || DirectoryExists("/proc/self/fd")) {
      errno = os_error;
      return fd;
    }
  }
  return OpenRetrying(path, flags);
}

// Opens `path` with `access` once its file is known to be one that `accept`
// allows, without blocking on a FIFO, and refuses a file that changed in
// between.
FileError OpenChecked(const std::string& path, int access, Accept accept, int* fd_out) {
  int located = -1;
  struct stat named;
  if (FileError located_error = Locate(path, &located, &named)) return located_error;
  if (Refused(named, accept)) {
    if (located >= 0) close(located);
    if (S_ISREG(named.st_mode)) {
      return ReadOnlyMode(path,
                          "moltar opens the board file for reading and writing, as the "
                          "board does, and never writes it");
    }
    return Refusal(NotAFileReason(named));
  }
  const int fd = Reopen(path, located, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const int open_error = errno;
  if (located >= 0) close(located);
  if (fd < 0) return ErrorFor(open_error, path);
  struct stat opened;
  FileError error;
  if (fstat(fd, &opened) != 0) {
    error = SystemFailure(errno, true);
  } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    error = Refusal("another file took its name while it was being opened");
  } else if (S_ISREG(opened.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = SystemFailure(errno, true);
    }
  }
  if (error) {
    close(fd);
    return error;
  }
  *fd_out = fd;
  return kNoError;
}

// Whether a link found in `directory` may be followed: not when the
// directory is sticky and world-writable and the link belongs neither to the
// user running nor to the directory's owner.
bool MayFollow(const std::string& directory, const struct stat& link) {
  struct stat shared;
  if (stat(directory.c_str(), &shared) != 0) return true;
  const mode_t sticky_and_open = S_ISVTX | S_IWOTH;
  if ((shared.st_mode & sticky_and_open) != sticky_and_open) return true;
  return link.st_uid == geteuid() || link.st_uid == shared.st_uid;
}

// Pushes the components of `path` onto `pending` so that the first is on
// top; empty and "." components are left out.
void PushComponents(std::string_view path, std::vector<std::string>* pending) {
  size_t end = path.size();
  for (;;) {
    const size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    const size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") pending->emplace_back(part);
    if (slash == std::string_view::npos) return;
    end = slash;
  }
}

// The directories walked so far, none of them a link, so ".." can be taken
// off the name itself.
struct WalkedPath {
  bool absolute = false;
  std::vector<std::string> parts;

  std::string Name() const {
    std::string name = absolute ? "/" : (parts.empty() ? "." : "");
    for (size_t i = 0; i < parts.size(); ++i) name += (i == 0 ? "" : "/") + parts[i];
    return name;
  }
  std::string Child(const std::string& part) const {
    const std::string name = Name();
    return name == "/" ? "/" + part : name + "/" + part;
  }
  void Up() {
    if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!absolute) {
      parts.push_back("..");
    }
  }
};

// Walks `path` component by component to the name the content belongs at,
// following every symbolic link on the way by hand (relative ones against
// their own directory), so that each is checked by MayFollow. `*exists`
// tells whether something is at the name; `*status` describes it. Rejects a
// missing directory (3), a loop of links and a link that MayFollow refuses
// (5).
FileError ResolveTarget(const std::string& path, std::string* target, struct stat* status,
                        bool* exists) {
  WalkedPath walked;
  walked.absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      walked.Up();
      continue;
    }
    const std::string name = walked.Child(part);
    if (lstat(name.c_str(), status) != 0) {
      if (errno != ENOENT) return SystemFailure(errno, true);
      if (!pending.empty()) return SystemFailure(ENOENT, false);
      *exists = false;
      *target = name;
      return kNoError;
    }
    if (S_ISLNK(status->st_mode)) {
      if (++hops > kMaxLinkHops) return SystemFailure(ELOOP, true);
      if (!MayFollow(walked.Name(), *status)) {
        FileError refused = Refusal(
            "a symbolic link that another user made in a shared directory",
            "in a sticky directory that every user may write to, moltar follows only a link of "
            "its own user or of the directory's owner");
        refused.opened_name = name;
        return refused;
      }
      char link[PATH_MAX];
      const ssize_t length = readlink(name.c_str(), link, sizeof link);
      if (length < 0) return SystemFailure(errno, true);
      if (static_cast<size_t>(length) == sizeof link) return SystemFailure(ENAMETOOLONG, true);
      const std::string_view destination(link, static_cast<size_t>(length));
      if (!destination.empty() && destination.front() == '/') walked = WalkedPath{true, {}};
      PushComponents(destination, &pending);
      continue;
    }
    if (pending.empty()) {
      *exists = true;
      *target = name;
      return kNoError;
    }
    if (!S_ISDIR(status->st_mode)) return SystemFailure(ENOTDIR, true);
    walked.parts.push_back(part);
  }
  // The walk ended in ".." (or a link to "."): the name of a directory.
  return Refusal(std::strerror(EISDIR));
}

// Whether `path` is marked append-only or immutable (chattr +a, +i), which
// forbids renaming anything over it or out of it. Read with statx, which
// needs only search permission on the way; where the file system does not
// report these flags there, with the flags ioctl, which needs the file open
// for reading. False when neither can tell: making and renaming the file
// decide then.
bool AppendOnlyOrImmutable(const std::string& path) {
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
  constexpr uint64_t kForbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE, &status) == 0 &&
      (status.stx_attributes_mask & kForbidding) == kForbidding) {
    return (status.stx_attributes & kForbidding) != 0;
  }
#endif
#if defined(FS_IOC_GETFLAGS)
  const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
  return false;
#endif
}

// Refuses an existing target that the process may not replace: not a
// regular file (5), no write bit in its mode (5, for root too), not
// writable for this user (5), immutable or append-only (5), on a read-only
// file system (150). The target is not opened.
FileError CheckWritable(const std::string& target, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return Refusal(NotAFileReason(status));
  if ((status.st_mode & 0222) == 0) {
    return ReadOnlyMode(target, "a file without any write bit is read-only for root too");
  }
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return ErrorFor(errno, target);
  if (AppendOnlyOrImmutable(target)) {
    return Refusal("it is append-only or immutable",
                   "lsattr " + target + " shows the marks, chattr -a -i clears them");
  }
  return kNoError;
}

// Refuses (5) a directory that is append-only or immutable: a temporary
// file could be made in the first but never renamed or removed.
FileError CheckDirectoryReplaceable(const std::string& directory) {
  if (!AppendOnlyOrImmutable(directory)) return kNoError;
  return Refusal("its directory " + directory + " is append-only or immutable",
                 "the report is written to a new file beside it and renamed over it; "
                 "lsattr -d " +
                     directory + " shows the marks, chattr -a -i clears them");
}

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long a rename onto a target in use is tried, and how often.
constexpr int64_t kInUseRetryMilliseconds = 5000;
constexpr long kInUseStepMilliseconds = 50;

// Whether a rename's `os_error` says only that its target is in use.
bool OnlyInUse(int os_error) {
#if EWOULDBLOCK != EAGAIN
  if (os_error == EWOULDBLOCK) return true;
#endif
  return os_error == EAGAIN || os_error == EBUSY;
}

// Renames `from` over `to`. A target only in use (a lease or delegation
// being broken, a busy file) is tried again for a bounded time and then
// refused with 5, never a device failure; a break ends the wait.
FileError RenameOver(const std::string& from, const std::string& to) {
  const int64_t deadline = NowMilliseconds() + kInUseRetryMilliseconds;
  for (;;) {
    if (rename(from.c_str(), to.c_str()) == 0) return kNoError;
    const int os_error = errno;
    if (os_error == EINTR) continue;
    if (!OnlyInUse(os_error)) return ErrorFor(os_error, to);
    if (BreakRequested()) return kBreakExitCode;
    if (NowMilliseconds() >= deadline) {
      return Refusal("it stayed in use for five seconds",
                     "another program holds it (a lease or a busy file); the old report is kept");
    }
    const timespec step{0, kInUseStepMilliseconds * 1000000L};
    nanosleep(&step, nullptr);
  }
}

// Writes all of `content`, retrying interrupted and partial writes; a write
// that stores nothing fails with 101.
FileError WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(errno, true);
    }
    if (written == 0) return kDiskWriteError;
    content.remove_prefix(static_cast<size_t>(written));
  }
  return kNoError;
}

// Syncs and closes `fd`, which is closed afterwards whatever the result.
FileError SyncAndClose(int fd) {
  FileError error;
  // EINVAL: a file that cannot be synced, nothing to wait for.
  if (fsync(fd) != 0 && errno != EINVAL) error = SystemFailure(errno, true);
  if (close(fd) != 0 && errno != EINTR && !error) error = SystemFailure(errno, true);
  return error;
}

// Gives the temporary file the target's owner and group where the process
// may (it is not an error when it may not) and then the permission bits,
// which a change of owner may have cleared.
FileError SetOwnerAndMode(int fd, const struct stat* replaced, mode_t mode) {
  if (replaced != nullptr && fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
    // Best effort: the file stays owned by the process.
  }
  if (fchmod(fd, mode) != 0) return SystemFailure(errno, true);
  return kNoError;
}

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() returns the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

PosixReadFile::PosixReadFile(int fd) : fd_(fd) {
  struct stat status;
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_ = true;
    size_ = static_cast<uint64_t>(status.st_size);
  }
}

bool PosixReadFile::Positional(uint64_t* size) {
  *size = size_;
  return regular_;
}

FileError PosixReadFile::ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (fd_ < 0 || !regular_) return SystemFailure(EBADF, true);
  for (;;) {
    const ssize_t count = pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (count >= 0) {
      *got = static_cast<size_t>(count);
      return kNoError;
    }
    if (errno != EINTR) return SystemFailure(errno, true);
  }
}

PosixReadFile::~PosixReadFile() {
  if (fd_ >= 0) close(fd_);
}

FileError PosixReadFile::Read(char* buffer, size_t size, size_t* got) {
  *got = 0;
  if (fd_ < 0) return SystemFailure(EBADF, true);
  for (;;) {
    const ssize_t count = read(fd_, buffer, size);
    if (count >= 0) {
      *got = static_cast<size_t>(count);
      return kNoError;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A FIFO whose writer has nothing yet.
      if (WaitForInputOrBreak(fd_, -1) == InputWait::kBreak) return kBreakExitCode;
    } else if (errno != EINTR) {
      return SystemFailure(errno, true);
    } else if (BreakRequested()) {
      return kBreakExitCode;
    }
  }
}

FileError PosixReadFile::Close() {
  if (fd_ < 0) return kNoError;
  const int result = close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone all the same.
  if (result != 0 && errno != EINTR) return SystemFailure(errno, true);
  return kNoError;
}

PosixDisk::PosixDisk() {
  // The only way to read the umask is to set it; put it straight back.
  umask_ = umask(0);
  umask(umask_);
}

FileError PosixDisk::OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) {
  int fd = -1;
  FileError error = OpenChecked(path, O_RDWR, Accept::kBoardFile, &fd);
  struct stat status;
  if (error.number == kFileNotFound && !LastPart(path).empty() &&
      lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
    const std::string other = FindOtherCase(DirectoryPart(path), LastPart(path));
    if (!other.empty()) {
      const std::string other_path = DirectoryPrefix(path) + other;
      error = OpenChecked(other_path, O_RDWR, Accept::kBoardFile, &fd);
      if (error) error.opened_name = other_path;
    }
  }
  if (error) return error;
  *file = std::make_unique<PosixReadFile>(fd);
  return kNoError;
}

bool PosixDisk::BoardFileExists(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) return true;
  return !LastPart(path).empty() && !FindOtherCase(DirectoryPart(path), LastPart(path)).empty();
}

FileError PosixDisk::OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) {
  int fd = -1;
  FileError error = OpenChecked(path, O_RDONLY, Accept::kLog, &fd);
  if (error) return error;
  *file = std::make_unique<PosixReadFile>(fd);
  return kNoError;
}

Disk::ReaderThreads PosixDisk::LogReaderThreads() { return ReaderThreadsOfThisProcess(); }

void PosixDisk::RunReaders(const Jobs& jobs) {
  if (!RunReaderThreads(jobs)) Disk::RunReaders(jobs);
}

FileError PosixDisk::ReplaceFile(const std::string& path, std::string_view content, Stage* failed) {
  *failed = Stage::kCreate;
  std::string target;
  struct stat existing;
  bool exists = false;
  FileError error = ResolveTarget(path, &target, &existing, &exists);
  if (error) return error;
  if (exists) {
    error = CheckWritable(target, existing);
    if (error) return error;
  }
  error = CheckDirectoryReplaceable(DirectoryPart(target));
  if (error) return error;

  std::string temporary = DirectoryPrefix(target) + "." +
                          LastPart(target).substr(0, kTemporaryStemCapacity) + ".XXXXXX";
  int fd;
  int os_error = 0;
  {
    TerminationSignalsHeld held;
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    os_error = errno;
    if (fd >= 0 && !RegisterTemporaryFile(temporary.c_str())) {
      close(fd);
      unlink(temporary.c_str());
      return SystemFailure(ENAMETOOLONG, true);
    }
  }
  if (fd < 0) {
    error = ErrorFor(os_error, target);
    if (os_error == EACCES || os_error == EPERM) {
      const std::string directory = DirectoryPart(target);
      error.hint = "the report is written to a new file in " + directory +
                   " first and renamed over the old one, so " + directory +
                   " must take new files from this user";
    }
    return error;
  }

  *failed = Stage::kWrite;
  error = WriteAll(fd, content);
  if (!error) {
    *failed = Stage::kClose;
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~umask_);
    error = SetOwnerAndMode(fd, exists ? &existing : nullptr, mode);
    if (!error) {
      error = SyncAndClose(fd);
    } else {
      close(fd);
    }
    if (!error) error = RenameOver(temporary, target);
  } else {
    close(fd);
  }

  TerminationSignalsHeld held;
  if (error) unlink(temporary.c_str());
  ClearTemporaryFile();
  return error;
}

}  // namespace moltar
