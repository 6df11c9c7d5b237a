"""What the sysop is told beyond the console script, by the built program.

moltar runs in a directory of its own, with its Esc from a pipe and its
standard output and standard error kept apart. One table holds a row for
each thing the program tells: the refusal of a short command line (exit
code 1), --help and --version, the reason for a failure (with its hint where
the cause is plain) after the unchanged runtime-error line, each warning
about input that gives a misleading table, and the transcript's heading,
whole names and summary. Each row checks the exit code, standard output's
usage or runtime-error line, standard error's line (the file's name and the
reason, or the warning's subject) and the files; a clean run's standard
error is empty. A pty case shows the prompt on the terminal that types the
Esc while standard output goes to a file.
"""

import fcntl
import os
import re
import select
import stat
import subprocess
import tempfile
import termios
import time
import unittest

import moltar_e2e as e2e
from moltar_e2e import BOTH_NEW, BOTH_OLD, NEW, OLD, REPLACED, Tree, parameters

NOBODY = 65534
HEADING = (r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d "
           r"moltar \d+\.\d+\.\d+( \([0-9a-f]{4,}\))?")
USAGE = r"\nPlease use \(22\) Parameters\n"


def runtime_error(number):
    return r"\nRuntime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\n" % number


class Row:
    """One run: its words, and what it must end with."""

    def __init__(self, name, words, exit_code, stdout, stderr, reports, setup=None,
                 nobody=False):
        self.name = name
        self.words = words
        self.exit_code = exit_code
        self.stdout = stdout  # a regular expression searched in standard output
        self.stderr = stderr  # a regular expression for all of standard error
        self.reports = reports
        self.setup = setup
        self.nobody = nobody  # run as the user nobody


def setting(word, text):
    """The standard words with word `word` (from 0) replaced by `text`."""
    words = parameters()
    words[word] = text
    return words


def write_log(data):
    def setup(test, tree):
        tree.write("xfer.log", data)
    return setup


def read_only(relative):
    def setup(test, tree):
        os.chmod(tree.path(relative), 0o444)
    return setup


def closed_to_nobody(test, tree):
    """out/ takes no new file from nobody, though its reports are writable."""
    reason = e2e.unprivileged_runs()
    if reason is not None:
        test.skipTest(reason)
    os.chmod(tree.root, 0o755)
    os.chmod(tree.path("board"), 0o755)
    os.chmod(tree.path("board/renegade.dat"), 0o666)  # opened for reading and writing
    os.chmod(tree.path("xfer.log"), 0o644)
    for report in ("out/stats.ans", "out/stats.asc"):
        os.chmod(tree.path(report), 0o666)
    os.chmod(tree.path("out"), 0o555)


def planted_link(test, tree):
    """out/ is sticky and writable by all; out/stats.ans is nobody's link."""
    if os.geteuid() != 0:
        test.skipTest("giving a link to another user needs root")
    tree.write("real/screen.ans", e2e.OLD_ANS)
    os.unlink(tree.path("out/stats.ans"))
    os.symlink("../real/screen.ans", tree.path("out/stats.ans"))
    os.lchown(tree.path("out/stats.ans"), NOBODY, NOBODY)
    os.chmod(tree.path("out"), 0o1777)


def log_a_block_device(test, tree):
    """xfer.log a link to a block device of the machine's /dev."""
    devices = sorted(entry.path for entry in os.scandir("/dev")
                     if stat.S_ISBLK(entry.stat(follow_symlinks=False).st_mode))
    if not devices:
        test.skipTest("no block device in /dev")
    os.unlink(tree.path("xfer.log"))
    os.symlink(devices[0], tree.path("xfer.log"))


def board_directory_searchable_only(test, tree):
    """board/ of mode 0711: nobody may open the names in it but not list
    them; the tree is open to nobody otherwise."""
    reason = e2e.unprivileged_runs()
    if reason is not None:
        test.skipTest(reason)
    os.chmod(tree.root, 0o755)
    os.chmod(tree.path("board"), 0o711)
    os.chmod(tree.path("board/renegade.dat"), 0o666)


COMMENTS = b"".join(b"# transfer %d\r\n" % i for i in range(12))
LF_ONLY = e2e.SMALL_LOG.replace(b"\r\n", b"\n")
NO_SUCH = "No such file or directory"
LONG_LOG = "logs/" + "l" * 81 + ".log"  # 90 characters

ROWS = [
    # 1: the command line.
    Row("21 words: the usage, exit code 1", parameters()[:21], 1, USAGE,
        r"moltar: 21 parameters given, 22 needed \(moltar --help lists them\)\n", BOTH_OLD),
    Row("--help: the usage and the synopsis", ["--help"], 0,
        USAGE + r"\nmoltar BOARDDIR LOGFILE REPORTBASE C1 \.\.\. C17 BACKGROUND PAUSE\n(.*\n)*"
        r"The manual, man moltar, explains them all\.\n", "", BOTH_OLD),
    Row("--version: one line", ["--version"], 0, r"\Amoltar \d+\.\d+\.\d+( \([0-9a-f]{4,}\))?\n\Z",
        "", BOTH_OLD),
    # 2: a reason for every failure, with a hint where the cause is plain.
    Row("board directory without its slash", setting(0, "board"), 2, runtime_error(2),
        "moltar: cannot open the board file boardrenegade.dat: " + NO_SUCH +
        r" \(the board directory needs its final /: board/\)\n", BOTH_OLD),
    Row("missing log", setting(1, "nolog.log"), 2, runtime_error(2),
        "moltar: cannot open the log nolog.log: " + NO_SUCH + r"\n", BOTH_OLD),
    Row("log is a directory", setting(1, "out"), 5, runtime_error(5),
        r"moltar: cannot open the log out: Is a directory\n", BOTH_OLD),
    Row("log is a block device", parameters(), 5, runtime_error(5),
        r"moltar: cannot open the log xfer\.log: .*\bdevice\b.*\n", BOTH_OLD,
        setup=log_a_block_device),
    Row("board directory without its slash, listed to nobody", setting(0, "board"), 2,
        runtime_error(2), "moltar: cannot open the board file boardrenegade.dat: " + NO_SUCH +
        r" \(.*final /.*board/\)\n", BOTH_OLD, setup=board_directory_searchable_only,
        nobody=True),
    Row("read-only board file", parameters(), 5, runtime_error(5),
        r"moltar: cannot open the board file board/renegade\.dat: read-only: its mode has no "
        r"write permission \(.*chmod u\+w board/renegade\.dat lets it be written\)\n", BOTH_OLD,
        setup=read_only("board/renegade.dat")),
    Row("read-only report", parameters(), 5, runtime_error(5),
        r"moltar: cannot write the report out/stats\.ans: read-only: its mode has no write "
        r"permission \(.*chmod u\+w out/stats\.ans lets it be written\)\n",
        {"out/stats.ans": OLD, "out/stats.asc": OLD}, setup=read_only("out/stats.ans")),
    Row("report directory that takes no new file", parameters(), 5, runtime_error(5),
        r"moltar: cannot write the report out/stats\.ans: Permission denied \(the report is "
        r"written to a new file in out first .*\)\n", BOTH_OLD, setup=closed_to_nobody,
        nobody=True),
    Row("another user's link in a shared directory", parameters(), 5, runtime_error(5),
        r"moltar: cannot write the report out/stats\.ans: a symbolic link that another user "
        r"made in a shared directory \(.*\)\n",
        {"out/stats.ans": OLD, "out/stats.asc": OLD, "real/screen.ans": OLD},
        setup=planted_link),
    # 3: warnings, with the files and the exit code of a run without them.
    Row("clean run: nothing on standard error", parameters(), 0, r"\nOperation Complete\n", "",
        BOTH_NEW),
    Row("log of line feeds only", parameters(), 0, r"\nReading Line #1\n",
        r"moltar: warning: the log xfer\.log has line feeds but no carriage return, so it reads "
        r"as one line; convert it first: sed 's/\$/\\r/' xfer\.log > xfer\.log\.crlf\n",
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}, setup=write_log(LF_ONLY)),
    Row("many lines, none counted", parameters(), 0, r"\nReading Line #12\n",
        r"moltar: warning: none of the 12 lines of the log xfer\.log counted .*\n",
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}, setup=write_log(COMMENTS)),
    Row("colour word red", setting(5, "red"), 0, r"\nOperation Complete\n",
        r"moltar: warning: colour 3 \(parameter 6, the Z-modem column head\) is \"red\", not a "
        r"number 0 to 15: that element keeps the colour before it\n",
        {"out/stats.ans": REPLACED, "out/stats.asc": NEW}),
    Row("background blue", setting(20, "blue"), 0, r"\nOperation Complete\n",
        r"moltar: warning: the background \(parameter 21\) \"blue\" is not a number 0 to 7: it "
        r"is written into the \.ans file's escape texts as typed\n",
        {"out/stats.ans": REPLACED, "out/stats.asc": NEW}),
    Row("pause word /YES", setting(21, "/YES"), 0, r"\nOperation Complete\n",
        r"moltar: warning: the pause word \(parameter 22\) \"/YES\" is not /yes: no pause code "
        r"is written .*\n", BOTH_NEW),
    # 4: the transcript: the date line, a whole 90-character name, the summary.
    Row("transcript of one transfer", parameters(), 0,
        r"\nOperation Complete\n1 line read, 1 transfer counted\n\Z", "",
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED},
        setup=write_log(b"Z 123456 1532\r\n")),
    Row("transcript", setting(1, LONG_LOG), 0,
        r"\A" + HEADING + r"\n(.*\n)*Reading " + re.escape(LONG_LOG) +
        r"\n(.*\n)*Operation Complete\n6 lines read, 6 transfers counted\n\Z", "", BOTH_NEW,
        setup=lambda test, tree: os.renames(tree.path("xfer.log"), tree.path(LONG_LOG))),
]


class Diagnostics(unittest.TestCase):
    maxDiff = None

    def run_piped(self, tree, words, nobody=False):
        """Runs moltar in `tree` with Esc on standard input; (exit code,
        standard output, standard error) as text."""
        argv = (e2e.UNPRIVILEGED if nobody else []) + [e2e.OPTIONS.moltar, *words]
        done = subprocess.run(argv, cwd=tree.root, input=b"\x1b", capture_output=True,
                              timeout=e2e.PATIENCE)
        return (done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"))

    def test_each_thing_the_sysop_is_told(self):
        for row in ROWS:
            with self.subTest(row.name):
                tree = Tree(self)
                if row.setup:
                    row.setup(self, tree)
                before = tree.snapshot()
                code, stdout, stderr = self.run_piped(tree, row.words, row.nobody)
                what = f"{row.name}: standard output {stdout!r}, standard error {stderr!r}"
                self.assertEqual(row.exit_code, code, what)
                self.assertRegex(stdout, row.stdout, what)
                if row.stderr:
                    self.assertRegex(stderr, r"\A" + row.stderr + r"\Z", what)
                else:
                    self.assertEqual("", stderr, what)
                e2e.check_files(self, row.name, tree, before, row.reports)

    def test_prompt_shows_on_the_terminal_that_types_the_key(self):
        for stderr_on_terminal in (True, False):
            with self.subTest(stderr_on_terminal=stderr_on_terminal):
                tree = Tree(self)
                before = tree.snapshot()
                shown, code, transcript, stderr = self.run_on_pty(tree, stderr_on_terminal)
                self.assertEqual(0, code, shown)
                # A pty turns the line feed into CR LF; carriage returns aside:
                self.assertEqual(b"Press <Esc> to Continue...\n", shown.replace(b"\r", b""))
                lines = transcript.decode("latin-1").split("\n")
                self.assertRegex(lines[0], "^" + HEADING + "$")
                self.assertIn("Press <Esc> to Continue...", lines)
                self.assertEqual(["Operation Complete", "6 lines read, 6 transfers counted", ""],
                                 lines[-3:])
                self.assertEqual(b"", stderr)
                e2e.check_files(self, "prompt on the terminal", tree, before, BOTH_NEW)

    def run_on_pty(self, tree, stderr_on_terminal, stderr_fd=None):
        """Runs moltar with a pty as standard input and controlling terminal,
        standard output in a file, standard error on the pty, in a file or
        on `stderr_fd`; sends Esc once the prompt shows on the pty. (what the
        pty showed, exit code, the transcript, standard error when in a
        file)."""
        master, slave = os.openpty()
        e2e.sane_terminal(slave)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            def make_controlling_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            process = subprocess.Popen([e2e.OPTIONS.moltar, *parameters()], cwd=tree.root,
                                       stdin=slave, stdout=out,
                                       stderr=stderr_fd if stderr_fd is not None else
                                       slave if stderr_on_terminal else err,
                                       start_new_session=True,
                                       preexec_fn=make_controlling_terminal)
            os.close(slave)
            shown = b""
            sent = False
            deadline = time.monotonic() + e2e.PATIENCE
            try:
                while time.monotonic() < deadline:
                    if not sent and b"Continue..." in shown:
                        os.write(master, b"\x1b")
                        sent = True
                    try:
                        ready, _, _ = select.select([master], [], [], 0.05)
                        data = os.read(master, 4096) if ready else b""
                    except OSError:
                        data = b""
                    shown += data
                    if process.poll() is not None and not data:
                        break
                else:
                    self.fail(f"no end within {e2e.PATIENCE} s; the terminal showed {shown!r}")
            finally:
                if process.poll() is None:
                    process.kill()
                process.wait()
                os.close(master)
            out.seek(0)
            err.seek(0)
            return shown, process.returncode, out.read(), err.read()

    def test_prompt_shows_on_the_input_terminal_not_on_standard_errors_own(self):
        """Standard error on a terminal of its own (another window's): the
        prompt goes to the terminal the key comes from, and the other one
        shows nothing."""
        tree = Tree(self)
        before = tree.snapshot()
        other_master, other_slave = os.openpty()
        self.addCleanup(os.close, other_master)
        try:
            shown, code, transcript, _ = self.run_on_pty(tree, False, stderr_fd=other_slave)
        finally:
            os.close(other_slave)
        self.assertEqual(0, code, shown)
        self.assertEqual(b"Press <Esc> to Continue...\n", shown.replace(b"\r", b""))
        self.assertIn(b"\nOperation Complete\n", transcript)
        try:
            other_shown = os.read(other_master, 4096)
        except OSError:  # EIO: nothing was written, and its slave is closed
            other_shown = b""
        self.assertEqual(b"", other_shown, "standard error's terminal showed something")
        e2e.check_files(self, "prompt on the input terminal", tree, before, BOTH_NEW)


if __name__ == "__main__":
    e2e.main()
