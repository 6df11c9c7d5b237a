/*
 * Runs OsDisk against real files in a new temporary directory for each test: opening board files
 * and logs, and writing a new file that then takes the place of an old one. A test lays out files,
 * links or a mount with the fixture's helpers, calls the disk, then compares the error number, the
 * contents and often the stage and the sorted listing, where a leftover temporary file would show.
 * Replace joins WriteNewFile and PutInPlace for the tests that need one file only. Changes of user
 * or limits happen in a forked child, which sends its numbers back through a pipe.
 */
#include "os/posix/disk.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace moltar {
namespace {

// Serves as user and group id alike; chown and setresuid take bare numbers, so no account entry is
// needed.
constexpr uid_t kNobody = 65534;

// Replaces one file as a run replaces its pair: a new file, then its place.
FileError Replace(Disk& disk, const std::string& path, std::string_view content,
                  Disk::Stage* stage) {
  // Lives until the return, so the new file is dropped only after PutInPlace has run, whether that
  // succeeded or not.
  std::unique_ptr<NewFile> written;
  if (FileError error = disk.WriteNewFile(path, content, stage, &written)) return error;
  NewFile* const files[] = {written.get()};
  size_t failed = 0;
  return disk.PutInPlace(files, &failed);
}

// The test framework makes a new object for each test, so the three strings start empty and
// describe that test alone. A test that mounts or locks something must leave its path in mounted_
// or immutable_, or TearDown cannot undo it.
class OsDiskTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    // An unset and an empty TMPDIR both give /tmp/moltar_disk_XXXXXX. The string must be writable,
    // as mkdtemp puts the name it chose over the six X's.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/moltar_disk_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }

  // Runs after a failed assertion too. The mount and the immutable flag have to go first, because
  // remove_all can delete neither a mount point nor an immutable file.
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    if (!immutable_.empty()) SetImmutable(immutable_, false);
    // With an error code remove_all reports instead of throwing, so a failed cleanup does not fail
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A failed assertion here ends only this helper; the test is marked as failed but goes on. An
  // existing file is truncated in place and keeps its inode, mode and owner.
  static void Write(const std::string& path, const std::string& content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_LE(0, fd) << path;
    ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
  }

  // Any failure to open gives "<missing>", which keeps an absent file apart from an empty one,
  // read as "".
  static std::string Contents(const std::string& path) {
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return content;
  }

  // The end is a successful Read of 0 bytes; an error also ends the loop, so the text before it is
  // returned.
  static std::string ReadAll(ReadFile& file) {
    std::string content;
    char buffer[100];
    size_t got = 0;
    while (file.Read(buffer, sizeof buffer, &got) == 0 && got > 0) content.append(buffer, got);
    return content;
  }

  // The names in `directory`, sorted: a leftover temporary file shows here.
  static std::vector<std::string> Listing(const std::string& directory) {
    // The iterator leaves out "." and ".." and has no set order, hence the sort. A directory that
    // does not exist throws, which the framework reports as a failure.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Keeps the permission bits with set-user-id, set-group-id and sticky, without the file type. A
  // link is followed, and a file that cannot be examined gives 0.
  static mode_t Mode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
  }

  // Opens for reading only, since an immutable file refuses to be opened for writing and its flag
  // could then not be cleared.
  static bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first and one bit changed, so the file's other attributes
    // survive.
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }

  // Mounts a tmpfs of `options` at a new directory `name`; false when the
  // machine does not allow it.
  bool MountTmpfs(const std::string& name, const char* options) {
    const std::string point = Path(name);
    if (mkdir(point.c_str(), 0755) != 0) return false;
    if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) return false;
    // Set only once the mount stands, so TearDown unmounts nothing else. There is room for one
    // mount in a test.
    mounted_ = point;
    return true;
  }

  // Runs `body` in a forked child and returns the numbers it produced: for
  // changes of process state (user, limits) the test process must not keep.
  static std::vector<int> InChild(const std::function<std::vector<int>()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    // The child has a copy of the test's memory: only the integers written to the pipe reach the
    // parent, so a body returns its results instead of checking them.
    if (child == 0) {
      close(channel[0]);
      const std::vector<int> results = body();
      const ssize_t ignored = write(channel[1], results.data(), results.size() * sizeof(int));
      // Leaves without destructors, TearDown or a flush of copied output buffers; those belong to
      // the parent, and the directory is still in use there.
      _exit(ignored < 0 ? 1 : 0);
    }
    // While the parent held its own write end open, the read loop below would never see the end of
    // the pipe.
    close(channel[1]);
    std::vector<int> results;
    int value;
    // Ends when the child's exit closes the pipe. A child that died before writing gives an empty
    // vector, which matches none of the expected lists.
    while (read(channel[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
      results.push_back(value);
    }
    close(channel[0]);
    int status = 0;
    // Collects the child so that no zombie stays behind; the results speak for it, not its exit
    // status.
    waitpid(child, &status, 0);
    return results;
  }

  // In a child: a root process becomes the unprivileged user, anyone else
  // already is one; false when that fails.
  static bool BecomeUnprivileged() {
    if (geteuid() != 0) return true;
    // Groups go before the user, as a process that has given up root may no longer change them.
    // Real, effective and saved ids are all set, so root cannot be taken back.
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
  }

  std::string dir_;
  std::string mounted_;
  // Set by a test after the flag was really set; empty means there is nothing to clear.
  std::string immutable_;
};

using Names = std::vector<std::string>;

// A missing last name gives 2, a path that cannot be walked 3, and a directory 5. A FIFO is
// refused only as a board file; as a log it opens, which a later test shows.
TEST_F(OsDiskTest, OpenFailuresCarryTheBoardsNumbers) {
  ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0755));
  Write(Path("plain"), "x");
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0644));
  // Longer than the 255 bytes Linux allows for one name, so the lookup itself fails instead of
  // finding nothing.
  const std::string too_long(300, 'n');
  struct Case {
    bool board;  // else the log
    std::string name;
    int expected;
  } const cases[] = {
      {true, "missing.dat", 2},
      {true, "nodir/renegade.dat", 3},
      {true, "plain/renegade.dat", 3},
      {true, too_long, 3},
      {true, "sub", 5},
      {true, "fifo", 5},
      {false, "missing.log", 2},
      {false, "nodir/transfer.log", 3},
      {false, "sub", 5},
  };
  OsDisk disk;
  for (const Case& c : cases) {
    // New for each case, so the null check below shows that a failed open handed out no file.
    std::unique_ptr<ReadFile> file;
    const int error =
        c.board ? disk.OpenBoardFile(Path(c.name), &file) : disk.OpenLog(Path(c.name), &file);
    EXPECT_EQ(c.expected, error) << (c.board ? "board file " : "log ") << c.name;
    EXPECT_EQ(nullptr, file) << c.name;
  }
}

// In byte order 'E' comes before 'e', so RENEGADE.DAT beats Renegade.dat at the second letter.
// Once the exact name exists it wins, though it sorts last.
TEST_F(OsDiskTest, BoardFileIsFoundInAnotherCaseFirstInByteOrder) {
  Write(Path("Renegade.dat"), "mixed");
  Write(Path("RENEGADE.DAT"), "upper");
  OsDisk disk;
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(0, disk.OpenBoardFile(Path("renegade.dat"), &file));
  EXPECT_EQ("upper", ReadAll(*file));
  EXPECT_EQ(0, file->Close());

  Write(Path("renegade.dat"), "exact");
  ASSERT_EQ(0, disk.OpenBoardFile(Path("renegade.dat"), &file));
  EXPECT_EQ("exact", ReadAll(*file));
  // Only the final letter is missing: a name must match in full, not as a prefix.
  EXPECT_EQ(2, disk.OpenBoardFile(Path("renegade.da"), &file));
}

// A directory lists its names in an order of its own: the order they were
// made in, or its reverse (tmpfs), or that of their hashes (ext4). The
// choice must not follow it, so the names are made in both orders, on the
// test's file system and, where one can be mounted, on a tmpfs.
TEST_F(OsDiskTest, BoardFileInAnotherCaseIsTheFirstInByteOrderWhateverTheListingsOrder) {
  // Already in byte order, so the first entry is the one expected. The exact name renegade.dat is
  // left out, as it would win at once.
  const Names ascending = {"RENEGADE.DAT", "RENEGADE.dat", "Renegade.DAT",
                           "Renegade.dat", "renegade.DAT", "renegade.Dat"};
  const Names descending(ascending.rbegin(), ascending.rend());
  std::vector<std::string> parents = {dir_};
  // Without the right to mount, the test still runs on its own file system.
  if (MountTmpfs("tmpfs", "size=64k")) parents.push_back(Path("tmpfs"));
  for (const std::string& parent : parents) {
    for (const Names* order : {&ascending, &descending}) {
      const std::string directory = parent + (order == &ascending ? "/ascending" : "/descending");
      ASSERT_EQ(0, mkdir(directory.c_str(), 0755));
      // Each file holds its own name, so the text read tells which one was opened.
      for (const std::string& name : *order) Write(directory + "/" + name, name);
      OsDisk disk;
      std::unique_ptr<ReadFile> file;
      ASSERT_EQ(0, disk.OpenBoardFile(directory + "/renegade.dat", &file)) << directory;
      EXPECT_EQ("RENEGADE.DAT", ReadAll(*file)) << directory;
    }
  }
}

// A link named exactly as asked is the board file, even when it leads
// nowhere: another case of the name is looked for only where none exists.
TEST_F(OsDiskTest, DanglingLinkOfTheExactNameIsNotPassedForAnotherCase) {
  Write(Path("RENEGADE.DAT"), "upper");
  ASSERT_EQ(0, symlink("gone.dat", Path("renegade.dat").c_str()));
  OsDisk disk;
  std::unique_ptr<ReadFile> file;
  EXPECT_EQ(2, disk.OpenBoardFile(Path("renegade.dat"), &file));
  EXPECT_EQ(nullptr, file);
}

// A plain open of a FIFO for reading waits until somebody opens it for writing, which would hang
// the test here.
TEST_F(OsDiskTest, LogFifoWithoutWriterReadsAsEmptyInsteadOfBlocking) {
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0644));
  OsDisk disk;
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(0, disk.OpenLog(Path("fifo"), &file));
  char buffer[16];
  // Starts at a wrong value, so the 0 below proves that Read stored it.
  size_t got = 99;
  EXPECT_EQ(0, file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(0u, got);
}

// A 32-bit build without 64-bit file offsets fails to open such a log
// (EOVERFLOW). The file is sparse: only its first line is written, and its
// size is set with the call that takes 64 bits in every build.
TEST_F(OsDiskTest, LogPastFourGibibytesOpensAndReadsFromItsStart) {
  Write(Path("big.log"), "Z 1 2\r\n");
  // 5 << 30 is 5368709120 bytes, above the 4294967296 of 4 GiB. Growing a file this way leaves its
  // first 7 bytes alone and takes up no disk space for the rest.
  ASSERT_EQ(0, truncate64(Path("big.log").c_str(), off64_t{5} << 30));
  OsDisk disk;
  std::unique_ptr<ReadFile> file;
  ASSERT_EQ(0, disk.OpenLog(Path("big.log"), &file));
  char buffer[8];
  size_t got = 0;
  EXPECT_EQ(0, file->Read(buffer, sizeof buffer, &got));
  // The line has 7 bytes and the eighth comes from the hole, which reads as zero. The explicit
  // length keeps that zero byte in the expected string.
  EXPECT_EQ(std::string("Z 1 2\r\n\0", 8), std::string(buffer, got));
}

TEST_F(OsDiskTest, NewReportGetsTheUmasksPermissions) {
  // The mask holds only while the disk is constructed. 0666 without 027 is 0640, so the mode
  // checked below shows that the mask of that moment counts, not the one in force when the file is
  // written.
  const mode_t previous = umask(027);
  OsDisk disk;
  umask(previous);
  Disk::Stage stage;
  ASSERT_EQ(0, Replace(disk, Path("new.ans"), "abc", &stage));
  EXPECT_EQ("abc", Contents(Path("new.ans")));
  EXPECT_EQ(0640u, Mode(Path("new.ans")));
  EXPECT_EQ(Names{"new.ans"}, Listing(dir_));
}

TEST_F(OsDiskTest, ReplacedReportKeepsModeAndOwnerAndLosesItsLongerTail) {
  Write(Path("old.asc"), "a much longer old report than the new one");
  // A mode that no common umask gives a new file, so finding it again means it was carried over.
  ASSERT_EQ(0, chmod(Path("old.asc").c_str(), 0604));
  const bool root = geteuid() == 0;
  // Only root may give a file to another user, so the owner is checked in that case alone.
  if (root) {
    ASSERT_EQ(0, chown(Path("old.asc").c_str(), kNobody, kNobody));
  }
  OsDisk disk;
  Disk::Stage stage;
  ASSERT_EQ(0, Replace(disk, Path("old.asc"), "short", &stage));
  EXPECT_EQ("short", Contents(Path("old.asc")));
  EXPECT_EQ(0604u, Mode(Path("old.asc")));
  if (root) {
    struct stat status;
    ASSERT_EQ(0, stat(Path("old.asc").c_str(), &status));
    EXPECT_EQ(kNobody, status.st_uid);
    EXPECT_EQ(kNobody, status.st_gid);
  }
  EXPECT_EQ(Names{"old.asc"}, Listing(dir_));
}

// A pair is written first and then put in place together; when the second
// cannot take its name, the first gets its old file back (the same inode)
// or, where it had none, is gone again; nothing else is left beside them.
TEST_F(OsDiskTest, PairIsReplacedWholeOrNotAtAll) {
  struct Case {
    const char* what;
    bool first_exists;
    bool second_blocked;  // a directory takes the second's name meanwhile
  } const cases[] = {
      {"both replaced", true, false},
      {"second refused: the old first put back", true, true},
      {"second refused: the new first removed again", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, whatever the one before left in it.
    std::filesystem::remove_all(Path("pair"));
    ASSERT_EQ(0, mkdir(Path("pair").c_str(), 0755));
    if (c.first_exists) Write(Path("pair/a.ans"), "old a");
    Write(Path("pair/a.asc"), "old b");
    struct stat before;
    // Filled only when the first file exists, and its inode is read only in that case.
    stat(Path("pair/a.ans").c_str(), &before);
    OsDisk disk;
    Disk::Stage stage;
    std::unique_ptr<NewFile> first;
    std::unique_ptr<NewFile> second;
    ASSERT_EQ(0, disk.WriteNewFile(Path("pair/a.ans"), "new a", &stage, &first));
    ASSERT_EQ(0, disk.WriteNewFile(Path("pair/a.asc"), "new b", &stage, &second));
    // Writing both new files must not have touched the old one yet.
    EXPECT_EQ(c.first_exists ? "old a" : "<missing>", Contents(Path("pair/a.ans")));
    if (c.second_blocked) {
      // A file cannot be renamed over a directory, and the entry inside keeps the directory from
      // being removed as empty. The name is taken after WriteNewFile accepted it, so the refusal
      // comes from PutInPlace.
      ASSERT_EQ(0, unlink(Path("pair/a.asc").c_str()));
      ASSERT_EQ(0, mkdir(Path("pair/a.asc").c_str(), 0755));
      Write(Path("pair/a.asc/keep"), "");
    }
    NewFile* const files[] = {first.get(), second.get()};
    // No valid index for two files, so the 1 below must come from PutInPlace and names the second.
    size_t failed = 9;
    const FileError error = disk.PutInPlace(files, &failed);
    // Both are dropped before the listing, as a new file that did not get its place is removed
    // only then.
    first.reset();
    second.reset();
    if (!c.second_blocked) {
      EXPECT_EQ(0, error);
      EXPECT_EQ("new a", Contents(Path("pair/a.ans")));
      EXPECT_EQ("new b", Contents(Path("pair/a.asc")));
      EXPECT_EQ((Names{"a.ans", "a.asc"}), Listing(Path("pair")));
      continue;
    }
    EXPECT_NE(0, error);
    EXPECT_EQ(1u, failed);
    if (c.first_exists) {
      EXPECT_EQ("old a", Contents(Path("pair/a.ans")));
      struct stat after;
      ASSERT_EQ(0, stat(Path("pair/a.ans").c_str(), &after));
      EXPECT_EQ(before.st_ino, after.st_ino);
      EXPECT_EQ((Names{"a.ans", "a.asc"}), Listing(Path("pair")));
    } else {
      // What is left is the directory that blocked the second name.
      EXPECT_EQ((Names{"a.asc"}), Listing(Path("pair")));
    }
  }
}

TEST_F(OsDiskTest, NewFileDroppedBeforeItsPlaceIsRemoved) {
  Write(Path("report.ans"), "old");
  OsDisk disk;
  Disk::Stage stage;
  std::unique_ptr<NewFile> written;
  ASSERT_EQ(0, disk.WriteNewFile(Path("report.ans"), "new", &stage, &written));
  // The old report and the new file under a temporary name, both in the same directory.
  EXPECT_EQ(2u, Listing(dir_).size());
  written.reset();
  EXPECT_EQ("old", Contents(Path("report.ans")));
  EXPECT_EQ(Names{"report.ans"}, Listing(dir_));
}

TEST_F(OsDiskTest, SymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  ASSERT_EQ(0, mkdir(Path("real").c_str(), 0755));
  Write(Path("real/target.ans"), "old content");
  ASSERT_EQ(0, symlink("real/target.ans", Path("link.ans").c_str()));
  ASSERT_EQ(0, symlink("real/new.ans", Path("dangling.ans").c_str()));
  OsDisk disk;
  Disk::Stage stage;
  // A rename onto link.ans itself would replace the link, so the disk has to find the file behind
  // it first. For dangling.ans that file does not exist yet and is created.
  ASSERT_EQ(0, Replace(disk, Path("link.ans"), "new", &stage));
  ASSERT_EQ(0, Replace(disk, Path("dangling.ans"), "made", &stage));

  EXPECT_EQ("new", Contents(Path("real/target.ans")));
  EXPECT_EQ("made", Contents(Path("real/new.ans")));
  for (const char* link : {"link.ans", "dangling.ans"}) {
    struct stat status;
    // lstat looks at the link itself, where stat would report the file it leads to.
    ASSERT_EQ(0, lstat(Path(link).c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
  EXPECT_EQ((Names{"dangling.ans", "link.ans", "real"}), Listing(dir_));
  EXPECT_EQ((Names{"new.ans", "target.ans"}), Listing(Path("real")));
}

TEST_F(OsDiskTest, LinksAnywhereOnTheNameAreFollowedByTheirOwnDirectory) {
  ASSERT_EQ(0, mkdir(Path("real").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("real", Path("via").c_str()));
  // A relative target counts from the directory that holds the link: from sub, ../real/up.ans is
  // real/up.ans, while from the test's directory it would lead outside.
  ASSERT_EQ(0, symlink("../real/up.ans", Path("sub/up.ans").c_str()));
  ASSERT_EQ(0, symlink("second.ans", Path("first.ans").c_str()));
  // Together with first.ans this makes a chain: first.ans, second.ans, sub/../real/chain.ans, and
  // so real/chain.ans.
  ASSERT_EQ(0, symlink("sub/../real/chain.ans", Path("second.ans").c_str()));
  ASSERT_EQ(0, symlink(Path("real/absolute.ans").c_str(), Path("absolute.ans").c_str()));
  // A link to itself never ends, which the table expects as 162; directory.ans leads to a
  // directory and gives 5.
  ASSERT_EQ(0, symlink("loop.ans", Path("loop.ans").c_str()));
  ASSERT_EQ(0, symlink("real/", Path("directory.ans").c_str()));
  ASSERT_EQ(0, mkdir(Path("a").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("a/b").c_str(), 0755));
  ASSERT_EQ(0, symlink("../../real", Path("a/b/link").c_str()));
  Write(Path("real/file"), "a file");
  struct Case {
    const char* name;
    int expected;
    const char* written;  // where the content must land, or null
  } const cases[] = {
      {"via/through.ans", 0, "real/through.ans"},
      {"sub/up.ans", 0, "real/up.ans"},
      {"first.ans", 0, "real/chain.ans"},
      {"absolute.ans", 0, "real/absolute.ans"},
      {"sub/../via/./dots.ans", 0, "real/dots.ans"},
      {"a/b/link/mid.ans", 0, "real/mid.ans"},
      {"real/file/report.ans", 3, nullptr},
      {"missing/report.ans", 3, nullptr},
      {"loop.ans", 162, nullptr},
      {"directory.ans", 5, nullptr},
  };
  OsDisk disk;
  for (const Case& c : cases) {
    Disk::Stage stage;
    // The content is the name used, so a report that landed in another case's place would show.
    EXPECT_EQ(c.expected, Replace(disk, Path(c.name), c.name, &stage)) << c.name;
    if (c.written != nullptr) {
      EXPECT_EQ(c.name, Contents(Path(c.written))) << c.name;
    }
  }
  // The whole listing shows that the refused names left nothing here either.
  EXPECT_EQ(
      (Names{"absolute.ans", "chain.ans", "dots.ans", "file", "mid.ans", "through.ans", "up.ans"}),
      Listing(Path("real")));
}

TEST_F(OsDiskTest, RelativeNamesAreWalkedFromTheWorkingDirectoryAndAboveIt) {
  ASSERT_EQ(0, mkdir(Path("real").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("../real", Path("sub/via").c_str()));
  const std::string previous = std::filesystem::current_path();
  ASSERT_EQ(0, chdir(Path("sub").c_str()));
  OsDisk disk;
  Disk::Stage stage;
  // The working directory belongs to the whole process, so results are only stored until it is
  // restored. A check that ended the test here would leave the process in a directory TearDown
  // deletes.
  const FileError beside = Replace(disk, "here.ans", "here", &stage);
  const FileError above = Replace(disk, "../sub/../real/above.ans", "above", &stage);
  const FileError linked = Replace(disk, "via/linked.ans", "linked", &stage);
  ASSERT_EQ(0, chdir(previous.c_str()));
  EXPECT_EQ(0, beside);
  EXPECT_EQ(0, above);
  EXPECT_EQ(0, linked);
  EXPECT_EQ("here", Contents(Path("sub/here.ans")));
  EXPECT_EQ("above", Contents(Path("real/above.ans")));
  EXPECT_EQ("linked", Contents(Path("real/linked.ans")));
}

TEST_F(OsDiskTest, ReportThatCannotBeCreatedFailsBeforeWriting) {
  ASSERT_EQ(0, mkdir(Path("sub.ans").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(Path("fifo.ans").c_str(), 0644));
  struct Case {
    const char* name;
    int expected;
  } const cases[] = {
      {"nodir/report.ans", 3},
      {"sub.ans", 5},
      {"fifo.ans", 5},
  };
  OsDisk disk;
  for (const Case& c : cases) {
    // Starts at another stage, so kCreate below must have been set by the call.
    Disk::Stage stage = Disk::Stage::kClose;
    EXPECT_EQ(c.expected, Replace(disk, Path(c.name), "content", &stage)) << c.name;
    EXPECT_EQ(Disk::Stage::kCreate, stage) << c.name;
  }
  EXPECT_EQ((Names{"fifo.ans", "sub.ans"}), Listing(dir_));
  // The report was not put inside the directory that has its name.
  EXPECT_EQ(Names{}, Listing(Path("sub.ans")));
}

TEST_F(OsDiskTest, ImmutableReportFailsWith5AndStaysUntouched) {
  Write(Path("locked.ans"), "old");
  if (!SetImmutable(Path("locked.ans"), true)) {
    GTEST_SKIP() << "this file system or process cannot mark files immutable (chattr +i)";
  }
  immutable_ = Path("locked.ans");
  OsDisk disk;
  Disk::Stage stage;
  // The refusal belongs to kCreate: it has to come before any content is written, not from the
  // final rename.
  EXPECT_EQ(5, Replace(disk, Path("locked.ans"), "new", &stage));
  EXPECT_EQ(Disk::Stage::kCreate, stage);
  EXPECT_EQ("old", Contents(Path("locked.ans")));
  EXPECT_EQ(Names{"locked.ans"}, Listing(dir_));
}

TEST_F(OsDiskTest, ReadOnlyFilesDenyAnUnprivilegedUser) {
  // A directory anyone may write to: only the files' own modes can refuse.
  ASSERT_EQ(0, chmod(dir_.c_str(), 0777));
  Write(Path("report.ans"), "old");
  Write(Path("renegade.dat"), std::string(9471, 'r'));
  // Replacing by rename asks permission of the directory alone, so the disk must respect the
  // file's own mode itself. The board file stays readable to everyone at 0444, yet 5 is expected:
  // opening it asks for write access too.
  ASSERT_EQ(0, chmod(Path("report.ans").c_str(), 0444));
  ASSERT_EQ(0, chmod(Path("renegade.dat").c_str(), 0444));
  const std::vector<int> results = InChild([this] {
    // Never an expected result, so a child that stayed root fails the comparison.
    if (!BecomeUnprivileged()) return std::vector<int>{-1};
    OsDisk disk;
    Disk::Stage stage;
    std::unique_ptr<ReadFile> file;
    return std::vector<int>{Replace(disk, Path("report.ans"), "new", &stage),
                            disk.OpenBoardFile(Path("renegade.dat"), &file)};
  });
  EXPECT_EQ((std::vector<int>{5, 5}), results) << "report replace, board file open";
  EXPECT_EQ("old", Contents(Path("report.ans")));
  EXPECT_EQ((Names{"renegade.dat", "report.ans"}), Listing(dir_));
}

TEST_F(OsDiskTest, WritableReportInAClosedDirectoryFailsWith5AndStaysUntouched) {
  Write(Path("report.ans"), "an old and longer text");
  // Root keeps the directory and gives the file away, so the child owns the file but cannot create
  // beside it. 0755 replaces mkdtemp's 0700, which would hide the file from the child altogether.
  // Any other user closes the directory to itself.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(Path("report.ans").c_str(), kNobody, kNobody));
    ASSERT_EQ(0, chmod(dir_.c_str(), 0755));
  } else {
    ASSERT_EQ(0, chmod(dir_.c_str(), 0555));
  }
  const std::vector<int> results = InChild([this] {
    if (!BecomeUnprivileged()) return std::vector<int>{-1};
    OsDisk disk;
    Disk::Stage stage;
    return std::vector<int>{Replace(disk, Path("report.ans"), "new", &stage),
                            Replace(disk, Path("other.ans"), "new", &stage)};
  });
  // Opened again so that TearDown can delete the file in it.
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ((std::vector<int>{5, 5}), results) << "existing writable file, new file";
  EXPECT_EQ("an old and longer text", Contents(Path("report.ans")));
  EXPECT_EQ(Names{"report.ans"}, Listing(dir_));
}

TEST_F(OsDiskTest, FullDiskFailsWith101AndKeepsTheOldReport) {
  if (!MountTmpfs("small", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string report = Path("small/report.ans");
  Write(report, "old");
  OsDisk disk;
  Disk::Stage stage;
  // 262144 bytes cannot fit in 65536, so creating the file succeeds and writing it fails.
  EXPECT_EQ(101, Replace(disk, report, std::string(256 * 1024, 'x'), &stage));
  EXPECT_EQ(Disk::Stage::kWrite, stage);
  EXPECT_EQ("old", Contents(report));
  EXPECT_EQ(Names{"report.ans"}, Listing(Path("small")));
}

TEST_F(OsDiskTest, ReadOnlyFileSystemFailsWith150) {
  if (!MountTmpfs("frozen", "size=64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
  Write(Path("frozen/report.ans"), "old");
  Write(Path("frozen/renegade.dat"), "board");
  // The files had to be written before this, as nothing can be created afterwards.
  ASSERT_EQ(0, mount("tmpfs", Path("frozen").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr));
  OsDisk disk;
  Disk::Stage stage;
  std::unique_ptr<ReadFile> file;
  EXPECT_EQ(150, Replace(disk, Path("frozen/report.ans"), "new", &stage)) << "existing";
  EXPECT_EQ(150, Replace(disk, Path("frozen/new.ans"), "new", &stage)) << "new";
  EXPECT_EQ(150, disk.OpenBoardFile(Path("frozen/renegade.dat"), &file));
  EXPECT_EQ("old", Contents(Path("frozen/report.ans")));
  EXPECT_EQ((Names{"renegade.dat", "report.ans"}), Listing(Path("frozen")));
}

TEST_F(OsDiskTest, NoFreeHandleFailsWith4) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need free file handles";
#endif
  Write(Path("renegade.dat"), "board");
  Write(Path("transfer.log"), "log");
  Write(Path("report.ans"), "old");
  const std::vector<int> results = InChild([this] {
    // Leaves descriptors 0 to 15. The hard limit falls too, and an ordinary process cannot raise
    // it again, hence the child.
    const rlimit low{16, 16};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return std::vector<int>{-1};
    // Takes every free descriptor until dup fails. The pipe to the parent is already open, so the
    // results still get through.
    while (dup(0) >= 0) {
    }
    OsDisk disk;
    Disk::Stage stage;
    std::unique_ptr<ReadFile> file;
    return std::vector<int>{disk.OpenBoardFile(Path("renegade.dat"), &file),
                            disk.OpenLog(Path("transfer.log"), &file),
                            Replace(disk, Path("report.ans"), "new", &stage),
                            Replace(disk, Path("new.ans"), "new", &stage)};
  });
  EXPECT_EQ((std::vector<int>{4, 4, 4, 4}), results) << "board, log, existing report, new report";
  EXPECT_EQ("old", Contents(Path("report.ans")));
  EXPECT_EQ((Names{"renegade.dat", "report.ans", "transfer.log"}), Listing(dir_));
}

}  // namespace
}  // namespace moltar
