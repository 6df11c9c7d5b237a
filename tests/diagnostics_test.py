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
Esc while standard output goes to a file, another that the help on a
terminal is the plain text a pipe gets; a full standard output fails each
request that prints and leaves a run its reports and exit code.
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
                 nobody=False, keys=b"\x1b"):
        self.name = name
        self.words = words
        self.exit_code = exit_code
        self.stdout = stdout  # a regular expression searched in standard output
        self.stderr = stderr  # a regular expression for all of standard error
        self.reports = reports
        self.setup = setup
        self.nobody = nobody  # run as the user nobody
        self.keys = keys  # standard input


def warning(subject):
    """A warning's one line on standard error, told by its subject: the
    parameter or file it names. Its wording is the run driver's unit tests'."""
    return r"moltar: warning: " + subject + r"[^\n]*\n"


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
    Row("--help: plain text, from the usage line to the manual", ["--help"], 0,
        r"\AUsage: moltar BOARDDIR LOGFILE REPORTBASE C1 \.\.\. C17 BACKGROUND PAUSE\n"
        r"[ -~\n]*\n  22  PAUSE  [ -~\n]*\n  moltar --figures LOGFILE [ -~\n]*"
        r"\n  moltar --show FILE \[--color=auto\|always\|never\]\n [ -~\n]*"
        r"\n  moltar --html FILE \[-o OUTFILE\]\n [ -~\n]*"
        r"\nThe manual: man moltar\n\Z", "", BOTH_OLD),
    Row("-h: the help", ["-h"], 0, r"\AUsage: moltar ", "", BOTH_OLD),
    Row("--version: one line", ["--version"], 0, r"\Amoltar \d+\.\d+\.\d+( \([0-9a-f]{4,}\))?\n\Z",
        "", BOTH_OLD),
    Row("unknown option", ["--helpx"], 1, r"\A\Z",
        r"moltar: unknown option --helpx \(moltar --help lists them\)\n", BOTH_OLD),
    Row("unknown option before 21 more words", ["--colour"] + parameters()[:20], 1, r"\A\Z",
        r"moltar: unknown option --colour \(moltar --help lists them\)\n", BOTH_OLD),
    Row("--figures without its log", ["--figures"], 1, r"\A\Z",
        r"moltar: --figures needs its LOGFILE \(moltar --help lists them\)\n", BOTH_OLD),
    Row("--figures with a word too many", ["--figures", "xfer.log", "out"], 1, r"\A\Z",
        r"moltar: unexpected out after --figures \(moltar --help lists them\)\n", BOTH_OLD),
    Row("--figures: the JSON, and no board file needed", ["--figures", "xfer.log"], 0,
        r'\A\{"log": "xfer\.log", "lines": 6, "transfers": 6, "buckets": \[.*\]\}\n\Z', "",
        BOTH_OLD, setup=lambda test, tree: os.unlink(tree.path("board/renegade.dat"))),
    Row("--figures of a missing log: the run's error, no JSON", ["--figures", "nolog.log"], 2,
        r"\A\Z", "moltar: cannot open the log nolog.log: " + NO_SUCH + r"\n", BOTH_OLD),
    Row("--figures of a directory", ["--figures", "out"], 5, r"\A\Z",
        r"moltar: cannot open the log out: Is a directory\n", BOTH_OLD),
    Row("--figures of an overflowing log: 205, no JSON", ["--figures", "xfer.log"], 205, r"\A\Z",
        r"moltar: cannot tally the log xfer\.log: at line 2 a byte total goes beyond the largest "
        r"number the tallies hold\n", BOTH_OLD,
        setup=write_log(b"Z 1E38 2000\r\nZ 1E38 2000\r\nZ 1 2000\r\n")),
    Row("--figures of a log of line feeds: the JSON and the warning", ["--figures", "xfer.log"], 0,
        r'\A\{"log": "xfer\.log", "lines": 1, "transfers": 0, ',
        warning(r"the log xfer\.log has line feeds but no carriage return"), BOTH_OLD,
        setup=write_log(LF_ONLY)),
    Row("keys end before Esc: 255, no ^C, the reason", parameters(), 255,
        r"Press <Esc> to Continue\.\.\.\n\Z",
        r"moltar: standard input ended before Esc was pressed \(a nightly job pipes it in: "
        r"printf '\\033' \| moltar \.\.\.\)\n", BOTH_OLD, keys=b"ab"),
    Row("a parameter with a blank inside", setting(0, "my board/"), 2, runtime_error(2),
        r"moltar: cannot open the board file myrenegade\.dat: " + NO_SUCH + r"\n"
        + warning(r"parameter 1 \"my board/\" became 2 parameters")
        + r"(moltar: warning: .*\n)+",  # about the words that moved
        BOTH_OLD),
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
        r"write permission \(.*chmod u\+w 'board/renegade\.dat' lets it be written\)\n", BOTH_OLD,
        setup=read_only("board/renegade.dat")),
    Row("read-only report", parameters(), 5, runtime_error(5),
        r"moltar: cannot write the report out/stats\.ans: read-only: its mode has no write "
        r"permission \(.*chmod u\+w 'out/stats\.ans' lets it be written\)\n",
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
        warning(r"the log xfer\.log has line feeds but no carriage return"),
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}, setup=write_log(LF_ONLY)),
    Row("many lines, none counted", parameters(), 0, r"\nReading Line #12\n",
        warning(r"none of the 12 lines of the log xfer\.log counted"),
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}, setup=write_log(COMMENTS)),
    Row("colour word red", setting(5, "red"), 0, r"\nOperation Complete\n",
        warning(r"colour 3 \(parameter 6, the Z-modem column head\) is \"red\""),
        {"out/stats.ans": REPLACED, "out/stats.asc": NEW}),
    Row("background blue", setting(20, "blue"), 0, r"\nOperation Complete\n",
        warning(r"the background \(parameter 21\) \"blue\" is not a number 0 to 7"),
        {"out/stats.ans": REPLACED, "out/stats.asc": NEW}),
    Row("background above 7", setting(20, "9"), 0, r"\nOperation Complete\n",
        warning(r"the background \(parameter 21\) \"9\" is above 7"),
        BOTH_NEW),
    Row("report name ending in a directory", setting(2, "out/"), 0, r"\nOperation Complete\n",
        warning(r"the report name \(parameter 3\) \"out/\" ends in a directory"),
        {**BOTH_OLD, "out/.ans": NEW, "out/.asc": NEW}),
    Row("empty log: a warning, and 0 lines in the summary", parameters(), 0,
        r"\nReading Line #1\n(.*\n)*Operation Complete\n0 lines read, 0 transfers counted\n\Z",
        warning(r"the log xfer\.log is empty"),
        {"out/stats.ans": REPLACED, "out/stats.asc": REPLACED}, setup=write_log(b"")),
    Row("pause word /YES", setting(21, "/YES"), 0, r"\nOperation Complete\n",
        warning(r"the pause word \(parameter 22\) \"/YES\" is not /yes"), BOTH_NEW),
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

    def run_piped(self, tree, words, nobody=False, keys=b"\x1b"):
        """Runs moltar in `tree` with `keys` on standard input; (exit code,
        standard output, standard error) as text."""
        argv = (e2e.UNPRIVILEGED if nobody else []) + [e2e.OPTIONS.moltar, *words]
        done = subprocess.run(argv, cwd=tree.root, input=keys, capture_output=True,
                              timeout=e2e.PATIENCE)
        return (done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"))

    def test_each_thing_the_sysop_is_told(self):
        for row in ROWS:
            with self.subTest(row.name):
                tree = Tree(self)
                if row.setup:
                    row.setup(self, tree)
                before = tree.snapshot()
                code, stdout, stderr = self.run_piped(tree, row.words, row.nobody, row.keys)
                what = f"{row.name}: standard output {stdout!r}, standard error {stderr!r}"
                self.assertEqual(row.exit_code, code, what)
                self.assertRegex(stdout, row.stdout, what)
                if row.stderr:
                    self.assertRegex(stderr, r"\A" + row.stderr + r"\Z", what)
                else:
                    self.assertEqual("", stderr, what)
                e2e.check_files(self, row.name, tree, before, row.reports)

    def assertPrintable(self, what, output):
        """`output` (as run_piped gives it) is UTF-8 lines of printable text."""
        text = output.encode("latin-1").decode("utf-8")  # fails on a byte that is not UTF-8
        self.assertNotRegex(text, "[\x00-\x09\x0b-\x1f\x7f-\x9f]",
                            f"{what}: a control character in {text!r}")
        return text

    def test_names_are_shown_escaped_on_standard_error_and_in_the_transcript(self):
        for what, name, shown in e2e.NAMES:
            with self.subTest(what):
                # A read-only link target: its name is in the reason's hint.
                tree = Tree(self)
                target = os.path.join(os.fsencode(tree.path("out")), name)
                with open(target, "wb") as f:
                    f.write(e2e.OLD_ANS)
                os.chmod(target, 0o444)
                os.unlink(tree.path("out/stats.ans"))
                os.symlink(name, tree.path("out/stats.ans"))
                code, _, stderr = self.run_piped(tree, parameters())
                self.assertEqual(5, code, stderr)
                text = self.assertPrintable(what, stderr)
                self.assertEqual(1, text.count("\n"), f"{what}: {text!r}")
                # The chmod command only for a name that pastes as itself.
                named = re.escape(f"out/{shown}")
                hint = f"chmod u\\+w '{named}'" if shown == os.fsdecode(name) \
                    else f"a write permission for the owner of {named}"
                self.assertRegex(text, f" \\(.*; {hint} lets it be written\\)\n\\Z", what)
                if any(byte <= 32 for byte in name):
                    continue
                # A log of that name, which does not exist: the transcript's
                # row and the reason's line.
                tree = Tree(self)
                code, stdout, stderr = self.run_piped(tree, parameters(log=os.fsdecode(name)))
                self.assertEqual(2, code, stderr)
                self.assertIn(f"\nReading {shown}\n", self.assertPrintable(what, stdout), what)
                self.assertEqual(f"moltar: cannot open the log {shown}: {NO_SUCH}\n",
                                 self.assertPrintable(what, stderr), what)

    def test_a_pasted_hint_acts_on_its_file_and_runs_nothing_else(self):
        """The command in a hint, run by sh in the run's directory as a sysop
        would paste it, does what the hint says, and no command hidden in a
        name runs (it would make a file PWNED)."""
        def read_only_link_target(target):
            def setup(tree):
                tree.write("out/" + target, e2e.OLD_ANS, mode=0o444)
                os.unlink(tree.path("out/stats.ans"))
                os.symlink(target, tree.path("out/stats.ans"))
            return setup

        def read_only_board(directory):
            def setup(tree):
                os.rename(tree.path("board"), tree.path(directory))
                os.chmod(tree.path(directory + "/renegade.dat"), 0o444)
            return setup

        def line_feed_log(name):
            def setup(tree):
                tree.write(name, LF_ONLY)
            return setup

        def append_only_report(name):
            def setup(tree):
                tree.write("out/" + name, e2e.OLD_ANS)
                os.unlink(tree.path("out/stats.ans"))
                os.symlink(name, tree.path("out/stats.ans"))
                subprocess.run(["chattr", "+a", tree.path("out/" + name)], check=True)
            return setup

        def unmarked(tree, name):
            marks = subprocess.run(["lsattr", "-d", tree.path(name)], capture_output=True,
                                   check=True).stdout.split()[0]
            return b"a" not in marks and b"i" not in marks

        def writable(tree, name):
            return os.stat(tree.path(name)).st_mode & 0o200 != 0

        def converted(tree, name):
            return tree.read(name + ".crlf") == LF_ONLY.replace(b"\n", b"\r\n")

        chmod = r"; (chmod u\+w .*) lets it be written\)$"
        BOARD = "b;touch${IFS}PWNED;#"
        sed = r"convert it first: (sed .*)$"
        chattr = r", (chattr -a -i .*) clears them\)$"
        cases = [  # (what, setup, words, the command's pattern, done(tree))
            ("a report's link target", read_only_link_target("x;touch PWNED;#"), parameters(),
             chmod, lambda tree: writable(tree, "out/x;touch PWNED;#")),
            ("a target with quotes and a substitution", read_only_link_target("it's $(touch PWNED)"),
             parameters(), chmod, lambda tree: writable(tree, "out/it's $(touch PWNED)")),
            ("an append-only report's link target", append_only_report("x;touch PWNED;#"),
             parameters(), chattr, lambda tree: unmarked(tree, "out/x;touch PWNED;#")),
            ("a board directory", read_only_board(BOARD), parameters(board=BOARD + "/"), chmod,
             lambda tree: writable(tree, BOARD + "/renegade.dat")),
            ("a log of line feeds", line_feed_log("x;touch${IFS}PWNED;#.log"),
             parameters(log="x;touch${IFS}PWNED;#.log"), sed,
             lambda tree: converted(tree, "x;touch${IFS}PWNED;#.log")),
            ("a log whose name starts with a dash", line_feed_log("-n.log"),
             parameters(log="-n.log"), sed, lambda tree: converted(tree, "-n.log")),
        ]
        for what, setup, words, pattern, done in cases:
            with self.subTest(what):
                tree = Tree(self, parent=e2e.immutable_parent() if pattern == chattr else None)
                setup(tree)
                _, _, stderr = self.run_piped(tree, words)
                command = re.search(pattern, stderr.rstrip("\n"))
                self.assertIsNotNone(command, f"{what}: no command in {stderr!r}")
                pasted = subprocess.run(["sh", "-c", command.group(1)], cwd=tree.root,
                                        capture_output=True, timeout=e2e.PATIENCE)
                self.assertEqual(0, pasted.returncode, f"{what}: {command.group(1)}: {pasted}")
                self.assertEqual([], [path for path in tree.snapshot()
                                      if os.path.basename(path) == "PWNED"],
                                 f"{what}: the name's command ran: {command.group(1)}")
                self.assertTrue(done(tree), f"{what}: {command.group(1)} did not do its work")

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

    def test_output_that_cannot_be_written(self):
        """A request's output is its product: a full disk fails it. A run's
        transcript is only a record: the run completes and says so once."""
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        full = "moltar: write error: No space left on device\n"
        transcript = ("moltar: cannot write the transcript to standard output: No space left "
                      "on device (the run goes on without it)\n")
        for words, code, stderr, reports in (
                (["--version"], 1, full, BOTH_OLD),
                (["--help"], 1, full, BOTH_OLD),
                (["--figures", "xfer.log"], 1, full, BOTH_OLD),
                (parameters(), 0, transcript, BOTH_NEW)):
            with self.subTest(words[0]):
                tree = Tree(self)
                before = tree.snapshot()
                with open("/dev/full", "wb") as out:
                    done = subprocess.run([e2e.OPTIONS.moltar, *words], cwd=tree.root,
                                          input=b"\x1b", stdout=out, stderr=subprocess.PIPE,
                                          timeout=e2e.PATIENCE)
                self.assertEqual(code, done.returncode, done.stderr)
                self.assertEqual(stderr, done.stderr.decode("latin-1"))
                e2e.check_files(self, words[0], tree, before, reports)

    def test_help_on_a_terminal_is_the_same_plain_text(self):
        """No clearing, no colour, no banner: the text a pipe gets, which the
        terminal shows with its line ends as CR LF."""
        tree = Tree(self)
        piped = subprocess.run([e2e.OPTIONS.moltar, "--help"], cwd=tree.root,
                               capture_output=True, timeout=e2e.PATIENCE)
        master, slave = os.openpty()
        e2e.sane_terminal(slave)
        process = subprocess.Popen([e2e.OPTIONS.moltar, "--help"], cwd=tree.root, stdin=slave,
                                   stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        shown = self.watch_pty(master, process)
        self.assertEqual(0, process.returncode, shown)
        self.assertEqual(0, piped.returncode)
        self.assertTrue(piped.stdout.startswith(b"Usage: moltar "), piped.stdout)
        self.assertEqual(piped.stdout.replace(b"\n", b"\r\n"), shown)

    def watch_pty(self, master, process, wants_esc=None):
        """What the pty `master` shows until `process` ends, which then has
        ended and the pty is closed; Esc is typed once `wants_esc` of what
        was shown so far holds."""
        shown = b""
        sent = wants_esc is None
        deadline = time.monotonic() + e2e.PATIENCE
        try:
            while time.monotonic() < deadline:
                if not sent and wants_esc(shown):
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
        return shown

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
            shown = self.watch_pty(master, process, lambda shown: b"Continue..." in shown)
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
