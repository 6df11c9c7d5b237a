"""The console script when standard output is a file, as in a nightly job.

moltar runs in a directory of its own with its Esc from a pipe and its
standard output in a file; the file must read as a plain transcript: no
escape byte, no carriage return, a first line with the date, time and
version, each row of the script a line in order, the line counter once with
its final count, a failure's runtime-error line on a line of its own (its
reason on standard error), and a completed run's closing summary. A
completed run replaces the reports as on a terminal and writes nothing on
standard error. Long file names are used and written whole: a transcript has
no screen width.
"""

import fcntl
import os
import signal
import subprocess
import tempfile
import time
import unittest

import moltar_e2e as e2e
from moltar_e2e import Tree, parameters

# The first line: the local time in ISO 8601 with its offset, and the
# version, with the commit when the build came from a git checkout.
HEADING = (r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d "
           r"moltar \d+\.\d+\.\d+( \([0-9a-f]{4,}\))?")

BANNER = [
    "MOLTAR, v1.5 (12-29-93)",
    "Transfer statistics for the sysop of a Renegade board [moltar]",
    "Help: man moltar explains the 22 parameters; on Windows, see README.md.",
    "",
]


def script(board="board/", log="xfer.log", lines=e2e.SMALL_LOG_LINES, base="out/stats",
           counted=e2e.SMALL_LOG_LINES):
    """The transcript lines of a completed run, after its heading."""
    return BANNER + ["Press <Esc> to Continue...", "",
                     f"Reading {board}RENEGADE.DAT", "",
                     f"Reading {log}", "",
                     f"Reading Line #{lines}", "",
                     f"Writing {base}.ans", f"Writing {base}.asc", "",
                     "Operation Complete",
                     f"{lines} lines read, {counted} transfers counted"]


def log_lines(log):
    """The lines the program counts in `log`: one per carriage return, and
    one more for an unfinished last line (or for an empty log)."""
    ended = log.endswith(b"\r") or log.endswith(b"\r\n")
    return log.count(b"\r") + (0 if ended and log else 1)


class Transcript(unittest.TestCase):
    maxDiff = None

    def run_to_file(self, tree, args, keys=b"\x1b", errors=b""):
        """Runs moltar in `tree` with `keys` on standard input and standard
        output in a file; returns (exit code, the file's bytes). Standard
        error must be `errors` (a regular expression when a str)."""
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([e2e.OPTIONS.moltar, *args], cwd=tree.root, input=keys,
                                  stdout=out, stderr=subprocess.PIPE, timeout=e2e.PATIENCE)
            if isinstance(errors, str):
                self.assertRegex(done.stderr.decode("latin-1"), errors)
            else:
                self.assertEqual(errors, done.stderr)
            out.seek(0)
            return done.returncode, out.read()

    def assertTranscript(self, expected_lines, output):
        """The transcript is plain text, its heading first, then `expected_lines`."""
        self.assertNotIn(b"\x1b", output, "an escape byte in the transcript")
        self.assertNotIn(b"\r", output, "a carriage return in the transcript")
        self.assertTrue(output.endswith(b"\n"), f"the last line has no line feed: {output!r}")
        lines = output.decode("latin-1").split("\n")[:-1]
        self.assertRegex(lines[0], "^" + HEADING + "$")
        self.assertEqual(expected_lines, lines[1:])

    def test_completed_run_is_its_rows_in_order_with_the_counter_once(self):
        for keys in (b"\x1b", b"\x1b\n"):  # printf '\033', echo -e '\033'
            with self.subTest(keys=keys):
                tree = Tree(self)
                before = tree.snapshot()
                code, output = self.run_to_file(tree, parameters(), keys)
                self.assertEqual(0, code)
                self.assertTranscript(script(), output)
                e2e.check_files(self, f"keys {keys!r}", tree, before, e2e.BOTH_NEW)

    def test_counter_redrawn_while_a_large_log_is_read_appears_once(self):
        tree = Tree(self, old_reports=False, log=None)
        e2e.write_large_log(tree.path("xfer.log"), 48 << 20)
        code, output = self.run_to_file(tree, parameters())
        self.assertEqual(0, code)
        lines = log_lines(tree.read("xfer.log"))
        counted = tree.read("xfer.log").count(b"z 4096 1200\r\n")
        self.assertTranscript(script(lines=lines, counted=counted), output)

    def test_failing_run_ends_with_its_runtime_error_line(self):
        error = "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\."
        cases = [  # (case, arrange(tree), exit code, the rows before the error line, reason)
            ("missing log", lambda tree: os.unlink(tree.path("xfer.log")), 2, script()[:10],
             "^moltar: cannot open the log xfer\\.log: No such file or directory\n$"),
            ("missing board file", lambda tree: os.unlink(tree.path("board/renegade.dat")), 2,
             script()[:8],
             "^moltar: cannot open the board file board/renegade\\.dat: "
             "No such file or directory\n$"),
        ]
        for name, arrange, exit_code, rows, reason in cases:
            with self.subTest(name):
                tree = Tree(self, old_reports=False)
                arrange(tree)
                code, output = self.run_to_file(tree, parameters(), errors=reason)
                self.assertEqual(exit_code, code)
                lines = output.decode("latin-1").split("\n")[:-1]
                self.assertTranscript(lines[1:], output)  # plain, whatever the lines
                self.assertEqual(rows, lines[1:-1])
                self.assertRegex(lines[-1], "^" + error + "$")
                self.assertEqual([], os.listdir(tree.path("out")))

    def test_long_file_names_are_written_whole(self):
        tree = Tree(self, old_reports=False)
        board = "board/" + "d" * 84 + "/"                 # 91 characters
        log = "logs/" + "l" * 81 + ".log"                 # 90 characters
        base = "out/" + "r" * 86                          # 90 characters
        os.renames(tree.path("board/renegade.dat"), tree.path(board + "renegade.dat"))
        os.renames(tree.path("xfer.log"), tree.path(log))
        code, output = self.run_to_file(tree, parameters(board=board, log=log, base=base))
        self.assertEqual(0, code, output)
        self.assertTranscript(script(board=board, log=log, base=base), output)
        self.assertEqual(sorted(["r" * 86 + ".ans", "r" * 86 + ".asc"]),
                         sorted(os.listdir(tree.path("out"))))

    def test_long_row_reaches_a_slow_small_pipe_whole_through_signals(self):
        """A row of a 100 KB name into a pipe of one page that nobody reads
        for a while: the write blocks, a signal (SIGCONT, whose handler
        lets the call go on) makes it return with part of the row, another
        (SIGINT, whose handler does not) interrupts the write of the rest;
        the row still arrives whole. The name is too long to open: the run
        then ends with 3, or with 255 where the break is acted on first."""
        tree = Tree(self, old_reports=False)
        log = "l" * 100_000
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        try:
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
            process = subprocess.Popen([e2e.OPTIONS.moltar, *parameters(log=log)], cwd=tree.root,
                                       stdin=subprocess.PIPE, stdout=write_end,
                                       stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        process.stdin.write(b"\x1b")
        process.stdin.close()
        for number in (signal.SIGCONT, signal.SIGINT):
            self.wait_until_blocked_in_write(process, read_end)
            process.send_signal(number)
        # Read only once the signal has landed: a reader makes room, and a
        # write that finds room goes on instead of being interrupted.
        time.sleep(0.5)
        output = bytearray()
        while True:
            data = os.read(read_end, 65536)
            if not data:
                break
            output += data
        self.assertIn(process.wait(timeout=e2e.PATIENCE), (3, 255))
        lines = output.decode("latin-1").split("\n")
        rows = [line for line in lines if line.startswith("Reading l")]
        self.assertEqual([len("Reading " + log)], [len(row) for row in rows],
                         "the long row did not arrive whole, or more than once")
        self.assertEqual(script(log=log)[:10], lines[1:11])

    def wait_until_blocked_in_write(self, process, read_end):
        """Waits until `process` sleeps while the pipe behind `read_end`
        holds what it could take: nothing but the write has it wait then."""
        deadline = time.monotonic() + e2e.PATIENCE
        last, steady_since = None, time.monotonic()
        while True:
            queued = e2e.unread_bytes(read_end)
            if queued != last or e2e.process_state(process.pid) != "S":
                last, steady_since = queued, time.monotonic()
            elif queued > 0 and time.monotonic() - steady_since >= 0.3:
                return
            if process.poll() is not None or time.monotonic() > deadline:
                self.fail(f"the program never blocked on the full pipe ({queued} bytes queued, "
                          f"exit code {process.poll()})")
            time.sleep(0.01)


if __name__ == "__main__":
    e2e.main()
