"""The screen a sysop sees, read back from a real terminal emulator.

Each test starts moltar in a detached tmux session of 80x25, types at it
with send-keys and reads the screen back with capture-pane, colours
included: every row's text and the PC text attribute of every character
(9 light blue, 11 light cyan, 12 light red, 13 light magenta, 14 yellow,
7 light grey, 132 blinking red, all on black), and the blanks around them in
the terminal's own default colours. The exit code comes from the shell
around the program, which then sleeps without touching the screen; the
shell also reads the terminal's modes before and after the program, which
must be the same. Each run leaves its directory as the fault suite's do: the
board file and the log untouched, the old reports either untouched or
replaced by the complete new ones, nothing else.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

import moltar_e2e as e2e
from moltar_e2e import BOTH_NEW, BOTH_OLD, Tree, parameters

NORMAL = "normal"  # the terminal's default colours, as after SGR 0


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


class Style:
    """The SGR state of a cell as tmux reports it."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.bold = False
        self.blink = False
        self.foreground = None  # 0-7, 8-15 for the bright 90-97, None: default
        self.background = None
        self.other = set()  # underline, reverse and the like: never expected

    def apply(self, parameters):
        codes = [int(p) if p else 0 for p in re.split(r"[;:]", parameters)] if parameters else [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0:
                self.reset()
            elif code == 1:
                self.bold = True
            elif code == 22:
                self.bold = False
            elif code in (5, 6):
                self.blink = True
            elif code == 25:
                self.blink = False
            elif 30 <= code <= 37:
                self.foreground = code - 30
            elif code == 39:
                self.foreground = None
            elif 40 <= code <= 47:
                self.background = code - 40
            elif code == 49:
                self.background = None
            elif 90 <= code <= 97:
                self.foreground = code - 90 + 8
            elif 100 <= code <= 107:
                self.background = code - 100 + 8
            elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                value = codes[i + 2]
                if code == 38:
                    self.foreground = value if value < 16 else ("256", value)
                else:
                    self.background = value if value < 16 else ("256", value)
                i += 2
            elif code in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                if code == 38:
                    self.foreground = ("rgb", *codes[i + 2:i + 5])
                else:
                    self.background = ("rgb", *codes[i + 2:i + 5])
                i += 4
            elif code in (21, 23, 24, 27, 28, 29):
                self.other.discard(code - 20)
            else:
                self.other.add(code)
            i += 1

    def attribute(self):
        """The PC attribute byte, NORMAL, or a description of anything else."""
        if (self.foreground is None and self.background is None and not self.bold and
                not self.blink and not self.other):
            return NORMAL
        if (isinstance(self.foreground, int) and isinstance(self.background, int) and
                self.background < 8 and not self.other):
            foreground = e2e.ANSI_TO_PC[self.foreground & 7] + (8 if self.bold or
                                                            self.foreground >= 8 else 0)
            return foreground | e2e.ANSI_TO_PC[self.background] << 4 | (0x80 if self.blink else 0)
        return (f"fg={self.foreground} bg={self.background} bold={self.bold} "
                f"blink={self.blink} other={sorted(self.other)}")


def parse_capture(captured, rows=25):
    """capture-pane -p -e -N output as rows of (text, attribute) runs, with
    blanks in the normal colours at the end of a row left out."""
    style = Style()  # tmux carries the state from one line to the next
    screen = []
    for line in captured.split("\n")[:rows]:
        cells = []
        position = 0
        for match in SGR.finditer(line):
            cells += [(c, style.attribute()) for c in line[position:match.start()]]
            style.apply(match.group(1))
            position = match.end()
        cells += [(c, style.attribute()) for c in line[position:]]
        while cells and cells[-1] == (" ", NORMAL):
            cells.pop()
        runs = []
        for char, attribute in cells:
            if runs and runs[-1][1] == attribute:
                runs[-1][0] += char
            else:
                runs.append([char, attribute])
        screen.append([tuple(run) for run in runs])
    while len(screen) < rows:
        screen.append([])
    return screen


def show(screen):
    return "\n".join(f"{n:2d} {row}" for n, row in enumerate(screen, 1))


ANY = object()  # any attribute


def row(*runs):
    """An expected row: (regex, attribute) runs, in order."""
    return list(runs)


BANNER = {
    1: row(("MOLTAR, v1\\.5 ", 9), ("\\(12-29-93\\)", 11)),
    2: row((".+", 9), (".+", 12)),
    3: row(("Help: man moltar explains the 22 parameters; on Windows, see README\\.md\\.", 9)),
}
PROMPT = {5: row(("Press <Esc> to Continue\\.\\.\\.", 9))}
RUNTIME_ERROR = "Runtime error {:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\\."


class TerminalScreen(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if shutil.which("tmux") is None:
            self.skipTest("tmux is not installed")
        self.tree = Tree(self)
        self.control = tempfile.mkdtemp(prefix="moltar-tmux-")
        self.addCleanup(shutil.rmtree, self.control, True)
        self.socket = os.path.join(self.control, "socket")
        self.status = os.path.join(self.control, "status")
        config = os.path.join(self.control, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit off\n")
        self.config = config
        self.env = dict(os.environ, TERM=os.environ.get("TERM") or "xterm")
        if self.env["TERM"] == "dumb":
            self.env["TERM"] = "xterm"

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.config, *args],
                                capture_output=True, env=self.env, timeout=10)
        if check and result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: "
                                 f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode("latin-1")

    def start(self, args, before="", after="", opens=None):
        """Starts moltar with `args` in the run's directory, after the shell
        command `before` (keys typed meanwhile are typed ahead), and runs the
        shell command `after` before the exit code is kept. With `opens`, a
        file name, the shim records there the files the program opens."""
        self.before = self.tree.snapshot()
        shim = []
        if opens is not None:
            shim = ["env", *(f"{k}={v}" for k, v in e2e.shim_variables(opens, {}).items())]
        program = " ".join(shlex.quote(a) for a in [*shim, e2e.OPTIONS.moltar, *args])
        first = f"{before}; " if before else ""
        last = f"{after}; " if after else ""
        modes = [shlex.quote(os.path.join(self.control, f"modes {when}"))
                 for when in ("before", "after")]
        command = (f"cd {shlex.quote(self.tree.root)} && {first}stty -g > {modes[0]}; "
                   f"{program}; {last}code=$?; stty -g > {modes[1]}; "
                   f"echo $code > {shlex.quote(self.status)}; exec sleep 600")
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.config, "new-session",
                                 "-d", "-x", "80", "-y", "25", "-s", "moltar", command],
                                capture_output=True, env=self.env, timeout=10)
        if result.returncode != 0:
            self.skipTest("tmux cannot start a session here: "
                          + result.stderr.decode(errors="replace").strip())
        self.addCleanup(self.tmux, "kill-server", check=False)
        size = self.tmux("display-message", "-p", "#{pane_width}x#{pane_height}").strip()
        self.assertEqual("80x25", size, "the tmux pane is not 80x25")

    def screen(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "moltar"))

    def plain(self):
        return self.tmux("capture-pane", "-p", "-t", "moltar")

    def cursor(self):
        """The cursor's 1-based (column, row)."""
        x, y = self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(x) + 1, int(y) + 1

    def send(self, *keys):
        self.tmux("send-keys", "-t", "moltar", *keys)

    def wait_until(self, predicate, what):
        deadline = time.monotonic() + e2e.PATIENCE
        while not predicate():
            if time.monotonic() > deadline:
                self.fail(f"{what} did not happen within {e2e.PATIENCE} s; screen:\n"
                          + self.plain())
            time.sleep(0.02)

    def exit_code(self):
        """Waits for the program to end, checks that the terminal's modes are
        as before it, and returns its exit code."""
        def ended():
            if not os.path.exists(self.status):
                return False
            with open(self.status) as f:
                return f.read().endswith("\n")
        self.wait_until(ended, "the end of the program")
        modes = []
        for when in ("before", "after"):
            with open(os.path.join(self.control, f"modes {when}")) as f:
                modes.append(f.read())
        self.assertEqual(modes[0], modes[1], "the terminal's modes (stty -g) were not put back")
        with open(self.status) as f:
            return int(f.read())

    def assertFilesLeft(self, reports):
        """The run's directory against its state at the start (see
        moltar_e2e.check_files)."""
        e2e.check_files(self, "the run", self.tree, self.before, reports)

    def wait_for_key_wait(self):
        """Waits for the prompt and for the pane's terminal to be in the key
        wait's modes (echo and the interrupt key off), so that a key sent now is
        read by the wait."""
        self.wait_until(lambda: "Press <Esc> to Continue..." in self.plain(), "the Esc prompt")
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        try:
            fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        except OSError:
            time.sleep(0.3)  # the pane's terminal cannot be looked at: give it time
            return
        try:
            self.wait_until(lambda: e2e.in_key_wait(termios.tcgetattr(fd)), "the key wait")
        finally:
            os.close(fd)

    def assertScreen(self, expected, cursor=None):
        """Rows 1-25 against `expected` ({row: [(regex, attribute)...]};
        rows not given must be empty)."""
        screen = self.screen()
        for number in range(1, 26):
            want = expected.get(number, [])
            got = screen[number - 1]
            matches = len(want) == len(got) and all(
                re.fullmatch(pattern, text) and (attribute is ANY or attribute == got_attribute)
                for (pattern, attribute), (text, got_attribute) in zip(want, got))
            if not matches:
                self.fail(f"row {number}: expected {want}, got {got}\nscreen:\n{show(screen)}")
        if cursor is not None:
            self.assertEqual(cursor, self.cursor(), "cursor (column, row)")

    def completed_screen(self, lines):
        return {**BANNER, **PROMPT,
                7: row(("Reading board/RENEGADE\\.DAT", 14)),
                9: row(("Reading xfer\\.log", 14)),
                11: row((f"Reading Line #{lines}", 14)),
                13: row(("Writing out/stats\\.ans", 13)),
                14: row(("Writing out/stats\\.asc", 7)),
                16: row(("Operation Complete", 12))}

    def test_keys_other_than_esc_change_nothing_then_esc_completes_the_run(self):
        self.start(parameters())
        self.wait_for_key_wait()
        self.assertScreen({**BANNER, **PROMPT}, cursor=(27, 5))
        waiting = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "moltar")
        written = os.path.join(self.control, "written")
        self.tmux("pipe-pane", "-O", "-t", "moltar", f"cat > {shlex.quote(written)}")
        self.wait_until(lambda: os.path.exists(written), "the copy of the program's output")
        for key in (["x"], ["Up"], ["F1"], ["-H", "1b", "5b", "31", "31", "7e"],  # F1, rxvt's
                    ["M-x"], ["Enter"], ["Space"], ["C-\\"], ["M-Left"]):
            self.send(*key)
            time.sleep(0.08)  # longer than the gap that ends an escape sequence
        time.sleep(0.2)
        self.tmux("pipe-pane", "-t", "moltar")  # the copy ends
        self.assertEqual(waiting, self.tmux("capture-pane", "-p", "-e", "-N", "-t", "moltar"),
                         "keys other than Esc changed the screen")
        self.assertEqual((27, 5), self.cursor(), "keys other than Esc moved the cursor")
        with open(written, "rb") as f:
            self.assertEqual(b"", f.read(), "keys other than Esc made the program write")
        self.assertFalse(os.path.exists(self.status), "a key other than Esc ended the run")
        self.send("Escape")
        self.assertEqual(0, self.exit_code())
        self.assertScreen(self.completed_screen(e2e.SMALL_LOG_LINES), cursor=(1, 17))
        self.assertFilesLeft(BOTH_NEW)

    def test_interrupt_key_at_the_prompt_is_a_break_that_opens_nothing(self):
        for interrupt, before, other in (("C-c", "", "C-x"), ("C-x", "stty intr ^X", "C-c")):
            with self.subTest(interrupt=interrupt):
                self.tmux("kill-server", check=False)  # the run before, if any
                if os.path.exists(self.status):
                    os.unlink(self.status)
                self.start(parameters(), before=before)
                self.wait_for_key_wait()
                self.send(other)  # not the interrupt key here: an ordinary key
                time.sleep(0.2)
                self.assertFalse(os.path.exists(self.status), f"{other} ended the run")
                self.send(interrupt)
                self.assertEqual(255, self.exit_code())
                self.assertScreen({**BANNER, 5: row(("Press <Esc> to Continue\\.\\.\\.\\^C", 9))},
                                  cursor=(1, 6))
                self.assertFilesLeft(BOTH_OLD)

    def test_suspend_key_at_the_prompt_stops_the_job_with_the_terminal_given_back(self):
        stopped = os.path.join(self.control, "stopped")
        resume = os.path.join(self.control, "resume")
        # A shell with job control, as the sysop's: Ctrl+Z stops its job,
        # and it waits for the word to bring the job back with fg.
        self.start(parameters(), before="set -m",
                   after=f"echo $? > {shlex.quote(stopped)}; "
                         f"while [ ! -e {shlex.quote(resume)} ]; do sleep 0.05; done; fg")
        self.wait_for_key_wait()
        self.send("C-z")
        def reported_stopped():
            if not os.path.exists(stopped):
                return False
            with open(stopped) as f:
                return f.read() == "148\n"
        self.wait_until(reported_stopped, "the stop (exit status 148 in the shell)")
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
        try:
            modes = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        self.assertEqual(termios.ECHO | termios.ICANON,
                         modes[3] & (termios.ECHO | termios.ICANON),
                         "while stopped the terminal echoes and edits lines again")
        self.assertEqual(b"\x03", modes[6][termios.VINTR], "the interrupt key is back")
        self.assertFilesLeft(BOTH_OLD)
        open(resume, "w").close()
        self.wait_for_key_wait()
        self.send("Escape")
        self.assertEqual(0, self.exit_code())
        self.assertFilesLeft(BOTH_NEW)

    def test_esc_typed_before_the_program_starts_ends_the_wait(self):
        gate = os.path.join(self.control, "gate")
        self.start(parameters(), before=f"while [ ! -e {shlex.quote(gate)} ]; do sleep 0.02; done")
        self.send("Escape")
        # The terminal, still the shell's, echoes the key: it waits to be read.
        self.wait_until(lambda: "^[" in self.plain(), "the echo of the Esc typed ahead")
        open(gate, "w").close()
        self.assertEqual(0, self.exit_code())
        self.assertScreen(self.completed_screen(e2e.SMALL_LOG_LINES), cursor=(1, 17))
        self.assertFilesLeft(BOTH_NEW)

    def test_21_words_show_the_usage_message_and_no_prompt_and_open_nothing(self):
        opens = os.path.join(self.control, "opens")
        shim_works = e2e.shim_sees_opens()
        self.start(parameters()[:21], opens=opens if shim_works is None else None)
        self.assertEqual(1, self.exit_code())
        self.assertScreen({**BANNER, 6: row(("Please use \\(22\\) Parameters", 132)),
                           7: row(("moltar: 21 parameters given, 22 needed .*", ANY))},
                          cursor=(1, 8))
        self.assertFilesLeft(BOTH_OLD)
        if shim_works is None:
            self.assertEqual([], e2e.tree_files_opened(e2e.read_opens(opens)), "files were opened")
        else:
            print(f"note: not checking that no file was opened: {shim_works}")

    def test_a_missing_file_stops_the_run_under_its_reading_row(self):
        """The board file stops the run on row 9, the log on row 11: the
        runtime error, its reason below it, then the prompt."""
        board = {7: row(("Reading board/RENEGADE\\.DAT", 14))}
        cases = [
            ("board/renegade.dat", {
                **board, 9: row((RUNTIME_ERROR.format(2), ANY)),
                10: row(("moltar: cannot open the board file board/renegade\\.dat: .*", ANY))},
             (1, 11)),
            ("xfer.log", {
                **board, 9: row(("Reading xfer\\.log", 14)),
                11: row((RUNTIME_ERROR.format(2), ANY)),
                12: row(("moltar: cannot open the log xfer\\.log: .*", ANY))}, (1, 13)),
        ]
        for missing, rows, cursor in cases:
            with self.subTest(missing=missing):
                self.tmux("kill-server", check=False)  # the run before, if any
                if os.path.exists(self.status):
                    os.unlink(self.status)
                self.tree = Tree(self)
                os.unlink(self.tree.path(missing))
                self.start(parameters())
                self.wait_for_key_wait()
                self.send("Escape")
                self.assertEqual(2, self.exit_code())
                self.assertScreen({**BANNER, **PROMPT, **rows}, cursor=cursor)
                self.assertFilesLeft(BOTH_OLD)

    def test_names_are_shown_escaped_on_the_screen(self):
        """Each name that a command line can carry, as a log that is not
        there: its row and the reason's line on the same terminal show it
        escaped, and nothing else on the screen changes."""
        for what, name, shown in e2e.NAMES:
            if any(byte <= 32 for byte in name):
                continue
            with self.subTest(what):
                self.tmux("kill-server", check=False)  # the run before, if any
                if os.path.exists(self.status):
                    os.unlink(self.status)
                self.start(parameters(log=os.fsdecode(name)))
                self.wait_for_key_wait()
                self.send("Escape")
                self.assertEqual(2, self.exit_code())
                # The screen is read back as Latin-1.
                on_screen = re.escape(shown.encode().decode("latin-1"))
                self.assertScreen({**BANNER, **PROMPT,
                                   7: row(("Reading board/RENEGADE\\.DAT", 14)),
                                   9: row(("Reading " + on_screen, 14)),
                                   11: row((RUNTIME_ERROR.format(2), ANY)),
                                   12: row((f"moltar: cannot open the log {on_screen}: .*", ANY))},
                                  cursor=(1, 13))
                self.assertFilesLeft(BOTH_OLD)


if __name__ == "__main__":
    e2e.main()
