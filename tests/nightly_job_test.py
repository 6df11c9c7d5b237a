"""The crontab line of the documents, run as cron runs it.

The line is taken from the README, the user's README and the manual page,
which must give the same line; it is then run as cron would: by /bin/sh -c,
under `env -i` with nothing but cron's PATH=/usr/bin:/bin, HOME and SHELL,
against a tree installed by `cmake --install` into a temporary prefix, with
the documents' paths (/usr/bin/moltar, /bbs/...) moved into that prefix and a
temporary board. Once it succeeds: nothing printed (cron mails nothing), the
transcript in the log, both reports written. Once the log is missing: the
message printed for cron's mail names the exit status, and the log holds the
runtime error and its reason. Once a colour is left out (21 words): the
message names exit status 1, and no report is written.

Usage: python3 nightly_job_test.py --cmake CMAKE --build BUILD_DIR
       --source SOURCE_DIR [unittest arguments]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import moltar_e2e as e2e

OPTIONS = argparse.Namespace(cmake=None, build=None, source=None)
CRON_PATH = "/usr/bin:/bin"
SCHEDULE = re.compile(r"^([0-9*,/-]+\s+){5}")  # minute hour day month weekday


def crontab_lines_in_markdown(path):
    """The lines of the ```crontab blocks of a Markdown file."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return [line for block in re.findall(r"```crontab\n(.*?)```", text, re.S)
            for line in block.splitlines() if line.strip()]


def crontab_lines_in_manual(path):
    """The lines of the manual page that are crontab entries, roff escapes undone."""
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if SCHEDULE.match(line) and "moltar" in line:
                line = line.rstrip("\n").replace("\\(aq", "'").replace("\\-", "-")
                lines.append(line.replace("\\e", "\\"))
    return lines


class NightlyJob(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists("/bin/sh") or shutil.which("env") is None:
            raise unittest.SkipTest("no /bin/sh or env to run the line as cron does")
        cls.prefix = tempfile.mkdtemp(prefix="moltar-installed-")
        done = subprocess.run([OPTIONS.cmake, "--install", OPTIONS.build, "--prefix", cls.prefix],
                              capture_output=True)
        if done.returncode != 0:
            raise AssertionError(f"cmake --install failed: {done.stderr.decode()}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def documented_line(self):
        lines = {
            "README.md": crontab_lines_in_markdown(os.path.join(OPTIONS.source, "README.md")),
            "docs/README-user.md": crontab_lines_in_markdown(
                os.path.join(OPTIONS.source, "docs/README-user.md")),
            "man/moltar.1": crontab_lines_in_manual(os.path.join(OPTIONS.source, "man/moltar.1")),
        }
        for document, found in lines.items():
            self.assertEqual(1, len(found), f"{document}: crontab lines {found}")
        self.assertEqual(1, len({found[0] for found in lines.values()}),
                         f"the documents give different crontab lines: {lines}")
        return lines["README.md"][0]

    def run_as_cron(self, line, board_root):
        """The line's command, its paths moved, run as cron runs it: (exit
        status, what it printed, which cron would mail)."""
        command = SCHEDULE.sub("", line)
        self.assertIn("/usr/bin/moltar ", command)
        command = command.replace("/usr/bin/moltar", os.path.join(self.prefix, "bin/moltar"))
        command = command.replace("/bbs/", board_root + "/")
        done = subprocess.run(["env", "-i", f"PATH={CRON_PATH}", f"HOME={board_root}",
                               "SHELL=/bin/sh", "/bin/sh", "-c", command],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=e2e.PATIENCE)
        return done.returncode, done.stdout + done.stderr

    def board(self):
        root = tempfile.mkdtemp(prefix="moltar-bbs-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "logs"))
        os.makedirs(os.path.join(root, "display"))
        with open(os.path.join(root, "renegade.dat"), "wb") as f:
            f.write(e2e.board_record())
        with open(os.path.join(root, "logs/transfer.log"), "wb") as f:
            f.write(e2e.SMALL_LOG)
        return root

    def read(self, root, relative):
        with open(os.path.join(root, relative), "rb") as f:
            return f.read()

    def test_the_documented_line_completes_silently_and_keeps_its_output(self):
        root = self.board()
        status, mailed = self.run_as_cron(self.documented_line(), root)
        self.assertEqual((0, b""), (status, mailed))
        transcript = self.read(root, "logs/moltar.log")
        self.assertNotIn(b"\x1b", transcript)
        self.assertTrue(transcript.endswith(b"\nOperation Complete\n6 lines read, 6 transfers counted\n"),
                        transcript)
        self.assertTrue(self.read(root, "display/stats.ans").startswith(b"%CL%AO\r\n"))
        self.assertTrue(self.read(root, "display/stats.asc").endswith(b"%PA"))

    def test_the_documented_line_reports_a_missing_log_to_the_sysop(self):
        root = self.board()
        os.unlink(os.path.join(root, "logs/transfer.log"))
        status, mailed = self.run_as_cron(self.documented_line(), root)
        self.assertEqual(0, status)  # cron ignores it anyway: the message is what counts
        self.assertEqual(f"moltar failed with exit status 2, see {root}/logs/moltar.log\n",
                         mailed.decode())
        self.assertRegex(self.read(root, "logs/moltar.log").decode("latin-1"),
                         r"\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.\n"
                         r"moltar: cannot open the log .*/logs/transfer\.log: .*\n$")
        self.assertEqual([], os.listdir(os.path.join(root, "display")))

    def test_the_documented_line_with_a_word_left_out_reports_the_refusal(self):
        root = self.board()
        line = self.documented_line()
        shortened = line.replace(" 9 14 11 ", " 9 14 ", 1)
        self.assertNotEqual(line, shortened, "the documented line lost its colours")
        status, mailed = self.run_as_cron(shortened, root)
        self.assertEqual(f"moltar failed with exit status 1, see {root}/logs/moltar.log\n",
                         mailed.decode())
        log = self.read(root, "logs/moltar.log").decode("latin-1")
        self.assertRegex(log, r"\nPlease use \(22\) Parameters\n"
                              r"moltar: 21 parameters given, 22 needed .*\n$")
        self.assertEqual([], os.listdir(os.path.join(root, "display")))


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    OPTIONS.cmake = options.cmake
    OPTIONS.build = os.path.abspath(options.build)
    OPTIONS.source = os.path.abspath(options.source)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
