"""The console script when standard output is a file, as in a nightly job.

moltar runs in a directory of its own with its Esc from a pipe and its
standard output in a file; the file must read as a plain transcript: no
escape byte, no carriage return, each row of the script a line in order, the
line counter once with its final count, a failure's runtime-error line on a
line of its own. A completed run replaces the reports as on a terminal. Long
file names are used whole and their rows still fit the screen.
"""

import os
import re
import subprocess
import tempfile
import unittest

import moltar_e2e as e2e
from moltar_e2e import Tree, parameters

BANNER = [
    "MOLTAR, v1.5 (12-29-93)",
    "Transfer statistics for the sysop of a Renegade board [moltar]",
    "Help: man moltar explains the 22 parameters; on Windows, see README.md.",
    "",
]


def script(board="board/", log="xfer.log", lines=e2e.SMALL_LOG_LINES, base="out/stats"):
    """The transcript lines of a completed run."""
    return BANNER + ["Press <Esc> to Continue...", "",
                     f"Reading {board}RENEGADE.DAT", "",
                     f"Reading {log}", "",
                     f"Reading Line #{lines}", "",
                     f"Writing {base}.ans", f"Writing {base}.asc", "",
                     "Operation Complete"]


def log_lines(log):
    """The lines the program counts in `log`: one per carriage return, and
    one more for an unfinished last line (or for an empty log)."""
    ended = log.endswith(b"\r") or log.endswith(b"\r\n")
    return log.count(b"\r") + (0 if ended and log else 1)


class Transcript(unittest.TestCase):
    maxDiff = None

    def run_to_file(self, tree, args, keys=b"\x1b"):
        """Runs moltar in `tree` with `keys` on standard input and standard
        output in a file; returns (exit code, the file's bytes)."""
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([e2e.OPTIONS.moltar, *args], cwd=tree.root, input=keys,
                                  stdout=out, stderr=subprocess.PIPE, timeout=e2e.PATIENCE)
            self.assertEqual(b"", done.stderr)
            out.seek(0)
            return done.returncode, out.read()

    def assertTranscript(self, expected_lines, output):
        self.assertNotIn(b"\x1b", output, "an escape byte in the transcript")
        self.assertNotIn(b"\r", output, "a carriage return in the transcript")
        self.assertTrue(output.endswith(b"\n"), f"the last line has no line feed: {output!r}")
        self.assertEqual(expected_lines, output.decode("latin-1").split("\n")[:-1])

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
        self.assertTranscript(script(lines=log_lines(tree.read("xfer.log"))), output)

    def test_failing_run_ends_with_its_runtime_error_line(self):
        error = "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\."
        cases = [  # (case, arrange(tree), exit code, the rows before the error line)
            ("missing log", lambda tree: os.unlink(tree.path("xfer.log")), 2, script()[:10]),
            ("missing board file", lambda tree: os.unlink(tree.path("board/renegade.dat")), 2,
             script()[:8]),
        ]
        for name, arrange, exit_code, rows in cases:
            with self.subTest(name):
                tree = Tree(self, old_reports=False)
                arrange(tree)
                code, output = self.run_to_file(tree, parameters())
                self.assertEqual(exit_code, code)
                lines = output.decode("latin-1").split("\n")[:-1]
                self.assertTranscript(lines, output)  # plain, whatever the lines
                self.assertEqual(rows, lines[:-1])
                self.assertRegex(lines[-1], "^" + error + "$")
                self.assertEqual([], os.listdir(tree.path("out")))

    def test_long_file_names_are_used_whole_and_their_rows_fit_the_screen(self):
        tree = Tree(self, old_reports=False)
        board = "board/" + "d" * 53 + "/"                  # 60 characters
        base = "out/" + "r" * 56                          # 60 characters
        log = "logs/" + "l" * 70 + ".log"                 # 79 characters
        os.renames(tree.path("board/renegade.dat"), tree.path(board + "renegade.dat"))
        os.renames(tree.path("xfer.log"), tree.path(log))
        code, output = self.run_to_file(tree, parameters(board=board, log=log, base=base))
        self.assertEqual(0, code, output)
        lines = output.decode("latin-1").split("\n")[:-1]
        for line in lines:
            self.assertLessEqual(len(line), 79, f"a row wider than the screen: {line!r}")
        self.assertIn(f"Writing {base}.ans", lines)
        shortened = [line for line in lines if line.startswith("Reading") and "..." in line]
        self.assertEqual(2, len(shortened), lines)  # the board file's row and the log's
        self.assertTrue(shortened[0].endswith("/RENEGADE.DAT"), shortened[0])
        self.assertTrue(shortened[1].endswith(".log"), shortened[1])
        self.assertEqual(sorted(["r" * 56 + ".ans", "r" * 56 + ".asc"]),
                         sorted(os.listdir(tree.path("out"))))
        self.assertEqual(e2e.SMALL_LOG_LINES,
                         int(re.search(r"Reading Line #(\d+)", output.decode()).group(1)))


if __name__ == "__main__":
    e2e.main()
