"""The built program's ways out: exit codes, terminal modes and real faults.

Every case runs moltar in a directory of its own and then checks all of
what the run left: the exit code (or the signal that ended it), the console
message, every file under the directory byte for byte against its state
before the run (the board file and the log are never written; a report is
either untouched or exactly the complete new one; nothing else appears, so
no temporary file is left), and, when standard input is a terminal, the
terminal's modes after the run against those before it, with echo and line
buffering off during it.

The faults are real where the machine allows: a full tmpfs, chattr +i and
+a, a run as the user nobody, links planted in a shared directory, devices
and FIFOs in a file's place, lowered file-handle and file-size limits,
closed or broken standard output, signals from outside (also stopping and
continuing the program, and fault signals sent by kill), a job-control shell
in tmux that stops, continues and kills the program as a sysop's does, and,
through the preloaded shim, a signal at an exact moment inside the report
passes. A case skips only where the machine lacks root or a tool it needs,
and says so; a case that cannot make its fault for any other reason fails.
"""

import collections
import ctypes
import errno
import fcntl
import fnmatch
import os
import re
import resource
import shlex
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

import moltar_e2e as e2e
from moltar_e2e import (ABSENT, BOTH_NEW, BOTH_OLD, NEW, OLD, OLD_ANS, OLD_ASC, REPLACED,
                        SMALL_LOG, Tree,
                        do_nothing, during_log, parameters, press_esc, run_moltar,
                        shim_sees_opens, signal_at_prompt, signal_during_log)

# The large log: reading it takes well over a second (the test sends its
# signal within a tenth of one), writing and hashing it a fraction of that.
LARGE_LOG_BYTES = 160 << 20

RUNTIME_ERROR = r"Runtime error {:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\n"


def error_after(announcement, number):
    """The console text: `announcement` (a regex), then the error message."""
    return announcement + RUNTIME_ERROR.format(number)


BREAK_AT_PROMPT = r"Press <Esc> to Continue\.\.\.\^C\n$"
BREAK_IN_LOG = r"Reading Line #\d+\^C\n$"
# Keys that end before Esc: the prompt's row ends, with no "^C" nobody typed,
# and the reason follows (where standard error goes with standard output).
KEYS_ENDED = r"Press <Esc> to Continue\.\.\.\n(moltar: standard input ended before Esc .*\n)?$"


class Case:
    """One run and what it must leave behind."""

    def __init__(self, name, exit_code, console=None, args=None, setup=None, reports=None,
                 not_shown=(), nothing_opened=False, parent=None, log=SMALL_LOG,
                 old_reports=True, large_log=False, check=None, **run_options):
        self.name = name
        self.exit_code = exit_code
        self.console = console
        self.args = args if args is not None else parameters()
        self.setup = setup
        self.reports = reports if reports is not None else BOTH_NEW
        self.not_shown = not_shown
        self.nothing_opened = nothing_opened
        self.parent = parent
        self.log = log
        self.old_reports = old_reports
        self.large_log = large_log
        self.check = check  # check(test, run): what else the case must show
        self.run_options = run_options


# ---------------------------------------------------------------- shared state

_files = {}  # files made once per process


def large_log():
    """The path of the large log, written once per process."""
    if "large log" not in _files:
        directory = tempfile.mkdtemp(prefix="moltar-large-")
        path = os.path.join(directory, "large.log")
        e2e.write_large_log(path, LARGE_LOG_BYTES)
        _files["large log"] = path
    return _files["large log"]


def tearDownModule():
    for path in _files.values():
        shutil.rmtree(os.path.dirname(path), ignore_errors=True)


# ---------------------------------------------------------------- the checks

def in_order(*steps):
    """One `setup` or `check` made of several, called in order."""
    def step(test, subject):
        for each in steps:
            each(test, subject)
    return step


def colours_back(test, run):
    """The last thing on the terminal puts its own colours back."""
    test.assertTrue(run.output.endswith(b"\x1b[0m"),
                    "the terminal is left in the screen's colours; the output ends with "
                    f"{run.output[-40:]!r}")


def never_opened(*fragments):
    """A check that no open the shim saw names a path holding a fragment."""
    def check(test, run):
        reason = shim_sees_opens()
        if reason is not None:
            test.skipTest(reason)
        test.assertEqual([], [p for p in run.opens if any(f in p for f in fragments)],
                         "opened although it had to be refused unopened")
    return check


class RunCaseTest(unittest.TestCase):
    maxDiff = None

    def raised(self, name):
        """Shim settings that leave a mark when the shim raises its signal,
        and the check that it did."""
        if not hasattr(self, "_marks"):
            self._marks = tempfile.mkdtemp(prefix="moltar-mark-")
            self.addCleanup(shutil.rmtree, self._marks, True)
        mark = os.path.join(self._marks, name)

        def check(test, run):
            test.assertTrue(os.path.exists(mark),
                            "the shim never raised its signal: the program made no "
                            "matching rename or sync")
        return {"MOLTAR_SHIM_MARK": mark}, check

    def run_cases(self, cases):
        for case in cases:
            with self.subTest(case.name):
                self.run_case(case)

    def run_case(self, case):
        tree = Tree(self, parent=case.parent() if case.parent else None,
                    old_reports=case.old_reports, log=None if case.large_log else case.log)
        if case.large_log:
            os.link(large_log(), tree.path("xfer.log"))
        if case.setup:
            case.setup(self, tree)
        before = tree.snapshot()
        options = dict(case.run_options)
        if case.large_log:
            # On one processor the large log takes about a second, time
            # for a key or signal to come while it is read; on reader
            # threads over every processor it may be over before that.
            options.setdefault("cpus", str(min(os.sched_getaffinity(0))))
        if case.nothing_opened and shim_sees_opens() is None and "shim_env" not in options:
            options["shim_env"] = {}
        run = run_moltar(tree.root, case.args, **options)
        self.check_run(case, tree, before, run)

    def check_run(self, case, tree, before, run):
        name = case.name
        if case.exit_code < 0:
            self.assertEqual(case.exit_code, run.returncode,
                             f"{name}: the program did not end by signal {-case.exit_code}; "
                             + run.describe())
        else:
            self.assertEqual(case.exit_code, run.returncode,
                             f"{name}: wrong exit code; " + run.describe())
        stdout = case.run_options.get("stdout", "terminal")
        if stdout in ("terminal", "pipe"):
            if case.console:
                self.assertRegex(run.text, case.console, f"{name}: console; " + run.describe())
            for text in case.not_shown:
                self.assertNotIn(text, run.text, f"{name}: console; " + run.describe())
        e2e.check_files(self, name, tree, before, case.reports)
        if run.modes_before is not None:
            self.assertEqual(run.modes_before, run.modes_after,
                             f"{name}: the terminal's modes were not put back")
            for modes in run.modes_during:
                self.assertEqual(0, modes[3] & (termios.ECHO | termios.ICANON),
                                 f"{name}: echo or line buffering was on during the run")
        if case.check:
            case.check(self, run)
        if case.nothing_opened:
            reason = shim_sees_opens()
            if reason is None:
                self.assertEqual([], e2e.tree_files_opened(run.opens),
                                 f"{name}: files were opened")
            else:
                print(f"note: {name}: not checking that no file was opened: {reason}")

# ---------------------------------------------------------------- fixture steps

def replace_by_directory(relative):
    def setup(test, tree):
        os.unlink(tree.path(relative))
        os.mkdir(tree.path(relative))
    return setup


def board_of_size(size):
    def setup(test, tree):
        tree.write("board/renegade.dat", e2e.board_record(size=size))
    return setup


def reports_owned_by_nobody(test, tree):
    if os.geteuid() != 0:
        test.skipTest("giving a file to another user needs root")
    for path in ("out/stats.ans", "out/stats.asc"):
        os.chown(tree.path(path), 65534, 65534)


def upper_case_board(test, tree):
    os.rename(tree.path("board/renegade.dat"), tree.path("board/RENEGADE.DAT"))


def set_attribute(relative, attribute):
    """chattr +`attribute` (i: immutable, a: append-only), undone at the end."""
    def setup(test, tree):
        subprocess.run(["chattr", "+" + attribute, tree.path(relative)], check=True)
        test.addCleanup(subprocess.run, ["chattr", "-" + attribute, tree.path(relative)])
    return setup


def make_immutable(relative):
    return set_attribute(relative, "i")


def change_mode(relative, mode):
    def setup(test, tree):
        os.chmod(tree.path(relative), mode)
    return setup


def as_root(test, tree):
    if os.geteuid() != 0:
        test.skipTest("what root may do needs root")


NOBODY = 65534


def link_in_shared_directory(link_owner, directory_mode=0o1777, directory_owner=0):
    """out/ has `directory_mode` (sticky and writable by every user unless it
    says otherwise) and belongs to `directory_owner`; out/stats.ans is a link to
    real/screen.ans that belongs to `link_owner`, as one planted there would."""
    def setup(test, tree):
        if os.geteuid() != 0:
            test.skipTest("giving a link to another user needs root")
        os.makedirs(tree.path("real"), exist_ok=True)
        tree.write("real/screen.ans", OLD_ANS, mode=0o640)
        os.unlink(tree.path("out/stats.ans"))
        os.symlink("../real/screen.ans", tree.path("out/stats.ans"))
        os.lchown(tree.path("out/stats.ans"), link_owner, link_owner)
        os.chown(tree.path("out"), directory_owner, directory_owner)
        os.chmod(tree.path("out"), directory_mode)
    return setup


def directory_link_in_shared_directory(test, tree):
    """out/ is sticky and writable by every user; out/via, a link that
    belongs to nobody, leads to real/, which holds reports of its own."""
    link_in_shared_directory(NOBODY)(test, tree)
    tree.write("real/stats.ans", OLD_ANS, mode=0o640)
    tree.write("real/stats.asc", OLD_ASC, mode=0o604)
    os.symlink("../real", tree.path("out/via"))
    os.lchown(tree.path("out/via"), NOBODY, NOBODY)


def nobody_owns_the_link_targets(test, tree):
    os.makedirs(tree.path("real"), exist_ok=True)
    tree.write("real/screen.ans", OLD_ANS, mode=0o640)
    for path in ("real", "real/screen.ans", "out/stats.asc"):
        os.chown(tree.path(path), NOBODY, NOBODY)


def linked_to_terminal(relative):
    """`relative` a link to a terminal the test holds open (a pty's slave)."""
    def setup(test, tree):
        master, slave = os.openpty()
        test.addCleanup(os.close, master)
        test.addCleanup(os.close, slave)
        os.unlink(tree.path(relative))
        os.symlink(os.ttyname(slave), tree.path(relative))
    return setup


def linked_to(relative, target):
    def setup(test, tree):
        os.unlink(tree.path(relative))
        os.symlink(target, tree.path(relative))
    return setup


class FifoLog:
    """xfer.log as a FIFO holding `data`, its writer the test, which stays
    (idle) until `close` or the case's end."""

    def __init__(self, data):
        self.data = data
        self.fd = None

    def setup(self, test, tree):
        os.unlink(tree.path("xfer.log"))
        os.mkfifo(tree.path("xfer.log"))
        self.fd = os.open(tree.path("xfer.log"), os.O_RDWR | os.O_NONBLOCK)
        os.write(self.fd, self.data)
        test.addCleanup(self.close)

    def drained(self):
        """Whether the program has read everything written so far."""
        return e2e.unread_bytes(self.fd) == 0

    def close(self, rest=b""):
        """The writer sends `rest` and goes: the log ends."""
        if self.fd is not None:
            os.write(self.fd, rest)
            os.close(self.fd)
            self.fd = None


# The small log cut after its third line, where a FIFO's writer pauses.
FIRST_HALF = b"".join(SMALL_LOG.splitlines(keepends=True)[:3])
SECOND_HALF = SMALL_LOG[len(FIRST_HALF):]


def read_lease_on(relative):
    """A read lease on `relative`, held by the test as a file server's kernel
    oplocks hold one: an open for writing would have to wait until it is
    broken. A lease break's notice (SIGIO) is ignored meanwhile."""
    def setup(test, tree):
        previous = signal.signal(signal.SIGIO, signal.SIG_IGN)
        test.addCleanup(signal.signal, signal.SIGIO, previous)
        fd = os.open(tree.path(relative), os.O_RDONLY)
        test.addCleanup(os.close, fd)
        try:
            fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
        except OSError as e:
            test.skipTest(f"no read lease on {relative} here: {e}")
    return setup


# Holds a write lease on the file named by its first argument, as a file
# server's kernel oplocks do for a client that keeps the file open; when an
# open by another process breaks it (SIGIO), it waits the seconds of its
# second argument and gives it back.
LEASE_HOLDER = r"""
import fcntl, os, signal, sys, time
path, delay = sys.argv[1], float(sys.argv[2])
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGIO])
fd = os.open(path, os.O_RDWR)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
print("held", flush=True)
signal.sigwait([signal.SIGIO])
time.sleep(delay)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
"""


class WriteLease:
    """Another process's write lease on `relative`, taken at the prompt (the
    test's own look at the tree before the run would break it), given back
    `given_back_after` seconds after the program's open breaks it."""

    def __init__(self, relative, given_back_after):
        self.relative = relative
        self.given_back_after = given_back_after
        self.path = None
        self.test = None

    def setup(self, test, tree):
        self.test, self.path = test, tree.path(self.relative)

    def drive(self, session):
        session.wait_for_prompt()
        holder = subprocess.Popen([sys.executable, "-c", LEASE_HOLDER, self.path,
                                   str(self.given_back_after)], stdout=subprocess.PIPE)
        self.test.addCleanup(holder.wait)
        self.test.addCleanup(holder.kill)
        self.test.assertEqual(b"held\n", holder.stdout.readline(), "the lease was not taken")
        session.send(b"\x1b")


def open_for_nobody(board_mode=0o666, out_mode=0o777):
    """Lets the user nobody into the tree; the board file and the report
    directory get the given modes, the rest stays root's."""
    def setup(test, tree):
        reason = e2e.unprivileged_runs()
        if reason:
            test.skipTest(reason)
        os.chmod(tree.root, 0o755)
        os.chmod(tree.path("board"), 0o755)
        os.chmod(tree.path("board/renegade.dat"), board_mode)
        os.chmod(tree.path("xfer.log"), 0o644)
        os.chmod(tree.path("out"), out_mode)
    return setup


def full_disk(test, tree, directory="out"):
    """`directory` on a 64 KiB tmpfs holding the old reports and a filler
    that takes every free block."""
    e2e.mount_tmpfs(test, tree.path(directory))
    tree.write(f"{directory}/stats.ans", OLD_ANS, mode=0o640)
    tree.write(f"{directory}/stats.asc", OLD_ASC, mode=0o604)
    fd = os.open(tree.path(f"{directory}/filler"), os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        for piece in (4096, 1):
            try:
                while os.write(fd, b"\0" * piece) > 0:
                    pass
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(fd)
    try:
        tree.write(f"{directory}/probe", b"x")
    except OSError:
        pass
    else:
        test.skipTest("could not fill the tmpfs")
    if os.path.exists(tree.path(f"{directory}/probe")):
        os.unlink(tree.path(f"{directory}/probe"))


def asc_on_a_full_file_system(test, tree):
    """out/stats.asc a link into full/, a tmpfs without a free block, so the
    new .ans can be written and the new .asc cannot."""
    os.mkdir(tree.path("full"))
    full_disk(test, tree, "full")
    os.unlink(tree.path("out/stats.asc"))
    os.symlink("../full/stats.asc", tree.path("out/stats.asc"))


def mount_on(relative):
    """A file bind-mounted over `relative` (a copy of it, so its bytes stay
    the same): renaming onto it fails with EBUSY for as long as it is
    there."""
    def setup(test, tree):
        if os.geteuid() != 0:
            test.skipTest("a bind mount needs root")
        if shutil.which("mount") is None:
            test.skipTest("mount not installed")
        source = tempfile.NamedTemporaryFile(prefix="moltar-mount-", delete=False)
        test.addCleanup(os.unlink, source.name)
        with open(tree.path(relative), "rb") as f:
            source.write(f.read())
        source.close()
        os.chmod(source.name, os.stat(tree.path(relative)).st_mode & 0o7777)
        subprocess.run(["mount", "--bind", source.name, tree.path(relative)], check=True)
        test.addCleanup(subprocess.run, ["umount", "-l", tree.path(relative)])
    return setup


DEEP_LEVELS = 2030


def link_chain_through_a_deep_directory(deep_hops):
    """out/stats.asc, a chain of links to real/stats.asc: each of `deep_hops`
    pairs leads down a directory 2,030 levels deep and back by an absolute
    link, and real/last leads to the end, 2 * `deep_hops` + 2 links in all.
    The deep directory lies outside the tree (too deep for the tree's own
    walks) and goes at the end."""
    def setup(test, tree):
        deep = tempfile.mkdtemp(prefix="moltar-deep-")
        test.addCleanup(subprocess.run, ["rm", "-rf", deep])
        fd = os.open(deep, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(DEEP_LEVELS):
            os.mkdir("d", dir_fd=fd)
            child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = child
        down = "d/" * DEEP_LEVELS
        for hop in range(deep_hops):
            after = (os.path.join(deep, f"l{hop + 1}") if hop + 1 < deep_hops
                     else tree.path("real/last"))
            os.symlink(down + f"up{hop}", os.path.join(deep, f"l{hop}"))
            os.symlink(after, f"up{hop}", dir_fd=fd)
        os.close(fd)
        os.mkdir(tree.path("real"))
        tree.write("real/stats.asc", OLD_ASC, mode=0o604)
        os.symlink("stats.asc", tree.path("real/last"))
        os.unlink(tree.path("out/stats.asc"))
        os.symlink(os.path.join(deep, "l0"), tree.path("out/stats.asc"))
    return setup


def cpu_seconds(limit):
    """At the prompt, the process may use `limit` seconds of processor time
    (ulimit -t): beyond them SIGXCPU ends it."""
    def drive(session):
        session.wait_for_prompt()
        resource.prlimit(session.process.pid, resource.RLIMIT_CPU, (limit, limit + 1))
        session.send(b"\x1b")
    return drive


def read_only_file_system(test, tree):
    e2e.mount_tmpfs(test, tree.path("out"))
    tree.write("out/stats.ans", OLD_ANS, mode=0o640)
    tree.write("out/stats.asc", OLD_ASC, mode=0o604)
    result = subprocess.run(["mount", "-o", "remount,ro", tree.path("out")], capture_output=True)
    if result.returncode != 0:
        test.skipTest("cannot remount the tmpfs read-only: " + result.stderr.decode().strip())


def reports_through_links(test, tree):
    """out/stats.ans links to an existing file elsewhere, out/stats.asc to a
    name that does not exist yet."""
    os.mkdir(tree.path("real"))
    tree.write("real/screen.ans", OLD_ANS, mode=0o640)
    os.unlink(tree.path("out/stats.ans"))
    os.unlink(tree.path("out/stats.asc"))
    os.symlink("../real/screen.ans", tree.path("out/stats.ans"))
    os.symlink("../real/fresh.asc", tree.path("out/stats.asc"))


def report_through_a_chain_of_links(test, tree):
    """out/stats.ans is the first of five links in a row, the last of them
    to real/screen.ans."""
    os.mkdir(tree.path("real"))
    tree.write("real/screen.ans", OLD_ANS, mode=0o640)
    os.unlink(tree.path("out/stats.ans"))
    os.symlink("../real/screen.ans", tree.path("out/hop4"))
    for hop in (3, 2, 1):
        os.symlink(f"hop{hop + 1}", tree.path(f"out/hop{hop}"))
    os.symlink("hop1", tree.path("out/stats.ans"))


def unsanitized(test, tree):
    if e2e.sanitized():
        # UBSan tests memory through a pipe before it trusts a virtual call;
        # without a free handle it reports a false error.
        test.skipTest("a sanitizer build needs free file handles for its own checks")


def file_handle_limit(limit):
    """At the prompt, the process may hold no more than `limit` files (3: the
    standard three it has, so the board file cannot be opened)."""
    def drive(session):
        session.wait_for_prompt()
        resource.prlimit(session.process.pid, resource.RLIMIT_NOFILE, (limit, limit))
        session.send(b"\x1b")
    return drive


def interrupt_key_during_log(session):
    session.send(b"\x03")  # the terminal's interrupt key, outside the key wait


def elapsed_after(announcement, least=None, most=None):
    """Esc; once `announcement` (a regex) shows, the seconds until the run
    ends must be at least `least` or at most `most`."""
    def drive(session):
        press_esc(session)
        session.wait_for(announcement)
        began = time.monotonic()
        session.wait_until(lambda: session.process.poll() is not None, "the end of the run")
        took = time.monotonic() - began
        if least is not None and took < least:
            raise AssertionError(f"the run ended {took:.2f} s after {announcement!r}, "
                                 f"before {least} s")
        if most is not None and took > most:
            raise AssertionError(f"the run ended {took:.2f} s after {announcement!r}, "
                                 f"later than {most} s")
    return drive


def interrupt_signal_after(announcement, most):
    """Esc; SIGINT 0.3 s after `announcement` shows; the run must end
    within `most` seconds of it."""
    def drive(session):
        press_esc(session)
        session.wait_for(announcement)
        session.pump(0.3)
        began = time.monotonic()
        session.kill(signal.SIGINT)
        session.wait_until(lambda: session.process.poll() is not None, "the end of the run")
        took = time.monotonic() - began
        if took > most:
            raise AssertionError(f"the run ended {took:.2f} s after SIGINT, not at once")
    return drive


def typed_ahead_then_interrupt_signal(session):
    """Keys typed while the log is read, then SIGINT from outside (kill
    -INT, not the key, which the terminal itself would flush): once the run
    has ended, none of them may be left for the shell to read."""
    typed = b"echo typed ahead\n"
    session.send(typed)
    session.wait_until(lambda: e2e.unread_bytes(session.slave) == len(typed), "the keys queued")
    session.kill(signal.SIGINT)
    session.wait_until(lambda: session.process.poll() is not None, "the end of the run")
    left = e2e.unread_bytes(session.slave)
    if left:
        raise AssertionError(f"{left} bytes typed ahead are left for the shell")


# The README's cleanup finds what a killed run left by these names.
TEMPORARY_NAMES = (".*.ans.??????", ".*.asc.??????")


def temporary_file_named_for_cleanup(relative):
    """Esc; the shim stops the program (SIGSTOP) at its first sync, while
    its temporary file exists: in the run's directory `relative` that file
    must have a name the README's cleanup finds. Then SIGCONT."""
    def drive(session):
        press_esc(session)
        session.wait_until(session.stopped, "the stop at the sync")
        directory = os.path.join(os.readlink(f"/proc/{session.process.pid}/cwd"), relative)
        temporary = [name for name in os.listdir(directory) if name.startswith(".")]
        session.kill(signal.SIGCONT)
        if not temporary:
            raise AssertionError(f"no temporary file in {directory} at the sync")
        for name in temporary:
            if not any(fnmatch.fnmatch(name, pattern) for pattern in TEMPORARY_NAMES):
                raise AssertionError(f"the temporary file {name!r} escapes the cleanup's "
                                     f"patterns {TEMPORARY_NAMES}")
    return drive


def file_size_limit(session):
    """At the prompt, the process may write no file beyond 1 KiB."""
    session.wait_for_prompt()
    resource.prlimit(session.process.pid, resource.RLIMIT_FSIZE, (1024, 1024))
    session.send(b"\x1b")


def during_idle_writer(fifo, action):
    """Esc; once the FIFO's first half is counted, `action(session)` while
    the writer is idle; then the writer sends the second half and goes."""
    def drive(session):
        press_esc(session)
        session.wait_until(fifo.drained, "the first half read")
        action(session)
        fifo.close(SECOND_HALF)
    return drive


def break_while_the_writer_is_idle(send):
    """`send(session)` once the FIFO's first half is read, the writer idle:
    the run must end without more data."""
    def act(session):
        session.record_modes()
        send(session)
        session.wait_until(lambda: session.process.poll() is not None,
                           "the end of the run while the log's writer is idle")
    return act


def quiet_modes_again(session):
    quiet = termios.ECHO | termios.ICANON
    session.wait_until(lambda: termios.tcgetattr(session.slave)[3] & quiet == 0,
                       "echo and line buffering off again")
    session.record_modes()


def stop_and_continue(modes_again):
    """SIGTSTP: while stopped the terminal has its own modes; SIGCONT: the
    program's modes come back (`modes_again` waits for them)."""
    def act(session):
        session.kill(signal.SIGTSTP)
        session.wait_until(session.stopped, "the stop")
        stopped = termios.tcgetattr(session.slave)
        if stopped != session.modes_before:
            raise AssertionError(f"while stopped the terminal lacks its own modes: {stopped} "
                                 f"instead of {session.modes_before}")
        session.kill(signal.SIGCONT)
        modes_again(session)
    return act


def last_screen(output):
    """The text drawn since the screen was last cleared."""
    return e2e.screen_text(output[output.rfind(b"\x1b[2J"):])


def stop_and_continue_drawn_again(session):
    """SIGTSTP, then SIGCONT: the whole screen is drawn again at once, its
    count and all, before anything more is read."""
    drawn = len(session.output)
    session.kill(signal.SIGTSTP)
    session.wait_until(session.stopped, "the stop")
    session.kill(signal.SIGCONT)
    session.wait_until(lambda: b"\x1b[2J" in session.output[drawn:] and
                       "Reading Line #3" in last_screen(bytes(session.output)),
                       "the screen drawn again with its count")


# Ten lines, then 990 more in one burst, where a FIFO's writer pauses.
TEN_LINES = b"Z 123456 1532\r\n" * 10
BURST = b"Z 123456 1532\r\n" * 990


def burst_then_idle(fifo):
    """Esc; once the first ten lines are read, 990 more at once (well within
    the count's redraw interval); then the writer idles, and within a second
    the screen must show the count of all 1000."""
    def drive(session):
        press_esc(session)
        session.wait_until(fifo.drained, "the first ten lines read")
        os.write(fifo.fd, BURST)
        deadline = time.monotonic() + 1.0
        while "Reading Line #1000" not in session.text_so_far():
            if time.monotonic() > deadline:
                counts = re.findall(r"#\d+", session.text_so_far()) or ["no count"]
                raise AssertionError(f"the idle log's screen still shows {counts[-1]}")
            session.pump(0.02)
        fifo.close()
    return drive


class FullPipe:
    """A pipe with no room left, its read end the test's: a write to it
    waits until `drain`."""

    def __init__(self, test):
        self.read_end, self.write_end = os.pipe()
        test.addCleanup(os.close, self.read_end)
        test.addCleanup(os.close, self.write_end)
        os.set_blocking(self.write_end, False)
        try:
            while True:
                os.write(self.write_end, b"\0" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(self.write_end, True)
        os.set_blocking(self.read_end, False)

    def drain(self):
        try:
            while os.read(self.read_end, 1 << 16):
                pass
        except BlockingIOError:
            pass


def stopped_while_the_reason_waits(pipe):
    """Esc; the log is missing, and the reason's line waits for room on a
    full standard error; meanwhile SIGTSTP and SIGCONT; then room."""
    def drive(session):
        press_esc(session)
        session.wait_for(r"Runtime error 002", "the runtime error")
        session.kill(signal.SIGTSTP)
        session.wait_until(session.stopped, "the stop")
        session.kill(signal.SIGCONT)
        session.wait_until(lambda: not session.stopped(), "the continue")
        pipe.drain()
    return drive


def runtime_error_drawn_again(test, run):
    test.assertGreaterEqual(run.output.count(b"\x1b[2J"), 2, "the screen was not drawn again")
    test.assertRegex(last_screen(run.output), RUNTIME_ERROR.format(2),
                     "the redrawn screen lost the runtime-error line")


def hang_up_then_esc(session):
    session.wait_for_prompt()
    session.kill(signal.SIGHUP)
    session.pump(0.1)
    session.send(b"\x1b")


def stop_and_continue_at_prompt(session):
    session.wait_for_prompt()
    stop_and_continue(lambda s: s.wait_for_key_wait())(session)
    session.send(b"\x1b")


def interrupt_signal_then_esc(session):
    session.wait_for_prompt()
    session.kill(signal.SIGINT)
    session.pump(0.1)
    session.send(b"\x1b")


def interrupt_key_at_prompt(session):
    session.wait_for_prompt()
    session.send(b"\x03")


def stopped_from_outside_then_continued(session):
    """SIGSTOP at the prompt (no handler sees it); the terminal meanwhile in
    the shell's own modes, echo on, as a shell puts them back for itself;
    then SIGCONT: the key wait's modes and the whole screen come back, and
    Esc ends the wait."""
    session.wait_for_prompt()
    session.kill(signal.SIGSTOP)
    session.wait_until(session.stopped, "the stop")
    termios.tcsetattr(session.slave, termios.TCSANOW, session.modes_before)
    drawn = len(session.output)
    session.kill(signal.SIGCONT)
    session.wait_for_key_wait()
    session.wait_until(lambda: b"Press <Esc> to Continue..." in session.output[drawn:],
                       "the screen drawn again")
    session.send(b"\x1b")


# ---------------------------------------------------------------- B: exit codes

COMPLETE = r"Writing out/stats\.ans\nWriting out/stats\.asc\n\nOperation Complete\n$"
USAGE = r"\n\nPlease use \(22\) Parameters\nmoltar: 0 parameters given, 22 needed .*\n$"


class ExitCodes(RunCaseTest):
    """Exit codes and console messages of the ordinary ways out: completion,
    usage refusal, failure stops, the break at the prompt, end of input.

    The runs whose point is what the sysop sees are in the screen test,
    with the same checks of the files and the terminal's modes: the finished
    screen after keys other than Esc and after an Esc typed ahead, the usage
    screen of 21 words, and the stops on a missing board file or log. Esc
    from a pipe is in the transcript test."""

    def test_exit_codes(self):
        self.run_cases([
            Case("completed run", 0, COMPLETE),
            Case("replaced reports keep their owner", 0, COMPLETE,
                 setup=reports_owned_by_nobody),
            Case("completed run into an empty report directory", 0, COMPLETE,
                 old_reports=False),
            Case("23 words: the first 22 are used", 0, COMPLETE, args=parameters() + ["more"]),
            Case("no words: the usage message", 1, USAGE, args=[], reports=BOTH_OLD,
                 not_shown=["Press <Esc>"], nothing_opened=True, drive=do_nothing),
            Case("missing board directory", 3,
                 error_after(r"Reading noboard/RENEGADE\.DAT\n\n", 3),
                 args=parameters(board="noboard/"), reports=BOTH_OLD),
            Case("board file of 9470 bytes", 100,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 100),
                 setup=board_of_size(9470), reports=BOTH_OLD),
            Case("board file of 9472 bytes", 0, COMPLETE, setup=board_of_size(9472)),
            Case("board file named RENEGADE.DAT", 0, COMPLETE, setup=upper_case_board),
            Case("byte total beyond the largest real on a last line without its line end", 205,
                 error_after(r"Reading Line #2", 205), log=b"Z 1E38 1532\r\nZ 1E38 1532",
                 reports=BOTH_OLD),
            Case("log in a missing directory", 3, error_after(r"Reading nodir/x\.log\n\n", 3),
                 args=parameters(log="nodir/x.log"), reports=BOTH_OLD),
            Case("SIGINT at the prompt", 255, BREAK_AT_PROMPT, reports=BOTH_OLD,
                 nothing_opened=True, drive=signal_at_prompt(signal.SIGINT)),
            Case("end of input at the prompt (stdin /dev/null)", 255, KEYS_ENDED,
                 reports=BOTH_OLD, nothing_opened=True, stdin="devnull", stdout="pipe"),
            Case("standard input closed", 255, KEYS_ENDED, reports=BOTH_OLD,
                 nothing_opened=True, stdin="closed", stdout="pipe"),
        ])

    def test_reference_reports_are_complete(self):
        """The bytes every "new" report is compared with are whole reports."""
        reference = e2e.reference_reports()
        ans, asc = reference["ans"], reference["asc"]
        self.assertTrue(ans.startswith(b"%CL%AO\r\n"), ans[:20])
        self.assertTrue(ans.endswith(b"\x1b[0;37m"), ans[-20:])
        self.assertIn(e2e.BOARD_TITLE + b" Transfer Statistics", ans)
        self.assertTrue(asc.startswith(b"%CL%AO\r\n"), asc[:20])
        self.assertTrue(asc.endswith(b"\r\n"), asc[-20:])
        self.assertNotIn(b"\x1b", asc)
        self.assertEqual(1334, len(asc))


# ---------------------------------------------------------------- C: terminal modes

class TerminalModes(RunCaseTest):
    """Every way out puts the terminal's modes back as they were, and echo
    and line buffering are off while the program runs.

    Every case of every class whose standard input is a terminal checks
    this (completion, usage refusal, failure stops, the break at the prompt
    are in ExitCodes); here are the ways out that only signals make.
    """

    def test_signals_restore_the_modes(self):
        self.run_cases([
            Case("SIGTERM at the prompt", -signal.SIGTERM, reports=BOTH_OLD,
                 drive=signal_at_prompt(signal.SIGTERM), check=colours_back),
            Case("SIGQUIT at the prompt", -signal.SIGQUIT, reports=BOTH_OLD,
                 drive=signal_at_prompt(signal.SIGQUIT), check=colours_back),
            Case("interrupt key during a large log", 255, BREAK_IN_LOG, reports=BOTH_OLD,
                 not_shown=["Writing"], large_log=True,
                 drive=during_log(interrupt_key_during_log)),
            # Read on reader threads, two or more on the one processor.
            Case("interrupt key during a large log read on threads", 255, BREAK_IN_LOG,
                 reports=BOTH_OLD, not_shown=["Writing"], large_log=True,
                 env={"MOLTAR_TEST_LOG_BLOCK": str(1 << 20)},
                 drive=during_log(interrupt_key_during_log), check=colours_back),
            Case("SIGTERM during a large log read on threads", -signal.SIGTERM,
                 reports=BOTH_OLD, not_shown=["Writing"], large_log=True,
                 env={"MOLTAR_TEST_LOG_BLOCK": str(1 << 20)},
                 drive=signal_during_log(signal.SIGTERM), check=colours_back),
            Case("SIGTERM during a large log", -signal.SIGTERM, reports=BOTH_OLD,
                 not_shown=["Writing"], large_log=True,
                 drive=signal_during_log(signal.SIGTERM)),
            Case("SIGHUP during a large log", -signal.SIGHUP, reports=BOTH_OLD,
                 not_shown=["Writing"], large_log=True,
                 drive=signal_during_log(signal.SIGHUP), check=colours_back),
        ])

    def test_every_terminating_signal_cleans_up(self):
        """Each signal that ends the process, at the worst moment: the new
        .ans is written and waits to take the report's name."""
        if e2e.OPTIONS.shim is None:
            self.skipTest("no --shim given")
        cases = []
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                       signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                       signal.SIGXCPU, signal.SIGRTMIN):
            env, raised = self.raised(number.name)
            cases.append(Case(f"{number.name} before the new .ans takes its name", -number,
                              r"Writing out/stats\.ans\n$", reports=BOTH_OLD,
                              shim_env={"MOLTAR_SHIM_AT_SYNC": "1", **env,
                                        "MOLTAR_SHIM_SIGNAL": str(int(number))},
                              check=in_order(raised, colours_back)))
        self.run_cases(cases)

    def test_signal_ignored_at_start_stays_ignored(self):
        self.run_cases([
            Case("SIGHUP at the prompt under nohup", 0, COMPLETE, ignored=(signal.SIGHUP,),
                 drive=hang_up_then_esc),
            Case("SIGINT at the prompt under a launcher that ignores it", 0, COMPLETE,
                 ignored=(signal.SIGINT,), drive=interrupt_signal_then_esc),
            Case("the interrupt key at the prompt under that launcher: still the break", 255,
                 BREAK_AT_PROMPT, reports=BOTH_OLD, ignored=(signal.SIGINT,),
                 drive=interrupt_key_at_prompt),
        ])

    def test_fault_signals_sent_by_another_process_clean_up(self):
        """kill -SEGV and the like: the process is sound, so it ends as on
        SIGTERM, by that signal, with echo and colours back."""
        self.run_cases([
            Case(f"{number.name} sent at the prompt", -number, reports=BOTH_OLD,
                 drive=signal_at_prompt(number), check=colours_back)
            for number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL,
                           signal.SIGTRAP, signal.SIGSYS, signal.SIGABRT)
        ])

    def test_stop_gives_the_terminal_back_until_continued(self):
        half_log = FifoLog(FIRST_HALF)
        self.run_cases([
            Case("SIGTSTP and SIGCONT at the prompt", 0, COMPLETE, own_session=False,
                 drive=stop_and_continue_at_prompt),
            Case("SIGTSTP and SIGCONT while the log's writer is idle", 0, COMPLETE,
                 setup=half_log.setup, own_session=False,
                 drive=during_idle_writer(half_log, stop_and_continue(quiet_modes_again))),
            Case("SIGSTOP, the shell's modes, SIGCONT at the prompt", 0, COMPLETE,
                 drive=stopped_from_outside_then_continued),
        ])

    def test_the_screen_never_goes_stale(self):
        burst, idle, full = FifoLog(TEN_LINES), FifoLog(FIRST_HALF), FullPipe(self)
        self.run_cases([
            Case("an idle FIFO log: the count drawn before the wait", 0, COMPLETE,
                 setup=burst.setup, drive=burst_then_idle(burst),
                 reports={"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}),
            Case("SIGTSTP and SIGCONT while the log's writer is idle: drawn again at once", 0,
                 COMPLETE, setup=idle.setup, own_session=False,
                 drive=during_idle_writer(idle, stop_and_continue_drawn_again)),
            Case("SIGTSTP and SIGCONT after a failure: its runtime-error line stays", 2,
                 args=parameters(log="nolog.log"), reports=BOTH_OLD, own_session=False,
                 stderr=full.write_end, drive=stopped_while_the_reason_waits(full),
                 check=runtime_error_drawn_again),
        ])


# ---------------------------------------------------------------- E: job control

class JobShell:
    """An interactive bash with job control in a detached tmux session of
    80x25, in the tree's directory, as a sysop's terminal: the test types
    command lines at it and reads the screen back. The session's server has
    a socket of its own, so runs of the suite side by side never meet."""

    def __init__(self, test, tree):
        if shutil.which("tmux") is None or shutil.which("bash") is None:
            test.skipTest("tmux or bash not installed")
        self.test = test
        self.control = tempfile.mkdtemp(prefix="moltar-jobs-")
        test.addCleanup(shutil.rmtree, self.control, True)
        self.socket = os.path.join(self.control, "socket")
        config = os.path.join(self.control, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\n")
        self.base = ["tmux", "-S", self.socket, "-f", config]
        env = dict(os.environ, PS1="$ ", TERM="xterm", HISTFILE="/dev/null")
        env.pop("LD_PRELOAD", None)
        self.env = env
        result = subprocess.run(
            self.base + ["new-session", "-d", "-x", "80", "-y", "25", "-c", tree.root,
                         "exec env PS1='$ ' bash --norc --noprofile -i"],
            capture_output=True, env=env, timeout=10)
        if result.returncode != 0:
            test.skipTest("tmux cannot start a session here: "
                          + result.stderr.decode(errors="replace").strip())
        test.addCleanup(self.tmux, "kill-server")
        self.wait_for_screen(lambda text: text.rstrip().endswith("$"), "the shell's prompt")

    def tmux(self, *args):
        return subprocess.run(self.base + list(args), capture_output=True, env=self.env,
                              timeout=10).stdout.decode("latin-1")

    def type(self, line):
        """Types `line` and Enter."""
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def key(self, name):
        self.tmux("send-keys", name)

    def rows(self):
        """The 25 rows of the screen, trailing blanks cut."""
        rows = [row.rstrip() for row in self.tmux("capture-pane", "-p").split("\n")[:25]]
        return rows + [""] * (25 - len(rows))

    def wait_for_screen(self, condition, what):
        deadline = time.monotonic() + e2e.PATIENCE
        while not condition("\n".join(self.rows())):
            if time.monotonic() > deadline:
                self.test.fail(f"{what} did not show within {e2e.PATIENCE} s; screen:\n"
                               + "\n".join(self.rows()))
            time.sleep(0.02)

    def wait_for_file(self, path, what):
        """The first line of `path` once the shell has written it whole."""
        deadline = time.monotonic() + e2e.PATIENCE
        while True:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text.strip()
            if time.monotonic() > deadline:
                self.test.fail(f"{what} did not come within {e2e.PATIENCE} s; screen:\n"
                               + "\n".join(self.rows()))
            time.sleep(0.02)

    def file(self, name):
        return os.path.join(self.control, name)


class JobControl(unittest.TestCase):
    """moltar as a job of an interactive shell: stopped, continued, killed
    in the background, as a sysop's terminal does it."""

    maxDiff = None

    def start(self, tree):
        shell = JobShell(self, tree)
        program = " ".join(shlex.quote(a) for a in [e2e.OPTIONS.moltar, *parameters()])
        shell.type(f"stty -g > {shell.file('modes-before')}")
        return shell, program

    def assert_ended(self, shell, pid, within, what):
        deadline = time.monotonic() + within
        while e2e.process_state(pid) is not None and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIsNone(e2e.process_state(pid), f"{what}: the program is still there "
                          f"(state {e2e.process_state(pid)}) {within} s later; screen:\n"
                          + "\n".join(shell.rows()))

    def assert_modes_as_before(self, shell):
        shell.type(f"stty -g > {shell.file('modes-after')}")
        after = shell.wait_for_file(shell.file("modes-after"), "the modes after the run")
        with open(shell.file("modes-before")) as f:
            self.assertEqual(f.read().strip(), after, "the terminal's modes were not put back")

    def test_a_background_or_stopped_run_ends_by_its_signal(self):
        """The pid is taken from the shell ($! or jobs -p); the program must
        be gone within a second of the shell's kill (which continues a
        stopped job too), leaving no temporary file."""
        cases = [
            ("started in the background, then kill %1",
             lambda shell, program, pid_file: shell.type(f"{program} & echo $! > {pid_file}"),
             "kill %1", 1.0),
            ("stopped with Ctrl+Z at the prompt, then kill %1",
             self.stopped_at_prompt, "kill %1", 1.0),
            ("stopped with Ctrl+Z at the prompt, then kill -HUP %1",
             self.stopped_at_prompt, "kill -HUP %1", 1.0),
            # The inner shell forks timeout, which puts itself and the
            # program in a group of their own: a background one.
            ("under timeout 2 in a shell's command",
             lambda shell, program, pid_file: shell.type(
                 f"bash -c {shlex.quote(f'echo $$ > {pid_file}; timeout 2 {program}; true')}"),
             None, 4.0),
        ]
        for name, begin, kill, within in cases:
            with self.subTest(name):
                tree = Tree(self)
                before = tree.snapshot()
                shell, program = self.start(tree)
                pid_file = shell.file("pid")
                begin(shell, program, pid_file)
                pid = int(shell.wait_for_file(pid_file, "the program's pid"))
                if kill is None:
                    # The inner shell's pid; the program is its grandchild.
                    pid = self.child_of(shell, self.child_of(shell, pid))
                else:
                    deadline = time.monotonic() + e2e.PATIENCE
                    while e2e.process_state(pid) != "T" and time.monotonic() < deadline:
                        time.sleep(0.02)
                    self.assertEqual("T", e2e.process_state(pid), f"{name}: the job never stopped")
                    shell.type(kill)
                self.assert_ended(shell, pid, within, name)
                e2e.check_files(self, name, tree, before, BOTH_OLD)
                self.assert_modes_as_before(shell)
                shell.tmux("kill-server")

    def stopped_at_prompt(self, shell, program, pid_file):
        shell.type(program)
        shell.wait_for_screen(lambda text: "Press <Esc> to Continue..." in text, "the prompt")
        time.sleep(0.2)  # into the key wait
        shell.key("C-z")
        shell.wait_for_screen(lambda text: "Stopped" in text, "the shell's word of the stop")
        shell.type(f"jobs -p > {pid_file}")

    def child_of(self, shell, parent):
        deadline = time.monotonic() + e2e.PATIENCE
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{parent}/task/{parent}/children") as f:
                    children = f.read().split()
            except FileNotFoundError:
                children = []
            if children:
                return int(children[0])
            time.sleep(0.01)
        self.fail("timeout started no program; screen:\n" + "\n".join(shell.rows()))

    def test_fg_after_ctrl_z_draws_the_screen_again(self):
        """After Ctrl+Z the shell's lines scroll the screen; fg draws the
        banner and the prompt where they were, and the finished run's rows
        stand on a clean screen."""
        tree = Tree(self)
        shell, program = self.start(tree)
        shell.type(program)
        shell.wait_for_screen(lambda text: "Press <Esc> to Continue..." in text, "the prompt")
        time.sleep(0.2)
        shell.key("C-z")
        shell.wait_for_screen(lambda text: "Stopped" in text, "the shell's word of the stop")
        for _ in range(25):  # the shell's lines push everything off the screen
            shell.type("echo shell line")
        shell.wait_for_screen(lambda text: "MOLTAR" not in text, "the banner scrolled away")
        shell.type("fg")
        shell.wait_for_screen(lambda text: text.split("\n")[4] == "Press <Esc> to Continue...",
                              "the prompt on row 5 again")
        rows = shell.rows()
        self.assertTrue(rows[0].startswith("MOLTAR, v1.5 (12-29-93)"), "\n".join(rows))
        self.assertEqual([""] * 19, rows[5:24], "the shell's lines are still on the screen")
        shell.key("Escape")
        shell.wait_for_screen(lambda text: "Operation Complete" in text, "the end of the run")
        rows = shell.rows()
        shell.type(f"echo $? > {shell.file('status')}")  # fg's status is the job's
        self.assertEqual("0", shell.wait_for_file(shell.file("status"), "the exit code"))
        self.assertEqual(["Reading board/RENEGADE.DAT", "", "Reading xfer.log", "",
                          f"Reading Line #{e2e.SMALL_LOG_LINES}", "", "Writing out/stats.ans",
                          "Writing out/stats.asc", "", "Operation Complete"], rows[6:16],
                         "\n".join(rows))

    def test_fg_shows_the_prompt_again_when_the_script_goes_to_a_file(self):
        """With standard output in a file the prompt is on the terminal
        alone; after Ctrl+Z, the shell's lines and fg, it is shown again."""
        tree = Tree(self)
        before = tree.snapshot()
        shell, program = self.start(tree)
        transcript = shell.file("transcript")
        shell.type(f"{program} > {transcript}")
        shell.wait_for_screen(lambda text: "Press <Esc> to Continue..." in text, "the prompt")
        time.sleep(0.2)  # into the key wait
        shell.key("C-z")
        shell.wait_for_screen(lambda text: "Stopped" in text, "the shell's word of the stop")
        shell.type("clear")
        shell.wait_for_screen(lambda text: "Press <Esc>" not in text, "the screen cleared")
        shell.type("fg")
        shell.wait_for_screen(
            lambda text: [row for row in text.split("\n") if row][-1:] ==
            ["Press <Esc> to Continue..."], "the prompt again, on the last line")
        shell.key("Escape")
        shell.wait_for_screen(lambda text: [row for row in text.split("\n") if row][-1:] ==
                              ["$"], "the shell's prompt after the run")
        shell.type(f"echo $? > {shell.file('status')}")
        self.assertEqual("0", shell.wait_for_file(shell.file("status"), "the exit code"))
        with open(transcript) as f:
            self.assertIn("\nOperation Complete\n", f.read())
        e2e.check_files(self, "the run", tree, before, BOTH_NEW)
        self.assert_modes_as_before(shell)


# ---------------------------------------------------------------- D: faults

def immutable_parent():
    return e2e.immutable_parent()


class Faults(RunCaseTest):
    """Real faults of the file system and the process's surroundings.

    The break at the prompt and the end of input are in ExitCodes, SIGTERM
    during a large log in TerminalModes; each checks the files as here.
    """

    def test_file_system_faults(self):
        self.run_cases([
            Case("full disk", 101, error_after(r"Writing out/stats\.ans\n", 101),
                 setup=full_disk, reports=BOTH_OLD, not_shown=["Writing out/stats.asc"]),
            Case("read-only file system", 150, error_after(r"Writing out/stats\.ans\n", 150),
                 setup=read_only_file_system, reports=BOTH_OLD),
            Case("missing report directory", 3, error_after(r"Writing noout/stats\.ans\n", 3),
                 args=parameters(base="noout/stats"), reports=BOTH_OLD),
            Case("board file is a directory", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5),
                 setup=replace_by_directory("board/renegade.dat"), reports=BOTH_OLD),
            Case("log is a directory", 5, error_after(r"Reading xfer\.log\n\n", 5),
                 setup=replace_by_directory("xfer.log"), reports=BOTH_OLD),
            Case("reports reached through symbolic links", 0, COMPLETE,
                 setup=reports_through_links,
                 reports={"out/stats.ans": OLD, "out/stats.asc": OLD,
                          "real/screen.ans": NEW, "real/fresh.asc": NEW}),
            Case("report base name through a file", 3,
                 error_after(r"Writing xfer\.log/\.\./out/stats\.ans\n", 3),
                 args=parameters(base="xfer.log/../out/stats"), reports=BOTH_OLD),
            Case("report reached through a chain of five links", 0, COMPLETE,
                 setup=report_through_a_chain_of_links,
                 reports={"out/stats.ans": OLD, "out/stats.asc": NEW, "real/screen.ans": NEW}),
            Case("no free file handle", 4, error_after(r"Reading board/RENEGADE\.DAT\n\n", 4),
                 setup=unsanitized, reports=BOTH_OLD, drive=file_handle_limit(3)),
            Case("one free file handle (ulimit -n 4): one file at a time", 0, COMPLETE,
                 setup=unsanitized, drive=file_handle_limit(4)),
            Case("file-size limit below the new .ans (ulimit -f)", 101,
                 error_after(r"Writing out/stats\.ans\n", 101), reports=BOTH_OLD,
                 not_shown=["Writing out/stats.asc"], drive=file_size_limit),
        ])

    def test_no_temporary_file_beside_the_report_means_no_report(self):
        """A directory that refuses a new file, though the reports in it are
        writable: nothing is written in place."""
        self.run_cases([
            Case("report directory closed to nobody, its reports nobody's", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), reports=BOTH_OLD,
                 setup=in_order(open_for_nobody(out_mode=0o755), reports_owned_by_nobody),
                 not_shown=["Writing out/stats.asc"], unprivileged=True),
            Case("immutable report directory", 5, error_after(r"Writing out/stats\.ans\n", 5),
                 parent=immutable_parent, setup=make_immutable("out"), reports=BOTH_OLD),
        ])

    def test_append_only_directory_is_refused_before_a_file_is_made(self):
        self.run_cases([
            Case("append-only report directory", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), parent=immutable_parent,
                 setup=set_attribute("out", "a"), reports=BOTH_OLD),
            Case("append-only empty report directory", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), parent=immutable_parent,
                 setup=set_attribute("out", "a"), old_reports=False,
                 reports={"out/stats.ans": ABSENT, "out/stats.asc": ABSENT}),
            # Write and search but no read: the flags cannot be read through
            # a descriptor of the directory, only by statx.
            Case("append-only report directory of mode 0333, run as nobody", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), parent=immutable_parent,
                 setup=in_order(open_for_nobody(out_mode=0o333), set_attribute("out", "a")),
                 old_reports=False, reports={"out/stats.ans": ABSENT, "out/stats.asc": ABSENT},
                 unprivileged=True),
        ])

    def test_a_report_only_in_use_is_replaced(self):
        self.run_cases([
            Case("read leases on both old reports (a file server's oplocks)", 0, COMPLETE,
                 setup=in_order(read_lease_on("out/stats.ans"), read_lease_on("out/stats.asc"))),
        ])

    def test_a_lease_on_an_input_is_waited_out(self):
        """An open breaks another process's lease and waits, as the rename
        does, for five seconds at most."""
        cases = []
        for name, relative, after, code, console in (
                ("the board file's lease given back after 0.3 s", "board/renegade.dat", 0.3,
                 0, COMPLETE),
                ("the log's lease given back after 0.3 s", "xfer.log", 0.3, 0, COMPLETE),
                ("the log's lease kept for 6 s", "xfer.log", 6, 5,
                 error_after(r"Reading xfer\.log\n\n", 5)
                 + r"moltar: cannot open the log xfer\.log: it stayed in use for five seconds")):
            lease = WriteLease(relative, after)
            cases.append(Case(name, code, console, setup=lease.setup, drive=lease.drive,
                              reports=BOTH_NEW if code == 0 else BOTH_OLD))
        self.run_cases(cases)

    def test_a_chain_of_links_is_followed_once_per_link(self):
        """Each link of a chain is resolved once, from the directory it is
        in, as the kernel does: 40 links, 19 of them through a directory
        2,030 levels deep, take far less than a second of processor time,
        and a 41st is one too many (ELOOP), as for the kernel."""
        self.run_cases([
            Case("40 links, 19 of them into a directory 2,030 levels deep", 0, COMPLETE,
                 setup=link_chain_through_a_deep_directory(19), drive=cpu_seconds(1),
                 reports={"out/stats.ans": NEW, "out/stats.asc": OLD, "real/last": OLD,
                          "real/stats.asc": NEW}),
            Case("41 links", 162, error_after(r"Writing out/stats\.asc\n", 162)
                 + r"moltar: cannot write the report out/stats\.asc: Too many levels of "
                 r"symbolic links", setup=link_chain_through_a_deep_directory(20),
                 reports=BOTH_OLD),
        ])

    def test_reports_are_replaced_as_a_pair(self):
        """Both new reports are written before either takes its name, and
        the .ans goes back to its old file when the .asc cannot take its."""
        self.run_cases([
            Case("the .asc's file system full", 101, error_after(r"Writing out/stats\.asc\n", 101),
                 setup=asc_on_a_full_file_system,
                 reports={"out/stats.ans": OLD, "out/stats.asc": OLD, "full/stats.asc": OLD}),
            Case("a mount on the .asc (busy for good)", 5,
                 error_after(r"Writing out/stats\.asc\n", 5)
                 + r"moltar: cannot write the report out/stats\.asc: it stayed in use",
                 setup=mount_on("out/stats.asc"), reports=BOTH_OLD),
            Case("a mount on the .ans (busy for good)", 5,
                 error_after(r"Writing out/stats\.asc\n", 5)
                 + r"moltar: cannot write the report out/stats\.ans: it stayed in use",
                 setup=mount_on("out/stats.ans"), reports=BOTH_OLD),
        ])

    def test_read_only_mark_holds_for_every_user(self):
        """A mode without any write bit is read-only, for root as well."""
        self.run_cases([
            Case("board file of mode 444", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5),
                 setup=change_mode("board/renegade.dat", 0o444), reports=BOTH_OLD),
            Case(".ans of mode 444", 5, error_after(r"Writing out/stats\.ans\n", 5),
                 setup=change_mode("out/stats.ans", 0o444), reports=BOTH_OLD,
                 not_shown=["Writing out/stats.asc"]),
            Case(".asc of mode 400", 5, error_after(r"Writing out/stats\.asc\n", 5),
                 setup=change_mode("out/stats.asc", 0o400), reports=BOTH_OLD),
            Case(".ans of mode 464, writable by its group: root replaces it", 0, COMPLETE,
                 setup=in_order(as_root, change_mode("out/stats.ans", 0o464))),
            Case("board file of mode 464, writable by its group: root opens it", 0, COMPLETE,
                 setup=in_order(as_root, change_mode("board/renegade.dat", 0o464))),
        ])

    def test_link_in_a_shared_directory_is_followed_only_for_the_user_or_its_owner(self):
        """A link in a directory that its group or every user may write to,
        sticky or not, is followed only when it is the running user's or the
        directory owner's."""
        planted = {"out/stats.ans": OLD, "out/stats.asc": OLD, "real/screen.ans": OLD}
        followed = {"out/stats.ans": OLD, "out/stats.asc": NEW, "real/screen.ans": NEW}
        self.run_cases([
            Case("another user's link, run as root", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), reports=planted,
                 setup=link_in_shared_directory(NOBODY), not_shown=["Writing out/stats.asc"]),
            Case("another user's link to a directory on the report's path", 5,
                 error_after(r"Writing out/via/stats\.ans\n", 5),
                 args=parameters(base="out/via/stats"), setup=directory_link_in_shared_directory,
                 reports={**planted, "real/stats.ans": OLD, "real/stats.asc": OLD}),
            Case("the directory owner's link, run as root", 0, COMPLETE, reports=followed,
                 setup=link_in_shared_directory(NOBODY, directory_owner=NOBODY)),
            Case("the directory owner's link in a sticky group-writable directory", 0, COMPLETE,
                 reports=followed, setup=link_in_shared_directory(
                     NOBODY, directory_mode=0o1770, directory_owner=NOBODY)),
            Case("the running user's link, run as nobody", 0, COMPLETE, reports=followed,
                 setup=in_order(open_for_nobody(), link_in_shared_directory(NOBODY),
                             nobody_owns_the_link_targets), unprivileged=True),
            Case("another user's link in a directory of mode 0777", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), reports=planted,
                 setup=link_in_shared_directory(NOBODY, directory_mode=0o777)),
            Case("another user's link in a directory of mode 2777", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), reports=planted,
                 setup=link_in_shared_directory(NOBODY, directory_mode=0o2777)),
            Case("another user's link in a directory writable by its group only", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), reports=planted,
                 setup=link_in_shared_directory(NOBODY, directory_mode=0o770)),
            Case("another user's link in a directory only its owner may write", 0, COMPLETE,
                 reports=followed, setup=link_in_shared_directory(NOBODY, directory_mode=0o755)),
        ])

    def test_devices_are_refused_unopened(self):
        fifo = FifoLog(FIRST_HALF)
        self.run_cases([
            Case("board file a link to a terminal", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5),
                 setup=linked_to_terminal("board/renegade.dat"), reports=BOTH_OLD,
                 shim_env={}, check=never_opened("renegade", "/dev/")),
            Case("board file a link to /dev/null", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5),
                 setup=linked_to("board/renegade.dat", "/dev/null"), reports=BOTH_OLD,
                 shim_env={}, check=never_opened("renegade", "/dev/")),
            Case("log a link to a terminal", 5, error_after(r"Reading xfer\.log\n\n", 5),
                 setup=linked_to_terminal("xfer.log"), reports=BOTH_OLD, shim_env={},
                 check=never_opened("xfer", "/dev/")),
            Case("log a FIFO", 0, COMPLETE, setup=fifo.setup,
                 drive=during_idle_writer(fifo, do_nothing)),
        ])

    def test_immutable_files(self):
        self.run_cases([
            Case("immutable .asc", 5, error_after(r"Writing out/stats\.asc\n", 5),
                 parent=immutable_parent, setup=make_immutable("out/stats.asc"),
                 reports=BOTH_OLD),
            Case("immutable .ans", 5, error_after(r"Writing out/stats\.ans\n", 5),
                 parent=immutable_parent, setup=make_immutable("out/stats.ans"),
                 reports=BOTH_OLD, not_shown=["Writing out/stats.asc"]),
            Case("append-only .ans: the marks named", 5,
                 error_after(r"Writing out/stats\.ans\n", 5)
                 + r"moltar: cannot write the report out/stats\.ans: .*append-only.*chattr -a",
                 parent=immutable_parent, setup=set_attribute("out/stats.ans", "a"),
                 reports=BOTH_OLD),
            Case("immutable board file", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5), parent=immutable_parent,
                 setup=make_immutable("board/renegade.dat"), reports=BOTH_OLD),
        ])

    def test_unprivileged_user(self):
        self.run_cases([
            Case("report not writable for nobody", 5,
                 error_after(r"Writing out/stats\.ans\n", 5), setup=open_for_nobody(),
                 reports=BOTH_OLD, unprivileged=True),
            Case("report directory not writable for nobody", 5,
                 error_after(r"Writing out/stats\.ans\n", 5),
                 setup=open_for_nobody(out_mode=0o755), old_reports=False,
                 reports={"out/stats.ans": ABSENT, "out/stats.asc": ABSENT},
                 unprivileged=True),
            Case("board file not writable for nobody", 5,
                 error_after(r"Reading board/RENEGADE\.DAT\n\n", 5),
                 setup=open_for_nobody(board_mode=0o644), reports=BOTH_OLD,
                 unprivileged=True),
        ])

    def test_standard_output_gone(self):
        self.run_cases([
            Case("standard output closed", 0, stdout="closed"),
            Case("standard output a broken pipe", 0, stdout="broken"),
            Case("standard output closed, log missing", 2, args=parameters(log="nolog.log"),
                 reports=BOTH_OLD, stdout="closed"),
            Case("standard output closed, board file too short", 100, setup=board_of_size(9470),
                 reports=BOTH_OLD, stdout="closed"),
            Case("standard output a broken pipe, input ended", 255, reports=BOTH_OLD,
                 stdin="devnull", stdout="broken"),
        ])

    def test_break_while_the_log_waits_for_its_writer(self):
        by_signal, by_key, typed = FifoLog(FIRST_HALF), FifoLog(FIRST_HALF), FifoLog(FIRST_HALF)
        self.run_cases([
            Case("SIGINT while the FIFO log's writer is idle", 255, BREAK_IN_LOG,
                 reports=BOTH_OLD, not_shown=["Writing"], setup=by_signal.setup,
                 drive=during_idle_writer(
                     by_signal, break_while_the_writer_is_idle(lambda s: s.kill(signal.SIGINT)))),
            Case("interrupt key while the FIFO log's writer is idle", 255, BREAK_IN_LOG,
                 reports=BOTH_OLD, not_shown=["Writing"], setup=by_key.setup,
                 drive=during_idle_writer(
                     by_key, break_while_the_writer_is_idle(interrupt_key_during_log))),
            Case("SIGINT while the FIFO log's writer is idle, keys typed ahead", 255,
                 BREAK_IN_LOG, reports=BOTH_OLD, not_shown=["Writing"], setup=typed.setup,
                 drive=during_idle_writer(typed, typed_ahead_then_interrupt_signal)),
        ])

    def test_report_in_use_is_tried_again_for_five_seconds(self):
        """A rename onto a mount point fails with EBUSY, as onto a file in
        use: tried again for five seconds and then refused, unless a break
        ends the wait first. (The stop comes after the .ans's row, or after
        the .asc's where both are written before either is renamed.)"""
        self.run_cases([
            Case(".ans a mount point for the whole wait", 5,
                 error_after(r"Writing out/stats\.a(ns|sc)\n", 5),
                 setup=mount_on("out/stats.ans"), reports=BOTH_OLD,
                 drive=elapsed_after(r"Writing out/stats\.ans\n", least=4.5)),
            Case(".ans a mount point, SIGINT during the wait", 255,
                 r"Writing out/stats\.a(ns|sc)\n\^C\n$", setup=mount_on("out/stats.ans"),
                 reports=BOTH_OLD,
                 drive=interrupt_signal_after(r"Writing out/stats\.ans\n", most=1.5)),
        ])

    def test_report_modes_follow_the_umask_or_the_replaced_reports(self):
        """A new report's mode is the umask's; a replaced one keeps all of
        its own, the set-group-ID and sticky bits too, whatever the umask."""
        reference = e2e.reference_reports()
        for umask, old_mode, mode in ((0o002, None, 0o664), (0o077, 0o2664, 0o2664),
                                      (0o022, 0o1640, 0o1640)):
            name = f"umask {umask:03o}, " + (f"old mode {old_mode:o}" if old_mode else "new")
            with self.subTest(name):
                tree = Tree(self, old_reports=old_mode is not None)
                for ending in ("ans", "asc"):
                    if old_mode is not None:
                        os.chmod(tree.path(f"out/stats.{ending}"), old_mode)
                        self.assertEqual(old_mode, stat.S_IMODE(
                            os.stat(tree.path(f"out/stats.{ending}")).st_mode),
                            "this file system keeps no such mode")
                env = dict(os.environ)
                env.pop("LD_PRELOAD", None)
                done = subprocess.run([e2e.OPTIONS.moltar, *parameters()], cwd=tree.root,
                                      env=env, input=b"\x1b", stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, umask=umask, timeout=e2e.PATIENCE)
                self.assertEqual(0, done.returncode, done.stderr)
                for ending in ("ans", "asc"):
                    path = tree.path(f"out/stats.{ending}")
                    self.assertEqual(reference[ending], tree.read(f"out/stats.{ending}"))
                    self.assertEqual(oct(mode), oct(stat.S_IMODE(os.stat(path).st_mode)),
                                     f"{name}: the mode of stats.{ending}")

    def test_temporary_file_keeps_the_report_name_and_ending(self):
        """However long the base name, the temporary file beside a report
        keeps its ending, so the README's cleanup finds it after a kill -9."""
        base = "out/" + "r" * 30
        env, raised = self.raised("stop")
        self.run_cases([
            Case("a base name of 30 characters", 0,
                 rf"Writing {base}\.ans\nWriting {base}\.asc\n\nOperation Complete\n$",
                 args=parameters(base=base), reports={f"{base}.ans": NEW, f"{base}.asc": NEW},
                 shim_env={"MOLTAR_SHIM_AT_SYNC": "1", **env,
                           "MOLTAR_SHIM_SIGNAL": str(int(signal.SIGSTOP))},
                 drive=temporary_file_named_for_cleanup("out"), check=raised),
        ])

    def test_a_read_error_in_one_block_stops_as_with_one_thread(self):
        """EIO at one byte past the middle of the large log (the shim's read
        error): read on reader threads in blocks of 1 MiB and with one thread,
        the same exit code, the same line count shown and the same reason,
        in the run and in --figures."""
        endings = []
        figures_endings = []
        for env, cpus in (({"MOLTAR_TEST_LOG_BLOCK": str(1 << 20)}, None),
                          ({}, str(min(os.sched_getaffinity(0))))):
            tree = Tree(self, log=None)
            os.link(large_log(), tree.path("xfer.log"))
            shim_env = {"MOLTAR_SHIM_READ_ERROR_AT": str(LARGE_LOG_BYTES // 2 + 12345)}
            run = run_moltar(tree.root, parameters(), env=env, cpus=cpus, shim_env=shim_env)
            counts = re.findall(r"Reading Line #(\d+)", run.text)
            reason = re.findall(r"Runtime error .*|moltar: cannot read the log .*", run.text)
            endings.append((run.returncode, counts[-1:], reason))
            figures = run_moltar(tree.root, ["--figures", "xfer.log"], env=env, cpus=cpus,
                                 shim_env=shim_env, drive=do_nothing)
            figures_endings.append((figures.returncode, figures.text))
        self.assertEqual(162, endings[0][0], endings)
        self.assertEqual(endings[1], endings[0])
        self.assertEqual(162, figures_endings[0][0], figures_endings)
        self.assertRegex(figures_endings[0][1], r"\Amoltar: cannot read the log xfer\.log: ")
        self.assertEqual(figures_endings[1], figures_endings[0])

    def test_figures_of_a_large_log_on_threads_as_with_one(self):
        """--figures reads the large log on reader threads as the run does:
        the same JSON as read with one thread."""
        tree = Tree(self, log=None)
        os.link(large_log(), tree.path("xfer.log"))
        texts = []
        for env, cpus in (({"MOLTAR_TEST_LOG_BLOCK": str(1 << 20)}, None),
                          ({}, str(min(os.sched_getaffinity(0))))):
            run = run_moltar(tree.root, ["--figures", "xfer.log"], env=env, cpus=cpus,
                             drive=do_nothing)
            self.assertEqual(0, run.returncode, run.describe())
            texts.append(run.text)
        self.assertRegex(texts[0], r'"lines": [1-9][0-9]{5,},')
        self.assertEqual(texts[1], texts[0])

    def test_breaks_and_termination(self):
        if e2e.OPTIONS.shim is None:
            self.skipTest("no --shim given")
        between_env, between_check = self.raised("between")
        put_back_env, put_back_check = self.raised("put back")
        sync_env, sync_check = self.raised("sync")
        last_env, last_check = self.raised("last")
        self.run_cases([
            Case("SIGINT during a large log", 255, BREAK_IN_LOG, reports=BOTH_OLD,
                 not_shown=["Writing"], large_log=True,
                 drive=signal_during_log(signal.SIGINT)),
            Case("SIGINT between the two renames: both in place, then the break", 255,
                 r"Writing out/stats\.asc\n\^C\n$",
                 shim_env={"MOLTAR_SHIM_AFTER_RENAME": ".ans", **between_env},
                 check=between_check),
            Case("SIGTERM between the two renames: the old .ans put back", -signal.SIGTERM,
                 r"Writing out/stats\.asc\n$", reports=BOTH_OLD,
                 shim_env={"MOLTAR_SHIM_AFTER_RENAME": ".ans", **put_back_env,
                           "MOLTAR_SHIM_SIGNAL": str(int(signal.SIGTERM))},
                 check=put_back_check),
            Case("SIGTERM right after the last rename: both new stay", -signal.SIGTERM,
                 r"Writing out/stats\.asc\n$",
                 shim_env={"MOLTAR_SHIM_AFTER_RENAME": ".asc", **last_env,
                           "MOLTAR_SHIM_SIGNAL": str(int(signal.SIGTERM))},
                 check=last_check),
            Case("SIGTERM in a pass, before its file takes the report's name", -signal.SIGTERM,
                 r"Writing out/stats\.ans\n$", reports=BOTH_OLD,
                 shim_env={"MOLTAR_SHIM_AT_SYNC": "1", **sync_env,
                           "MOLTAR_SHIM_SIGNAL": str(int(signal.SIGTERM))},
                 check=sync_check),
        ])


# ---------------------------------------------------------------- F: races

# Exchanges the two names given as arguments, again and again, until killed:
# renameat2 with RENAME_EXCHANGE, so both names exist at every moment.
EXCHANGER = r"""
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
exchange, AT_FDCWD, RENAME_EXCHANGE = libc.renameat2, -100, 2
a, b = (name.encode() for name in sys.argv[1:3])
print("exchanging", flush=True)
while exchange(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0:
    pass
sys.exit(f"renameat2: errno {ctypes.get_errno()}")
"""

IN_OPEN = 0x20
RACE_RUNS = 1000


class OpenWatch:
    """inotify's count of the opens of one file (a terminal here), by any
    process: the kernel's own word, whatever calls the program makes. An
    O_PATH open is no open to it, as it reaches no driver."""

    def __init__(self, test, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            test.skipTest(f"no inotify here: errno {ctypes.get_errno()}")
        test.addCleanup(os.close, self.fd)
        if libc.inotify_add_watch(self.fd, os.fsencode(path), IN_OPEN) < 0:
            test.skipTest(f"inotify cannot watch {path}: errno {ctypes.get_errno()}")
        os.close(os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK))
        if self.opens() != 1:
            test.skipTest(f"inotify does not see the opens of {path} here")

    def opens(self):
        """The opens since the last call; inotify merges two alike in a row
        that were not read in between, so this counts one at the least."""
        count = 0
        try:
            data = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            return 0
        while data:
            _, mask, _, length = struct.unpack_from("iIII", data)
            count += bool(mask & IN_OPEN)
            data = data[16 + length:]
        return count


class Races(unittest.TestCase):
    """What other processes do to the names while a run goes on."""

    def test_no_device_is_opened_whatever_the_names_race(self):
        """The board file and the log exchanged, all the time, with links to
        a terminal (as an attacker in their directory would, to raise a
        serial line's modem lines): over a thousand runs the terminal is
        never opened, every run completes or refuses with 5, and no
        temporary file stays."""
        if shutil.which("python3") is None:
            self.skipTest("python3 not installed")
        tree = Tree(self)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        terminal = os.ttyname(slave)
        os.symlink(terminal, tree.path("board/other.dat"))
        os.symlink(terminal, tree.path("other.log"))
        watch = OpenWatch(self, terminal)
        exchangers = []
        for pair in (("board/renegade.dat", "board/other.dat"), ("xfer.log", "other.log")):
            exchanger = subprocess.Popen(["python3", "-c", EXCHANGER, *pair], cwd=tree.root,
                                         stdout=subprocess.PIPE)
            self.addCleanup(exchanger.wait)
            self.addCleanup(exchanger.kill)
            self.assertEqual(b"exchanging\n", exchanger.stdout.readline())
            exchangers.append(exchanger)
        codes = collections.Counter()
        runs_that_opened = 0
        env = dict(os.environ)
        env.pop("LD_PRELOAD", None)
        for _ in range(RACE_RUNS):
            run = subprocess.run([e2e.OPTIONS.moltar, *parameters()], cwd=tree.root, env=env,
                                 input=b"\x1b", stdout=subprocess.DEVNULL, timeout=30)
            codes[run.returncode] += 1
            runs_that_opened += watch.opens() > 0
        for exchanger in exchangers:
            self.assertIsNone(exchanger.poll(), "an exchanging process stopped")
            exchanger.kill()
            exchanger.wait()
        print(f"note: {RACE_RUNS} runs under exchanged names: exit codes {dict(codes)}, "
              f"{runs_that_opened} of them opened the terminal")
        self.assertEqual(0, runs_that_opened, f"runs opened the terminal; exit codes {dict(codes)}")
        self.assertEqual(set(), set(codes) - {0, 5}, f"exit codes {dict(codes)}")
        left = sorted(name for name in os.listdir(tree.path("out")) if name.startswith("."))
        self.assertEqual([], left, "temporary files left")
        self.assertEqual(sorted(["renegade.dat", "other.dat"]), sorted(os.listdir(tree.path("board"))))

    def test_without_proc_the_files_are_opened_by_name_again(self):
        """In a mount namespace without /proc (as in a chroot without it)
        the board file and the log are opened by their names a second time:
        the run completes, and a device is still refused."""
        if os.geteuid() != 0:
            self.skipTest("a mount namespace of its own needs root")
        if shutil.which("unshare") is None:
            self.skipTest("unshare not installed")
        if e2e.sanitized():
            self.skipTest("a sanitizer's runtime reads /proc for its own checks at the end")
        for name, setup, code, reports in (
                ("plain files", None, 0, BOTH_NEW),
                ("the log a link to /dev/null", linked_to("xfer.log", "/dev/null"), 5, BOTH_OLD)):
            with self.subTest(name):
                tree = Tree(self)
                if setup:
                    setup(self, tree)
                before = tree.snapshot()
                script = ('umount -l /proc && test ! -e /proc/self && exec "$@"')
                run = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh",
                                      "-c", script, "sh", e2e.OPTIONS.moltar, *parameters()],
                                     cwd=tree.root, input=b"\x1b", capture_output=True,
                                     timeout=30)
                if run.returncode != code and b"umount" in run.stderr:
                    self.skipTest("cannot unmount /proc here: " + run.stderr.decode().strip())
                self.assertEqual(code, run.returncode, run.stdout + run.stderr)
                e2e.check_files(self, name, tree, before, reports)


if __name__ == "__main__":
    e2e.main(strict_skips=True)
