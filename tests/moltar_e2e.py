"""Shared pieces of the end-to-end tests: fixtures, runs, and the check of what a run left.

The tests run the built program the way a sysop does: in a directory of its
own, with the board file, the transfer log and the reports under short
relative names (board/, xfer.log, out/stats), and on a pseudo-terminal of its
own, since the machines that run the suite have neither a terminal nor any
standard input. A run can be steered while it goes (keys, signals) and
leaves behind its exit code, everything it put on the terminal, the
terminal's modes before, during and after, and (with the shim preloaded) the
files it opened.

Usage of a test file: python3 FILE.py --moltar PATH [--shim PATH] [--sanitized]
[unittest arguments, e.g. a class name]; --sanitized says that PATH is a
sanitizer build.
"""

import argparse
import collections
import errno
import fcntl
import hashlib
import os
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

OPTIONS = argparse.Namespace(moltar=None, shim=None, sanitized=False)

BOARD_RECORD_SIZE = 9471
TITLE_LENGTH_OFFSET = 369
BOARD_TITLE = b"Sample Board"

# Six lines, one for each bucket; the progress line ends at "Reading Line #6".
SMALL_LOG = (b"Z 123456 1532\r\n"
             b"z 2048 980\r\n"
             b"R 2048 980\r\n"
             b"S 500000 3800\r\n"
             b"H 1000 200\r\n"
             b"h 77 4000\r\n")
SMALL_LOG_LINES = 6

COLOURS = ["9", "11", "14", "10", "12", "15", "7", "13", "3",
           "14", "2", "11", "6", "5", "1", "4", "8"]
BACKGROUND = "0"

# PC colour numbers of the eight ANSI colours 30-37 / 40-47.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

OLD_ANS = b"old coloured screen\r\n" * 40
OLD_ASC = b"old plain screen, longer than the new one\r\n" * 120

# Seconds any single wait may take before the test gives up on the program.
PATIENCE = 20.0

# Names as a terminal must not get them, and as the program shows them
# instead; the last is an ordinary name, shown as it is. A word of the command
# line holds no byte below 33 (those divide the words), so names with those
# come only from the disk (a link's target, a directory's entry).
NAMES = [  # (what, the name's bytes, as shown)
    ("escape sequences, a bell and a forged line",
     b"x\x1b]0;PWNED\x07\x1b[2J\nmoltar: completed OK",
     r"x\x1b]0;PWNED\x07\x1b[2J\x0amoltar: completed OK"),
    ("a bell", b"bell\x07", r"bell\x07"),
    ("a line feed", b"two\nlines", r"two\x0alines"),
    ("a C1 control as UTF-8", b"csi\xc2\x9b2J", r"csi\u009b2J"),
    ("a C1 control as a byte", b"csi\x9b2J", r"csi\x9b2J"),
    ("DEL", b"del\x7f", r"del\x7f"),
    ("Latin-1, not UTF-8", b"caf\xe9", r"caf\xe9"),
    ("UTF-8, kept", "отчёт".encode(), "отчёт"),
]

UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


# A skip for want of what this machine lacks and the test cannot make: root,
# an installed tool (the shim among them), or a build of another kind.
MACHINE_LACKS = re.compile(r"(needs root|not installed)$|^no --shim given$|^a sanitizer")


class LackOnlySkips(unittest.TextTestResult):
    """Counts a skip for any other reason as a failure: a fault case that
    cannot set up its fault tests nothing, and must not pass unnoticed."""

    def addSkip(self, test, reason):
        if MACHINE_LACKS.search(reason):
            super().addSkip(test, reason)
        else:
            failure = AssertionError(f"skipped, but neither root nor a tool is missing: {reason}")
            self.addFailure(test, (AssertionError, failure, None))


def main(strict_skips=False):
    """Reads --moltar, --shim and --sanitized, then runs the unittest command
    line; with `strict_skips`, a skip for anything but root or a missing tool
    fails (LackOnlySkips)."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--moltar", required=True)
    parser.add_argument("--shim")
    parser.add_argument("--sanitized", action="store_true")
    options, rest = parser.parse_known_args()
    if not os.access(options.moltar, os.X_OK):
        print(f"error: --moltar {options.moltar} is not an executable file", file=sys.stderr)
        sys.exit(2)
    OPTIONS.moltar = os.path.abspath(options.moltar)
    OPTIONS.shim = os.path.abspath(options.shim) if options.shim else None
    OPTIONS.sanitized = options.sanitized
    runner = unittest.TextTestRunner(verbosity=2,
                                     resultclass=LackOnlySkips if strict_skips else None)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, testRunner=runner)


# ---------------------------------------------------------------- fixtures

def board_record(title=BOARD_TITLE, size=BOARD_RECORD_SIZE):
    """A board file: the title at its field, every other byte non-zero."""
    record = bytearray((i * 7 + 3) & 0xFF or 1 for i in range(max(size, BOARD_RECORD_SIZE)))
    record[TITLE_LENGTH_OFFSET] = len(title)
    record[TITLE_LENGTH_OFFSET + 1:TITLE_LENGTH_OFFSET + 1 + len(title)] = title
    return bytes(record[:size])


def parameters(board="board/", log="xfer.log", base="out/stats", pause="/no"):
    """The 22 words of a run."""
    return [board, log, base] + COLOURS + [BACKGROUND, pause]


class Tree:
    """A run's directory: board/renegade.dat, xfer.log and out/ with old reports.

    Removed with everything in it when the test ends, after the test's own
    cleanups (unmounts, chattr -i, -a) have run.
    """

    def __init__(self, test, parent=None, old_reports=True, log=SMALL_LOG):
        self.root = tempfile.mkdtemp(prefix="moltar-", dir=parent)
        test.addCleanup(self._remove)
        self.write("board/renegade.dat", board_record())
        if log is not None:
            self.write("xfer.log", log)
        os.makedirs(self.path("out"), exist_ok=True)
        if old_reports:
            self.write("out/stats.ans", OLD_ANS, mode=0o640)
            self.write("out/stats.asc", OLD_ASC, mode=0o604)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def write(self, relative, data, mode=None):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(full, mode)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def snapshot(self):
        """Everything under the root, symbolic links not followed."""
        return snapshot(self.root)

    def _remove(self):
        if shutil.which("chattr") is not None:
            subprocess.run(["chattr", "-R", "-ia", self.root],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.root, ignore_errors=True)


_digests = {}


def file_digest(path, status):
    """The digest of a file's bytes; a large file's is kept for as long as
    its inode, size and times stay the same (any write changes them)."""
    key = (status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns, status.st_ctime_ns)
    if key in _digests:
        return _digests[key]
    digest = hashlib.blake2b()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            digest.update(block)
    if status.st_size >= 16 << 20:
        _digests[key] = digest.hexdigest()
    return digest.hexdigest()


Entry = collections.namedtuple("Entry", "kind mode owner inode mtime_ns size content")


def describe_change(path, before, after):
    """What changed about `path`, in words, for a failure message."""
    if after is None:
        return f"{path} was removed"
    if before is None:
        return f"{path} appeared"
    changed = [f"{field} {getattr(before, field)!r} -> {getattr(after, field)!r}"
               for field in Entry._fields if getattr(before, field) != getattr(after, field)]
    return f"{path} changed: " + ", ".join(changed)


def snapshot(root):
    """{relative path: Entry} of everything under root, links not followed.

    A file is described by its permission bits, owner, inode, modification
    time and the digest of its bytes, so "unchanged" means untouched, not
    merely equal; a link by its target; a FIFO by its inode, unread.
    """
    entries = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories + files:
            full = os.path.join(directory, name)
            relative = os.path.relpath(full, root)
            status = os.lstat(full)
            mode = stat.S_IMODE(status.st_mode)
            owner = (status.st_uid, status.st_gid)
            if stat.S_ISLNK(status.st_mode):
                entries[relative] = Entry("link", None, None, None, None, None,
                                          os.readlink(full))
            elif stat.S_ISDIR(status.st_mode):
                entries[relative] = Entry("directory", mode, owner, None, None, None, None)
            elif stat.S_ISFIFO(status.st_mode):
                entries[relative] = Entry("fifo", mode, owner, status.st_ino, None, None, None)
            else:
                entries[relative] = Entry("file", mode, owner, status.st_ino, status.st_mtime_ns,
                                          status.st_size, file_digest(full, status))
        subdirectories[:] = [d for d in subdirectories
                             if not os.path.islink(os.path.join(directory, d))]
    return entries


def write_large_log(path, size):
    """A log of `size` bytes: one admitted line, then fifty empty ones, over
    and over. Short lines are what makes a log slow to read per byte."""
    pattern = b"z 4096 1200\r\n" + b"\r" * 50
    block = pattern * ((1 << 20) // len(pattern))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = block[:left]
            f.write(piece)
            left -= len(piece)


# ---------------------------------------------------------------- runs

CONTROL_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[@-~]")


def unread_bytes(fd):
    """The bytes waiting to be read from `fd`: a terminal's input queue, a
    pipe or a FIFO."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0)))[0]


def process_state(pid):
    """The state letter of process `pid` from /proc (T stopped), None once gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            status = f.read()
    except (FileNotFoundError, ProcessLookupError):  # gone before the open, or between it and the read
        return None
    state = status[status.rindex(b")") + 2:][:1].decode()
    return None if state in ("Z", "X") else state


def in_key_wait(modes):
    """Whether termios `modes` are the key wait's: no echo, no line
    buffering, and the interrupt key read as a key (the suspend key still
    stops the program)."""
    quiet = termios.ECHO | termios.ICANON
    return modes[3] & quiet == 0 and modes[6][termios.VINTR] in (b"\x00", 0)


def screen_text(output):
    """The terminal output as plain text: no control sequences (colours,
    cursor moves) and no carriage returns (a pty's ONLCR doubles them)."""
    return CONTROL_SEQUENCE.sub("", output.replace(b"\r", b"").decode("latin-1"))


class Run:
    """What a finished run left: exit code, output, terminal modes, opens."""

    def __init__(self):
        self.returncode = None
        self.output = b""
        self.modes_before = None
        self.modes_during = []
        self.modes_after = None
        self.opens = None

    @property
    def text(self):
        return screen_text(self.output)

    def describe(self):
        return (f"exit code {self.returncode}; terminal output:\n"
                f"{self.output.decode('latin-1')!r}")


class Session:
    """A program running on a pseudo-terminal, steered by a test."""

    def __init__(self, process, master, slave, extra_output, stdout_seen=True,
                 modes_before=None):
        self.process = process
        self.modes_before = modes_before  # the terminal's modes before the run
        self.stdout_seen = stdout_seen  # whether the program's stdout reaches `output`
        self.master = master
        self.slave = slave
        self.extra_output = extra_output  # a pipe carrying stdout, or None
        self.output = bytearray()
        self.modes_during = []

    def _sources(self):
        sources = []
        if self.master is not None:
            sources.append(self.master)
        if self.extra_output is not None:
            sources.append(self.extra_output)
        return sources

    def pump(self, timeout):
        """Collects output for up to `timeout` seconds (returns on the first
        burst)."""
        sources = self._sources()
        if not sources:
            time.sleep(timeout)
            return
        ready, _, _ = select.select(sources, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if data:
                self.output += data
            elif fd == self.extra_output:
                os.close(fd)
                self.extra_output = None

    def text_so_far(self):
        return screen_text(bytes(self.output))

    def wait_for(self, pattern, what=None):
        """Waits until the output matches the regular expression `pattern`."""
        deadline = time.monotonic() + PATIENCE
        regex = re.compile(pattern)
        while not regex.search(screen_text(bytes(self.output))):
            if self.process.poll() is not None:
                self.pump(0.05)
                if regex.search(screen_text(bytes(self.output))):
                    return
                raise AssertionError(
                    f"the program ended (exit code {self.process.returncode}) before "
                    f"{what or pattern!r} appeared; output: {bytes(self.output)!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"{what or pattern!r} did not appear within {PATIENCE} s; "
                                     f"output: {bytes(self.output)!r}")
            self.pump(0.05)

    def wait_for_key_wait(self):
        """Waits until the terminal is in the key wait's modes: no echo, no
        line buffering, and the interrupt key an ordinary key."""
        deadline = time.monotonic() + PATIENCE
        while True:
            modes = termios.tcgetattr(self.slave)
            if in_key_wait(modes):
                self.modes_during.append(modes)
                return
            if self.process.poll() is not None:
                raise AssertionError(
                    f"the program ended (exit code {self.process.returncode}) before the "
                    f"key wait; output: {bytes(self.output)!r}")
            if time.monotonic() > deadline:
                raise AssertionError(
                    "the terminal never entered the key wait's modes (echo, line buffering and "
                    f"the interrupt key off); local modes {modes[3]:#o}; output: {bytes(self.output)!r}")
            self.pump(0.01)

    def record_modes(self):
        self.modes_during.append(termios.tcgetattr(self.slave))

    def wait_for_prompt(self):
        if self.stdout_seen:
            self.wait_for(r"Press <Esc> to Continue\.\.\.", "the Esc prompt")
        self.wait_for_key_wait()

    def send(self, data):
        os.write(self.master, data)

    def kill(self, signal_number):
        self.process.send_signal(signal_number)

    def wait_until(self, condition, what):
        """Collects output until `condition()` holds; fails after PATIENCE."""
        deadline = time.monotonic() + PATIENCE
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what} did not happen within {PATIENCE} s; "
                                     f"output: {bytes(self.output)!r}")
            self.pump(0.01)

    def stopped(self):
        """Whether the process is stopped (job control), from /proc."""
        return process_state(self.process.pid) == "T"

    def finish(self):
        deadline = time.monotonic() + PATIENCE
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"the program did not end within {PATIENCE} s; "
                                     f"output: {bytes(self.output)!r}")
            self.pump(0.02)
        # What is still buffered in the pty or the pipe.
        for _ in range(100):
            before = len(self.output)
            self.pump(0.01)
            if len(self.output) == before:
                break


# Ways of steering a run on a pseudo-terminal.

def press_esc(session):
    session.wait_for_prompt()
    session.send(b"\x1b")


def do_nothing(session):
    pass


def signal_at_prompt(signal_number):
    def drive(session):
        session.wait_for_prompt()
        session.kill(signal_number)
    return drive


def during_log(action):
    """Esc, then `action(session)` once the line counter is running."""
    def drive(session):
        press_esc(session)
        session.wait_for(r"Reading Line #\d", "the line counter")
        session.record_modes()
        action(session)
    return drive


def signal_during_log(signal_number):
    return during_log(lambda session: session.kill(signal_number))


def sane_terminal(fd):
    """Puts a freshly made pty into the modes of an interactive shell's
    terminal at 80x25 and returns them."""
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    modes = termios.tcgetattr(fd)
    modes[0] |= termios.ICRNL | termios.IXON
    modes[1] |= termios.OPOST | termios.ONLCR
    modes[3] |= (termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ICANON |
                 termios.ISIG | termios.IEXTEN)
    modes[6][termios.VMIN] = 1
    modes[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, modes)
    return termios.tcgetattr(fd)


def run_moltar(cwd, args, stdin="terminal", stdout="terminal", drive=press_esc,
               unprivileged=False, shim_env=None, input_bytes=b"", own_session=True,
               ignored=(), stderr=None, env=None, cpus=None):
    """Runs moltar in `cwd` with `args` and returns a Run.

    stdin: "terminal" (a new pty, made the controlling terminal of a new
    session), "devnull", "closed" (fd 0 closed) or "pipe" (`input_bytes`,
    then end of input). stdout: "terminal" (the same pty), "pipe", "closed"
    (fd 1 closed) or "broken" (a pipe whose read end is closed). `drive`
    steers a terminal run.
    `shim_env` preloads the shim with these settings (it always records the
    files opened). With `own_session` False the program runs in a process
    group of its own within the test's session, the pty only its standard
    streams: a shell's job, which SIGTSTP really stops (the kernel discards
    it for a session leader whose parent is outside the session). The
    signals in `ignored` start ignored, as under nohup. `stderr`, a
    descriptor the test holds, takes standard error instead of the terminal
    (or the pipe that collects it). `env` adds to the environment; `cpus`
    (taskset's list, "0") pins the program to those processors. The program
    never dumps core into the tree.
    """
    run = Run()
    argv = ([*UNPRIVILEGED] if unprivileged else []) + [OPTIONS.moltar] + list(args)
    if cpus is not None:
        argv = ["taskset", "-c", cpus] + argv
    extra_env = env or {}
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env.update(extra_env)
    opens_file = None
    if shim_env is not None:
        opens_file = os.path.join(tempfile.mkdtemp(prefix="moltar-opens-"), "opens")
        env.update(shim_variables(opens_file, shim_env))

    master = slave = read_end = None
    session = None
    closing = []
    try:
        if stdin == "terminal":
            master, slave = os.openpty()
            run.modes_before = sane_terminal(slave)
        if stdout == "terminal":
            out_fd = slave
        elif stdout in ("pipe", "broken"):
            read_end, out_fd = os.pipe()
            closing.append(out_fd)
            if stdout == "broken":
                os.close(read_end)
                read_end = None
        else:
            out_fd = subprocess.DEVNULL  # replaced by a closed fd in the child
        err_fd = stderr if stderr is not None else (
            slave if slave is not None else subprocess.PIPE)

        def prepare_child():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
            if not own_session:
                os.setpgid(0, 0)
            elif stdin == "terminal":
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            elif stdin == "closed":
                os.close(0)
            if stdout == "closed":
                os.close(1)

        stdin_arg = {"terminal": slave, "devnull": subprocess.DEVNULL,
                     "closed": subprocess.DEVNULL, "pipe": subprocess.PIPE}[stdin]
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin_arg, stdout=out_fd,
                                   stderr=err_fd, start_new_session=own_session,
                                   preexec_fn=prepare_child, umask=0o022)
        for fd in closing:
            os.close(fd)
        closing = []
        if stdin == "terminal":
            session = Session(process, master, slave, read_end,
                              stdout_seen=stdout in ("terminal", "pipe"),
                              modes_before=run.modes_before)
            try:
                drive(session)
                session.finish()
            except BaseException:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                raise
            run.output = bytes(session.output)
            run.modes_during = session.modes_during
            run.modes_after = termios.tcgetattr(slave)
        else:
            if stdin == "pipe":
                try:
                    process.stdin.write(input_bytes)
                    process.stdin.close()
                except BrokenPipeError:
                    pass
            session = Session(process, None, None, read_end)
            session.finish()
            output = bytes(session.output)
            if process.stderr is not None and stderr is None:
                output += process.stderr.read()
                process.stderr.close()
            run.output = output
        run.returncode = process.returncode
    finally:
        unread = session.extra_output if session is not None else read_end
        for fd in closing + [fd for fd in (master, slave, unread) if fd is not None]:
            try:
                os.close(fd)
            except OSError:
                pass
        if opens_file is not None:
            run.opens = read_opens(opens_file)
            shutil.rmtree(os.path.dirname(opens_file), ignore_errors=True)
    return run


def shim_variables(opens_file, settings):
    """The environment that preloads the shim with `settings`, recording the
    files the program opens in `opens_file`; skips without --shim."""
    if OPTIONS.shim is None:
        raise unittest.SkipTest("no --shim given")
    # A sanitizer build wants its runtime first; the shim does not mind.
    asan_options = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return {"LD_PRELOAD": OPTIONS.shim, "ASAN_OPTIONS": asan_options.lstrip(":"),
            "MOLTAR_SHIM_OPENS": opens_file, **settings}


def read_opens(opens_file):
    """The paths the shim saw opened, one a line in `opens_file`."""
    try:
        with open(opens_file, "rb") as f:
            return f.read().decode("latin-1").splitlines()
    except FileNotFoundError:
        return []


def tree_files_opened(opens):
    """Those of `opens` that are the board file, the log or a report."""
    return [p for p in opens if "renegade" in p.lower() or "xfer" in p or "out/" in p]


def shim_sees_opens():
    """Whether the shim records the program's opens (checked on a completed
    run, which must show the board file and the log): None, else why not."""
    def check():
        if OPTIONS.shim is None:
            return "no --shim given"
        with tempfile.TemporaryDirectory(prefix="moltar-shim-") as root:
            class Holder:  # Tree wants a test to register its cleanup with
                cleanups = []

                def addCleanup(self, f):
                    self.cleanups.append(f)
            holder = Holder()
            tree = Tree(holder, parent=root)
            run = run_moltar(tree.root, parameters(), stdin="pipe", stdout="pipe",
                             input_bytes=b"\x1b", shim_env={})
            for f in holder.cleanups:
                f()
            seen = run.opens or []
            if not any(p.endswith("renegade.dat") for p in seen) or "xfer.log" not in seen:
                return f"the shim does not see the program's opens (it saw {seen})"
            return None
    return probe("shim opens", check)


# ---------------------------------------------------------------- what a run left

NEW = "new"      # the complete new report, as a clean run writes it
OLD = "old"      # untouched: same inode, time and bytes as before the run
ABSENT = "absent"
REPLACED = "replaced"  # a new report of other inputs (colours, log): not the old one

BOTH_NEW = {"out/stats.ans": NEW, "out/stats.asc": NEW}
BOTH_OLD = {"out/stats.ans": OLD, "out/stats.asc": OLD}

_reference = {}


def reference_reports():
    """The two reports of a clean, completed run of the standard tree."""
    if not _reference:
        with tempfile.TemporaryDirectory(prefix="moltar-reference-") as root:
            os.makedirs(os.path.join(root, "board"))
            os.makedirs(os.path.join(root, "out"))
            with open(os.path.join(root, "board/renegade.dat"), "wb") as f:
                f.write(board_record())
            with open(os.path.join(root, "xfer.log"), "wb") as f:
                f.write(SMALL_LOG)
            run = run_moltar(root, parameters(), stdin="pipe", stdout="pipe",
                             input_bytes=b"\x1b")
            if run.returncode != 0:
                raise AssertionError("the reference run failed: " + run.describe())
            for ending in ("ans", "asc"):
                with open(os.path.join(root, f"out/stats.{ending}"), "rb") as f:
                    _reference[ending] = f.read()
    return _reference


def check_files(test, name, tree, before, reports):
    """Everything under `tree` against `before`, its snapshot before the run:
    each report in `reports` is in its state (NEW, OLD, ABSENT or REPLACED),
    nothing else changed and nothing else appeared."""
    after = tree.snapshot()
    reference = reference_reports()
    for path, state in reports.items():
        if state == OLD:
            test.assertIn(path, before, f"{name}: the fixture lacks {path}")
            if before[path] != after.get(path):
                test.fail(f"{name}: {path} must stay as it was; "
                          + describe_change(path, before[path], after.get(path)))
        elif state == ABSENT:
            test.assertNotIn(path, after, f"{name}: {path} must not exist")
        elif state == REPLACED:
            test.assertIn(path, after, f"{name}: {path} was not written")
            test.assertNotEqual(before.get(path), after[path], f"{name}: {path} was not replaced")
        else:
            test.assertIn(path, after, f"{name}: {path} was not written")
            ending = path.rsplit(".", 1)[1]
            test.assertEqual(reference[ending], tree.read(path),
                             f"{name}: {path} is not the complete new report")
            old = before.get(path)
            test.assertEqual(oct(old.mode if old else 0o644), oct(after[path].mode),
                             f"{name}: permission bits of {path}")
            test.assertEqual(old.owner if old else (os.geteuid(), os.getegid()),
                             after[path].owner, f"{name}: owner of {path}")
    for path, entry in before.items():
        if path not in reports and entry != after.get(path):
            test.fail(f"{name}: only the reports may change; "
                      + describe_change(path, entry, after.get(path)))
    left = sorted(set(after) - set(before) - set(reports))
    test.assertEqual([], left, f"{name}: unexpected files left behind")


# ---------------------------------------------------------------- machine probes

_probe_cache = {}


def probe(name, check):
    """Runs `check()` once per process; returns its result (a reason text
    when the feature is missing, None when it works)."""
    if name not in _probe_cache:
        try:
            _probe_cache[name] = check()
        except Exception as e:  # a probe must never fail a test by itself
            _probe_cache[name] = f"{name}: {e}"
    return _probe_cache[name]


def immutable_supported(directory):
    """None when chattr +i works on files in `directory`, else why not."""
    if shutil.which("chattr") is None:
        return "chattr is not installed"
    if os.geteuid() != 0:
        return "chattr +i needs root"
    fd, path = tempfile.mkstemp(dir=directory)
    os.close(fd)
    try:
        result = subprocess.run(["chattr", "+i", path], capture_output=True)
        if result.returncode != 0:
            return f"chattr +i refused in {directory}: {result.stderr.decode().strip()}"
        subprocess.run(["chattr", "-i", path], check=True)
        return None
    finally:
        os.unlink(path)


def immutable_parent():
    """A directory in which chattr +i works: the temp dir, else one under the
    build directory; raises SkipTest when neither."""
    def check():
        reasons = []
        for candidate in (tempfile.gettempdir(), os.path.dirname(OPTIONS.moltar)):
            reason = immutable_supported(candidate)
            if reason is None:
                return ("ok", candidate)
            if reason not in reasons:
                reasons.append(reason)
        return ("no", "; ".join(reasons))
    verdict, value = probe("chattr", check)
    if verdict != "ok":
        raise unittest.SkipTest(value)
    return value


def mount_tmpfs(test, directory, size="64k"):
    """Mounts a small tmpfs on `directory` for the test; skips when refused."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("mounting a tmpfs needs root")
    if shutil.which("mount") is None:
        raise unittest.SkipTest("mount is not installed")
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                             directory], capture_output=True)
    if result.returncode != 0:
        raise unittest.SkipTest(f"the machine refuses to mount a tmpfs: "
                                f"{result.stderr.decode().strip()}")
    test.addCleanup(lambda: subprocess.run(["umount", "-l", directory],
                                           capture_output=True))


def sanitized():
    """Whether the program under test is a sanitizer build (--sanitized, given by CMake)."""
    return OPTIONS.sanitized


def unprivileged_runs():
    """None when setpriv can run the program as nobody, else why not."""
    def check():
        if shutil.which("setpriv") is None:
            return "setpriv is not installed"
        if os.geteuid() != 0:
            return "changing to the user nobody needs root"
        result = subprocess.run(UNPRIVILEGED + [OPTIONS.moltar], capture_output=True,
                                stdin=subprocess.DEVNULL, cwd="/")
        if result.returncode != 1 or b"Please use (22) Parameters" not in result.stdout:
            return (f"the program cannot run as nobody through setpriv (exit code "
                    f"{result.returncode}: {result.stderr.decode(errors='replace').strip()})")
        return None
    return probe("setpriv", check)
