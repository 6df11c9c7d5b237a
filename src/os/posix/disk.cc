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
// must show the same inode. The O_PATH descriptor is closed as soon as the
// reopen is done, so a run holds one file at a time. Where /proc is not
// mounted (a chroot without it), or the process may hold no second file
// (ulimit -n 4), the name itself is opened the second time and must lead to
// the same inode, or the file is refused; the moment between the two opens
// is then the only one in which a name exchanged for a device could reach
// it. Where O_PATH does not exist, stat takes its place, with the same
// second open.
// The open with the access uses O_NONBLOCK so that a FIFO cannot hang it; a
// regular file is switched back to blocking reads, a FIFO log stays
// non-blocking and waits for data in ppoll, where a break ends the wait.
// Without blocking, an open that breaks another process's lease (a file
// server's kernel oplocks on a board kept open over a share) fails at once
// with EWOULDBLOCK: it is tried again as a rename onto a target in use is.
// Linux gives ENOENT both for a missing file and for a missing directory in
// its name; the two are told apart by looking whether the directory part
// exists.
//
// Replacing: the target is found by walking its name a component at a time
// and following every symbolic link on the way by hand, so that a link at the
// name stays and the file it names is replaced even when it does not exist
// yet. The walk holds the directory it has reached open and looks up each
// name in it (a run of plain directories in one openat2 that refuses links),
// so a chain of links costs what the kernel's own lookup does, up to its
// limit of 40 links. Following by hand bypasses the kernel's own rule for
// links in sticky, world-writable directories such as /tmp, so a stricter
// one is applied here to every link on the way, whatever the kernel's
// setting: a link in a directory that its group or every user may write to,
// sticky or not, is followed only when it belongs to the user running or to
// the directory's owner. Before anything is created, an existing target must be writable for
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
// failure removes the temporary file and leaves the target as it was. There
// is no writing in place: where no temporary file can be made beside the
// target, the replace fails before touching it.
//
// The pair: both reports are written to their temporary files before
// either is renamed, so a failure while writing leaves both old. Before the
// first rename, the old first report gets a second link beside it (named
// as a temporary file is); should the second rename fail, or a terminating
// signal come between the two, that link is renamed back over the first, so
// a caller finds two old reports or two new ones, except in the moment
// between the renames. Where the file system has no hard links the old
// first report cannot be kept, and the pair is as good as two single
// replacements. Temporary files and the kept link are registered with the
// signal handlers while they exist, with what a handler is to do with each.
// Replacing breaks hard links to the target and drops extended attributes
// and ACLs; the board keeps neither on its display files.
#include "os/posix/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <linux/openat2.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/file_error.h"
#include "os/posix/signals.h"
#include "os/put_in_place.h"
#include "os/reader_threads.h"
#include "run/error_number.h"
#include "text/shown_name.h"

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

// ".NAME." beside `target`, the start of the name of every temporary file
// for it (the new report and an old one's second link), which the
// README's cleanup finds by.
std::string TemporaryStem(const std::string& target) {
  return DirectoryPrefix(target) + "." + LastPart(target).substr(0, kTemporaryStemCapacity) + ".";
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

// `path` as the last word of a command to be pasted into a shell, with the
// blank before it; empty when the name cannot be one word, and the command
// goes without it (the reason's line shows the name, escaped).
std::string Operand(const std::string& path) {
  const std::optional<std::string> word = PosixShellWord(path);
  return word ? " " + *word : std::string();
}

// The commands that show and clear the append-only and immutable marks of
// `path`; `lsattr` is "lsattr -d" for a directory.
std::string MarksHint(std::string_view lsattr, const std::string& path) {
  const std::string operand = Operand(path);
  return std::string(lsattr) + operand + " shows the marks, chattr -a -i" + operand +
         " clears them";
}

// The refusal of a file whose mode has no write bit at all.
FileError ReadOnlyMode(const std::string& path, std::string_view why) {
  const std::string operand = Operand(path);
  return Refusal("read-only: its mode has no write permission",
                 std::string(why) + "; " +
                     (operand.empty() ? "a write permission for the owner of " + path
                                      : "chmod u+w" + operand) +
                     " lets it be written");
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

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long a file only in use is tried again, and how often.
constexpr int64_t kInUseRetryMilliseconds = 5000;
constexpr long kInUseStepMilliseconds = 50;

// Whether an open's `os_error` says only that another process's lease on the
// file is being broken (an open with O_NONBLOCK does not wait for that).
bool LeaseBeingBroken(int os_error) { return os_error == EAGAIN || os_error == EWOULDBLOCK; }

// Whether a rename's `os_error` says only that its target is in use: a
// lease or delegation being broken, or a busy file (a mount on it).
bool InUseOrBusy(int os_error) { return LeaseBeingBroken(os_error) || os_error == EBUSY; }

// Calls `attempt` (0 when it is done, else its errno value) until it is done
// or fails with an error that `in_use` does not accept, trying again every
// 50 ms for five seconds at most; `*os_error` is its last result. Fails
// with 5 when the file stayed in use, and with kBreakExitCode at a break.
template <typename Attempt>
FileError WhileInUse(const Attempt& attempt, bool (*in_use)(int), int* os_error) {
  const int64_t deadline = NowMilliseconds() + kInUseRetryMilliseconds;
  for (;;) {
    *os_error = attempt();
    if (*os_error == 0 || !in_use(*os_error)) return kNoError;
    if (BreakRequested()) return kBreakExitCode;
    if (NowMilliseconds() >= deadline) return Refusal("it stayed in use for five seconds");
    const timespec step{0, kInUseStepMilliseconds * 1000000L};
    nanosleep(&step, nullptr);
  }
}

// Opens the file `located` describes (see Locate) with `flags`: through
// /proc/self/fd, or by `path` where there is no descriptor or no /proc.
// Where the process may hold no second file (ulimit -n 4), `*located` is
// closed and `path` opened again, as without /proc.
int Reopen(const std::string& path, int* located, int flags) {
  if (*located >= 0) {
    const int fd = OpenRetrying("/proc/self/fd/" + std::to_string(*located), flags);
    const int os_error = errno;
    if (os_error == EMFILE) {
      close(*located);
      *located = -1;
    } else if (fd >= 0 || os_error != ENOENT || DirectoryExists("/proc/self/fd")) {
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
  // The located descriptor is closed as soon as the file is open, so that a
  // run holds one file at a time.
  int fd = -1;
  int open_error = 0;
  FileError waited = WhileInUse(
      [&] {
        fd = Reopen(path, &located, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        return fd >= 0 ? 0 : errno;
      },
      LeaseBeingBroken, &open_error);
  if (located >= 0) close(located);
  if (waited) {
    waited.hint =
        "another program holds a lease on it, as a file server does for a client "
        "that keeps it open";
    return waited;
  }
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

// Whether a link found in the directory `shared` describes may be
// followed: not when the directory may be written by its group or by every
// user (sticky or not: without the sticky bit anyone who may write there can
// plant a link, with it a link's owner still can) and the link belongs
// neither to the user running nor to the directory's owner.
bool MayFollow(const struct stat& shared, const struct stat& link) {
  if ((shared.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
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

#if defined(O_PATH)
constexpr int kDirectoryLookup = O_PATH;
#else
constexpr int kDirectoryLookup = O_RDONLY;
#endif

// The directory a walk has reached, none of the names on its way a link:
// held open, so that each step looks up one name in it, as the kernel does,
// and its name, so that ".." can be taken off the name itself and the
// target can be named afterwards. The root is not held but named: a name
// under it is looked up whole, as the system would look it up (an emulator
// such as qemu-user -L looks a whole name up in its own root first, and a
// descriptor of "/" would be that root's).
class WalkedDirectory {
 public:
  WalkedDirectory() = default;
  ~WalkedDirectory() { Close(); }
  WalkedDirectory(const WalkedDirectory&) = delete;
  WalkedDirectory& operator=(const WalkedDirectory&) = delete;

  // Starts again at the root or at the working directory.
  FileError Start(bool absolute) {
    Close();
    absolute_ = absolute;
    name_ = absolute ? "/" : "";
    parts_.clear();
    if (absolute) return kNoError;
    return Open(".");
  }

  // The directory and the name in it that `part` is looked up by.
  int Dir() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }
  std::string Local(std::string_view part) const {
    return fd_ >= 0 ? std::string(part) : "/" + std::string(part);
  }
  // The status of this directory.
  bool Status(struct stat* status) const {
    return (fd_ >= 0 ? fstat(fd_, status) : stat("/", status)) == 0;
  }

  // The name of `part` in this directory.
  std::string Child(std::string_view part) const {
    std::string child = name_.empty() ? "." : name_;
    if (child != "/") child += '/';
    child += part;
    return child;
  }

  // Steps down the directories `parts` (the first last) in one lookup,
  // where the system can refuse every link on the way (openat2 with
  // RESOLVE_NO_SYMLINKS); false, nothing done, where it cannot or where one
  // of them is not a plain directory.
  bool DownWithoutLinks(std::span<const std::string> parts) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    std::string relative;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      if (!relative.empty()) relative += '/';
      relative += *it;
    }
    relative = Local(relative);
    open_how how{};
    how.flags = kDirectoryLookup | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long child = syscall(SYS_openat2, Dir(), relative.c_str(), &how, sizeof how);
    if (child < 0) return false;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) Append(*it);
    Close();
    fd_ = static_cast<int>(child);
    return true;
#else
    (void)parts;
    return false;
#endif
  }

  // Steps into the directory `part`, which is no link.
  FileError Down(const std::string& part) {
    const int child =
        openat(Dir(), Local(part).c_str(), kDirectoryLookup | O_DIRECTORY | O_CLOEXEC);
    if (child < 0 && errno != EMFILE) return SystemFailure(errno, true);
    Append(part);
    if (child >= 0) {
      Close();
      fd_ = child;
      return kNoError;
    }
    // No free descriptor beside this one (ulimit -n): by its whole name.
    Close();
    return Open(name_);
  }

  // Steps out to the parent, as the name itself says.
  FileError Up() {
    if (!parts_.empty() && !parts_.back().up) {
      name_.resize(parts_.back().name_end);
      parts_.pop_back();
      if (absolute_ && parts_.empty()) {
        Close();  // the root
        return kNoError;
      }
    } else if (!absolute_) {
      parts_.push_back({name_.size(), true});
      name_ = name_.empty() ? ".." : name_ + "/..";
    } else {
      return kNoError;  // the root's parent is the root
    }
    const int parent = openat(fd_, "..", kDirectoryLookup | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 && errno != EMFILE) return SystemFailure(errno, true);
    if (parent >= 0) {
      close(fd_);
      fd_ = parent;
      return kNoError;
    }
    Close();
    return Open(name_.empty() ? "." : name_);
  }

 private:
  struct Part {
    size_t name_end;  // the name's length before this part
    bool up;          // a ".." above the working directory
  };

  void Append(std::string_view part) {
    parts_.push_back({name_.size(), false});
    if (!name_.empty() && name_ != "/") name_ += '/';
    name_ += part;
  }

  FileError Open(const std::string& name) {
    fd_ = OpenRetrying(name, kDirectoryLookup | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return SystemFailure(errno, true);
    return kNoError;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  bool absolute_ = false;
  std::string name_;  // empty for the working directory
  std::vector<Part> parts_;
};

// Walks `path` component by component to the name the content belongs at,
// following every symbolic link on the way by hand (relative ones against
// their own directory), so that each is checked by MayFollow, at most 40 of
// them (ELOOP), as the kernel does. Each step looks up one name in the
// directory reached, so a chain of links costs time in proportion to the
// names in it. `*exists` tells whether something is at the name; `*status`
// describes it. Rejects a missing directory (3), a loop of links and a link
// that MayFollow refuses (5).
FileError ResolveTarget(const std::string& path, std::string* target, struct stat* status,
                        bool* exists) {
  WalkedDirectory walked;
  if (FileError error = walked.Start(!path.empty() && path.front() == '/')) return error;
  std::vector<std::string> pending;
  PushComponents(path, &pending);
  int hops = 0;
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      if (FileError error = walked.Up()) return error;
      continue;
    }
    if (fstatat(walked.Dir(), walked.Local(part).c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return SystemFailure(errno, true);
      if (!pending.empty()) return SystemFailure(ENOENT, false);
      *exists = false;
      *target = walked.Child(part);
      return kNoError;
    }
    if (S_ISLNK(status->st_mode)) {
      if (++hops > kMaxLinkHops) return SystemFailure(ELOOP, true);
      struct stat shared;
      if (walked.Status(&shared) && !MayFollow(shared, *status)) {
        FileError refused = Refusal(
            "a symbolic link that another user made in a shared directory",
            "in a directory that its group or every user may write to, moltar follows only a "
            "link of its own user or of the directory's owner");
        refused.opened_name = walked.Child(part);
        return refused;
      }
      char link[PATH_MAX];
      const ssize_t length =
          readlinkat(walked.Dir(), walked.Local(part).c_str(), link, sizeof link);
      if (length < 0) return SystemFailure(errno, true);
      if (static_cast<size_t>(length) == sizeof link) return SystemFailure(ENAMETOOLONG, true);
      const std::string_view destination(link, static_cast<size_t>(length));
      if (!destination.empty() && destination.front() == '/') {
        if (FileError error = walked.Start(true)) return error;
      }
      PushComponents(destination, &pending);
      continue;
    }
    if (pending.empty()) {
      *exists = true;
      *target = walked.Child(part);
      return kNoError;
    }
    if (!S_ISDIR(status->st_mode)) return SystemFailure(ENOTDIR, true);
    if (FileError error = walked.Down(part)) return error;
    // The plain names that follow, all but the last, in one lookup where
    // none is a link.
    size_t run = 0;
    while (run + 1 < pending.size() && pending[pending.size() - 1 - run] != "..") ++run;
    if (run > 1 && walked.DownWithoutLinks(std::span(pending).last(run))) {
      pending.resize(pending.size() - run);
    }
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
    return Refusal("it is append-only or immutable", MarksHint("lsattr", target));
  }
  return kNoError;
}

// Refuses (5) a directory that is append-only or immutable: a temporary
// file could be made in the first but never renamed or removed.
FileError CheckDirectoryReplaceable(const std::string& directory) {
  if (!AppendOnlyOrImmutable(directory)) return kNoError;
  return Refusal("its directory " + directory + " is append-only or immutable",
                 "the report is written to a new file beside it and renamed over it; " +
                     MarksHint("lsattr -d", directory));
}

// Renames `from` over `to`. A target only in use (a lease or delegation
// being broken, a busy file) is tried again (WhileInUse) and then refused
// with 5, never a device failure; a break ends the wait. `renamed` runs
// right after the rename succeeds, with the terminating signals held from
// before the rename, so a handler sees both or neither.
template <typename Renamed>
FileError RenameOver(const std::string& from, const std::string& to, const Renamed& renamed) {
  int os_error = 0;
  FileError waited = WhileInUse(
      [&] {
        ProcessEndHeld held;
        int result;
        do {
          result = rename(from.c_str(), to.c_str());
        } while (result != 0 && errno == EINTR);
        if (result != 0) return errno;
        renamed();
        return 0;
      },
      InUseOrBusy, &os_error);
  if (waited) {
    waited.hint = "another program holds it (a lease or a busy file); the old report is kept";
    return waited;
  }
  if (os_error != 0) return ErrorFor(os_error, to);
  return kNoError;
}

// A name beside `target` for a second link, in the form of a temporary
// file's (".NAME.XXXXXX"), with `attempt` mixed into its six characters; a
// name that is taken makes the link fail, and the caller tries another.
std::string NameBeside(const std::string& target, unsigned attempt) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t bits = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^
                  static_cast<uint64_t>(getpid()) << 20 ^ attempt * 40503u;
  std::string name = TemporaryStem(target);
  for (int i = 0; i < 6; ++i) {
    name += kLetters[bits % (sizeof kLetters - 1)];
    bits /= sizeof kLetters - 1;
  }
  return name;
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

OsReadFile::OsReadFile(int fd) : fd_(fd) {
  struct stat status;
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
    regular_ = true;
    size_ = static_cast<uint64_t>(status.st_size);
  }
}

bool OsReadFile::Positional(uint64_t* size) {
  *size = size_;
  return regular_;
}

FileError OsReadFile::ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got) {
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

OsReadFile::~OsReadFile() {
  if (fd_ >= 0) close(fd_);
}

FileError OsReadFile::Read(char* buffer, size_t size, size_t* got) {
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
      if (wait_notice_ != nullptr) wait_notice_->BeforeWait();
      if (WaitForInputOrBreak(fd_, -1, wait_notice_ != nullptr) == InputWait::kBreak) {
        return kBreakExitCode;
      }
    } else if (errno != EINTR) {
      return SystemFailure(errno, true);
    } else if (BreakRequested()) {
      return kBreakExitCode;
    }
  }
}

FileError OsReadFile::Close() {
  if (fd_ < 0) return kNoError;
  const int result = close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone all the same.
  if (result != 0 && errno != EINTR) return SystemFailure(errno, true);
  return kNoError;
}

OsDisk::OsDisk() {
  // The only way to read the umask is to set it; put it straight back.
  umask_ = umask(0);
  umask(umask_);
}

FileError OsDisk::OpenBoardFile(const std::string& path, std::unique_ptr<ReadFile>* file) {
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
  *file = std::make_unique<OsReadFile>(fd);
  return kNoError;
}

bool OsDisk::BoardFileExists(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) return true;
  return !LastPart(path).empty() && !FindOtherCase(DirectoryPart(path), LastPart(path)).empty();
}

FileError OsDisk::OpenLog(const std::string& path, std::unique_ptr<ReadFile>* file) {
  int fd = -1;
  FileError error = OpenChecked(path, O_RDONLY, Accept::kLog, &fd);
  if (error) return error;
  *file = std::make_unique<OsReadFile>(fd);
  return kNoError;
}

Disk::ReaderThreads OsDisk::LogReaderThreads() { return ReaderThreadsOfThisProcess(); }

void OsDisk::RunReaders(const Jobs& jobs) {
  if (!RunReaderThreads(jobs)) Disk::RunReaders(jobs);
}

namespace {

// The calls NewFileBeside, KeptAside and PutAllInPlace make (os/put_in_place.h).
struct OsCalls {
  using Name = std::string;
  using Held = ProcessEndHeld;
  static bool Link(const Name& target, const Name& aside) {
    return link(target.c_str(), aside.c_str()) == 0;
  }
  static bool LastErrorIsTaken() { return errno == EEXIST; }
  static Name NameBeside(const Name& target, unsigned attempt) {
    return moltar::NameBeside(target, attempt);
  }
  static void Remove(const Name& name) { unlink(name.c_str()); }
  static void MoveOver(const Name& from, const Name& to) { rename(from.c_str(), to.c_str()); }
  static constexpr auto& Register = RegisterTemporaryFile;
  static constexpr auto& Change = ChangeTemporaryFile;
  static constexpr auto& Clear = ClearTemporaryFile;
  static FileError NoSlot() { return SystemFailure(ENAMETOOLONG, true); }
};

using OsNewFile = NewFileBeside<OsCalls>;

}  // namespace

FileError OsDisk::WriteNewFile(const std::string& path, std::string_view content, Stage* failed,
                               std::unique_ptr<NewFile>* written) {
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

  std::string temporary = TemporaryStem(target) + "XXXXXX";
  int fd;
  int os_error = 0;
  std::unique_ptr<OsNewFile> file;
  {
    ProcessEndHeld held;
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    os_error = errno;
    if (fd >= 0) {
      const int slot = RegisterTemporaryFile(temporary.c_str());
      if (slot < 0) {
        close(fd);
        unlink(temporary.c_str());
        return SystemFailure(ENAMETOOLONG, true);
      }
      file = std::make_unique<OsNewFile>(slot, temporary, target, exists);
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
  if (error) {
    close(fd);
    return error;
  }
  *failed = Stage::kClose;
  const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~umask_);
  error = SetOwnerAndMode(fd, exists ? &existing : nullptr, mode);
  if (error) {
    close(fd);
    return error;
  }
  error = SyncAndClose(fd);
  if (error) return error;
  *written = std::move(file);
  return kNoError;
}

FileError OsDisk::PutInPlace(std::span<NewFile* const> files, size_t* failed) {
  return PutAllInPlace<OsCalls>(files, failed, [](OsNewFile& file, const auto& placed) {
    return RenameOver(file.temporary, file.target, placed);
  });
}

}  // namespace moltar
