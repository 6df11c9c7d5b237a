"""End-to-end tests of moltar --show and moltar --html: the built program on
a pseudo-terminal, into pipes and files, and (html_page_test.py) in a browser.

What a terminal shows is checked with a small terminal of its own below: it
knows only the escape texts the program itself writes (its colours, the
reset and the clear), and fails on any other, so a sequence from a display
file that slipped through is caught. What the file should show comes from
the same terminal fed with the file, read as a caller's terminal reads it:
code page 437, CR LF, the colour codes, the board's display codes obeyed.

Usage: python3 display_test.py --moltar PATH [unittest arguments]
"""

import os
import re
import subprocess
import unittest

import moltar_e2e as e2e

PROMPT = b"Press a key..."

# Code page 437's pictures for its control bytes; the rest is Python's codec.
LOW_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a" \
             "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192" \
             "\u2190\u221f\u2194\u25b2\u25bc"


def cp437(byte):
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "\u2302"
    return bytes([byte]).decode("cp437")


class Terminal:
    """Cells of (character, foreground 0-15, background 0-7, blink) as a
    terminal lays them out; the attribute numbering is the PC's."""

    DEFAULT = (7, 0, False, False)  # grey, black, not bright, not blinking

    def __init__(self):
        self.clear()
        self.attribute = self.DEFAULT

    def clear(self):
        self.rows = [[]]
        self.column = 0

    def put(self, character):
        row = self.rows[-1]
        while len(row) < self.column:
            row.append((" ",) + self.cell_attribute(self.DEFAULT))
        cell = (character,) + self.cell_attribute(self.attribute)
        if self.column < len(row):
            row[self.column] = cell
        else:
            row.append(cell)
        self.column += 1

    @staticmethod
    def cell_attribute(attribute):
        foreground, background, bright, blink = attribute
        return (foreground | (8 if bright else 0), background, blink)

    def line_feed(self):
        self.rows.append([])
        self.column = 0

    def sgr(self, numbers):
        foreground, background, bright, blink = self.attribute
        for n in numbers:
            if n == 0:
                foreground, background, bright, blink = self.DEFAULT
            elif n == 1:
                bright = True
            elif n == 5:
                blink = True
            elif 30 <= n <= 37:
                foreground = e2e.ANSI_TO_PC[n - 30]
            elif 40 <= n <= 47:
                background = e2e.ANSI_TO_PC[n - 40]
            else:
                raise AssertionError(f"colour code {n} not expected")
        self.attribute = (foreground, background, bright, blink)

    def grid(self):
        """The rows, blank cells in the default colours taken off their ends,
        empty rows at the end left out."""
        plain = (" ",) + self.cell_attribute(self.DEFAULT)
        rows = []
        for row in self.rows:
            row = list(row)
            while row and row[-1] == plain:
                row.pop()
            rows.append(row)
        while rows and not rows[-1]:
            rows.pop()
        return rows


def shown_by_program(output):
    """The terminal after the program's output (UTF-8, the pty's CR LF),
    and how many prompts it showed. Only the program's own escape texts are
    understood; any other fails."""
    terminal = Terminal()
    text = output.decode("utf-8")  # fails on bytes that are no UTF-8
    own = re.compile(r"\x1b\[(?:([0-9;]*)m|2J|H)")
    at = 0
    while at < len(text):
        c = text[at]
        if c == "\x1b":
            match = own.match(text, at)
            if match is None:
                raise AssertionError(f"a foreign escape sequence reached the terminal: "
                                     f"{text[at:at + 20]!r}")
            if match.group(0) == "\x1b[2J":
                terminal.clear()
            elif match.group(1) is not None:
                terminal.sgr([int(n) for n in match.group(1).split(";") if n] or [0])
            at = match.end()
            continue
        if c == "\r":
            terminal.column = 0
        elif c == "\n":
            terminal.line_feed()
        elif c == "\b":
            terminal.column = max(0, terminal.column - 1)
        elif ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
            raise AssertionError(f"control character {c!r} reached the terminal")
        else:
            terminal.put(c)
        at += 1
    return terminal


def shown_to_caller(data):
    """The terminal after a display file, read as a caller's terminal does."""
    terminal = Terminal()
    at = 0
    while at < len(data):
        if data[at:at + 3] in (b"%CL", b"%AO", b"%PA"):
            if data[at:at + 3] == b"%CL":
                terminal.clear()
            at += 3
            continue
        match = re.compile(rb"\x1b\[([0-9;]*)m").match(data, at)
        if match:
            terminal.sgr([int(n) for n in match.group(1).split(b";") if n] or [0])
            at = match.end()
            continue
        byte = data[at]
        if data[at:at + 2] == b"\r\n":
            terminal.line_feed()
            at += 1
        else:
            terminal.put(cp437(byte))
        at += 1
    return terminal


def make_reports(test, pause):
    """A run on the sample board: the tree, with out/stats.ans and .asc."""
    tree = e2e.Tree(test, old_reports=False)
    run = e2e.run_moltar(tree.root, e2e.parameters(pause=pause), stdin="pipe", stdout="pipe",
                         input_bytes=b"\x1b")
    test.assertEqual(0, run.returncode, run.describe())
    return tree


def every_colour_screen():
    """Each foreground, normal and bright, on each background; one blinking."""
    rows = []
    for background in range(40, 48):
        cells = "".join(f"\x1b[{bright};{foreground};{background}m{foreground % 10}"
                        for bright in (0, 1) for foreground in range(30, 38))
        rows.append("\x1b[0m".encode() + cells.encode() + b"\x1b[0m \xdb\xb1\r\n")
    return b"".join(rows) + b"\x1b[5;31mblink\x1b[0m\r\n"


def glyph_screen():
    """Every byte that shows as a character, the control bytes' pictures
    among them: 0x01-0x1F (but tab, line feed, carriage return and Esc,
    which act) and 0x7F-0xFF, in rows of 32."""
    shown = [b for b in range(1, 0x20) if b not in (0x09, 0x0A, 0x0D, 0x1B)]
    shown += list(range(0x7F, 0x100))
    rows = [bytes(shown[i:i + 32]) for i in range(0, len(shown), 32)]
    return b"\r\n".join(rows) + b"\r\n"


CODES_SCREEN = (b"old text%CL%AO\x1b[1;33;44mfirst\x1b[0m row\r\n"
                b"second row, then a pause%PA\r\n"
                b"%PAthird row after a pause at its start\r\n%CLafter the clear\r\n%PA")

HOSTILE_SCREEN = (b"%CLvisible"
                  b"\x1b]0;title owned\x07\x1b]2;title owned\x1b\\"  # window titles
                  b"\x1bP1$qm\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\"      # DCS, APC, PM
                  b"\x1b[6n\x1b[c\x1b[>c"                            # reports asked for
                  b"\x1b[99999;99999H\x1b[999999999A\x1b[1;1H"       # cursor far off
                  b"\x1b[?1049h\x1b[?25l\x1b[2;3r\x1b[4h\x1bc\x1b(0\x1b#8"
                  b"\x9b31m\x9d0;x\x07\x90q\x9c\x84\x8d"              # C1 bytes
                  b"\xc3\x28\xff\xfe\xe2\x82"                        # no UTF-8
                  b"\x1b[38;5;196;48;2;1;2;3m\x1b[1;31;7m\x1b[31:2:3m"
                  b"\x1b]8;;http://example.invalid/\x1b\\link\x1b]8;;\x1b\\"
                  b" end\x1b[\r\n\x1b")


def answer_pauses(count):
    """Steers a run that pauses `count` times: a key at each prompt."""
    def drive(session):
        for seen in range(1, count + 1):
            session.wait_until(lambda: bytes(session.output).count(PROMPT) >= seen,
                               f"prompt {seen}")
            session.wait_for_key_wait()
            session.send(b" ")
    return drive


class ShowOnTerminal(unittest.TestCase):
    """moltar --show on a terminal: what the caller sees, in colour."""

    def check_shown(self, name, data, colours=True):
        tree = e2e.Tree(self, old_reports=False)
        tree.write("screen", data)
        pauses = data.count(b"%PA")
        words = ["--show", "screen"] + ([] if colours else ["--color=never"])
        run = e2e.run_moltar(tree.root, words, drive=answer_pauses(pauses))
        self.assertEqual(0, run.returncode, f"{name}: {run.describe()}")
        shown = shown_by_program(run.output.replace(b"\r\n", b"\n"))
        expected = shown_to_caller(data)
        if not colours:
            self.assertNotIn(b"\x1b[0;", run.output, name)
            expected = Terminal()
            expected.rows = [[(c[0],) + Terminal.cell_attribute(Terminal.DEFAULT) for c in row]
                             for row in shown_to_caller(data).rows]
        self.assertEqual(expected.grid(), shown.grid(), name)
        self.assertEqual(Terminal.DEFAULT, shown.attribute, f"{name}: colours not reset")
        self.assertEqual(pauses, run.output.count(PROMPT), name)
        self.assertEqual(run.modes_before, run.modes_after, name)

    def test_files_show_as_a_callers_terminal_shows_them(self):
        cases = []
        for pause in ("/no", "/yes"):
            tree = make_reports(self, pause)
            cases += [(f"{ending} {pause}", tree.read(f"out/stats.{ending}"))
                      for ending in ("ans", "asc")]
        cases += [("every colour", every_colour_screen()), ("every glyph", glyph_screen()),
                  ("display codes", CODES_SCREEN)]
        for name, data in cases:
            with self.subTest(name):
                self.check_shown(name, data)
        with self.subTest("report without colours"):
            self.check_shown("never", cases[1][1], colours=False)

    def test_the_report_keeps_its_colours(self):
        # The shared terminal could agree with a wrong reading of both sides:
        # the frame's corner and the title in the colours chosen for them.
        tree = make_reports(self, "/no")
        run = e2e.run_moltar(tree.root, ["--show", "out/stats.ans"], drive=e2e.do_nothing)
        rows = shown_by_program(run.output.replace(b"\r\n", b"\n")).grid()
        corner = rows[1][3]
        self.assertEqual(("\u2554", int(e2e.COLOURS[0]), 0, False), corner)
        title = next(cell for cell in rows[2][5:] if cell[0] != " ")
        self.assertEqual(("S", int(e2e.COLOURS[1]), 0, False), title)

    def test_a_hostile_screen_passes_nothing_raw(self):
        tree = e2e.Tree(self, old_reports=False)
        tree.write("hostile", HOSTILE_SCREEN)
        run = e2e.run_moltar(tree.root, ["--show", "hostile"], drive=e2e.do_nothing)
        self.assertEqual(0, run.returncode, run.describe())
        shown = shown_by_program(run.output.replace(b"\r\n", b"\n"))  # fails on anything foreign
        text = "".join(cell[0] for row in shown.grid() for cell in row)
        self.assertTrue(text.startswith("visible"), text)
        self.assertTrue(text.endswith(" end"), text)
        for hidden in ("owned", "apc", "example.invalid"):
            self.assertNotIn(hidden, text)
        self.assertIn("\u00a231m", text)  # 0x9B is a cent sign, not a control sequence
        self.assertEqual(Terminal.DEFAULT, shown.attribute)


class ShowIntoPipes(unittest.TestCase):
    """moltar --show into a pipe or file: UTF-8 text, colours as asked."""

    def show(self, words, data):
        tree = e2e.Tree(self, old_reports=False)
        tree.write("screen", data)
        return subprocess.run([e2e.OPTIONS.moltar, "--show", "screen"] + words, cwd=tree.root,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=30)

    def test_text_is_the_rows_and_colours_follow_the_choice(self):
        tree = make_reports(self, "/yes")
        asc = tree.read("out/stats.asc")
        # The caller's rows: the .asc file without the display codes, as Unicode.
        for code in (b"%CL", b"%AO", b"%PA"):
            asc = asc.replace(code, b"")
        expected = asc.decode("cp437").replace("\r\n", "\n").encode()
        for words, coloured in (([], False), (["--color=auto"], False),
                                (["--color=never"], False), (["--color=always"], True)):
            for ending in ("ans", "asc"):
                with self.subTest(words=words, ending=ending):
                    result = self.show(words, tree.read(f"out/stats.{ending}"))
                    self.assertEqual(0, result.returncode, result.stderr)
                    self.assertEqual(b"", result.stderr)
                    plain = re.sub(rb"\x1b\[[0-9;]*m", b"", result.stdout)
                    self.assertEqual(expected, plain)
                    has_colour = b"\x1b[" in result.stdout
                    self.assertEqual(coloured and ending == "ans", has_colour)
                    if has_colour:  # the colours reset at the end
                        self.assertEqual(b"\x1b[0m",
                                         re.findall(rb"\x1b\[[0-9;]*m", result.stdout)[-1])

    def test_a_hostile_screen_passes_nothing_raw(self):
        for words in ([], ["--color=always"]):
            with self.subTest(words=words):
                result = self.show(words, HOSTILE_SCREEN)
                self.assertEqual(0, result.returncode, result.stderr)
                shown_by_program(result.stdout)  # fails on anything foreign
                self.assertNotIn(b"owned", result.stdout)

    def test_a_full_standard_output_is_a_failure(self):
        tree = make_reports(self, "/no")
        for request in (["--show", "out/stats.ans"], ["--html", "out/stats.ans"]):
            with self.subTest(request[0]), open("/dev/full", "wb") as full:
                result = subprocess.run([e2e.OPTIONS.moltar] + request, cwd=tree.root,
                                        stdout=full, stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(1, result.returncode)
                self.assertEqual(b"moltar: write error: No space left on device\n",
                                 result.stderr)

    def test_failures_name_the_file_and_the_reason(self):
        tree = e2e.Tree(self, old_reports=False)
        cases = [
            (["--show", "missing.ans"], 2,
             "moltar: cannot read the display file missing.ans: No such file or directory"),
            (["--show", "nodir/x.ans"], 3,
             "moltar: cannot read the display file nodir/x.ans: No such file or directory"),
            (["--show", "out"], 5, "moltar: cannot read the display file out: "),
            (["--show"], 1, "moltar: --show needs its FILE"),
            (["--html", "board/renegade.dat", "-o", "nodir/page.html"], 3,
             "moltar: cannot write the page nodir/page.html: "),
        ]
        for words, code, line in cases:
            with self.subTest(words=words):
                result = subprocess.run([e2e.OPTIONS.moltar] + words, cwd=tree.root,
                                        capture_output=True, stdin=subprocess.DEVNULL,
                                        timeout=30)
                self.assertEqual(code, result.returncode, result.stderr)
                self.assertEqual(b"", result.stdout)
                error = result.stderr.decode()
                self.assertEqual(1, error.count("\n"), error)
                self.assertTrue(error.startswith(line), error)


class PageFile(unittest.TestCase):
    """moltar --html -o: the page replaced whole, or left as it was."""

    def test_a_failed_write_keeps_the_old_page_whole(self):
        tree = make_reports(self, "/no")
        www = tree.path("www")
        os.makedirs(www)
        e2e.mount_tmpfs(self, www, size="16k")
        old_page = b"<p>the old page</p>\n" * 100
        tree.write("www/stats.html", old_page)
        with open(tree.path("www/filler"), "wb") as filler:
            try:
                filler.write(b"\0" * (1 << 20))
            except OSError:
                pass  # the disk is full now
        before = sorted(os.listdir(www))
        result = subprocess.run([e2e.OPTIONS.moltar, "--html", "out/stats.ans", "-o",
                                 "www/stats.html"], cwd=tree.root, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=30)
        self.assertEqual(101, result.returncode, result.stderr)
        self.assertRegex(result.stderr.decode(),
                         r"^moltar: cannot write the page www/stats\.html: .+\n$")
        self.assertEqual(old_page, tree.read("www/stats.html"))
        self.assertEqual(before, sorted(os.listdir(www)))

    def test_the_page_is_replaced_and_keeps_its_mode(self):
        tree = make_reports(self, "/no")
        tree.write("stats.html", b"old", mode=0o644)
        result = subprocess.run([e2e.OPTIONS.moltar, "--html", "out/stats.ans", "-o",
                                 "stats.html"], cwd=tree.root, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=30)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(b"", result.stdout + result.stderr)
        page = tree.read("stats.html")
        self.assertTrue(page.startswith(b"<!DOCTYPE html>"))
        self.assertTrue(page.endswith(b"</html>\n"))
        self.assertEqual(0o644, os.stat(tree.path("stats.html")).st_mode & 0o777)

    def test_the_page_on_standard_output_is_the_page_alone(self):
        # Into a pipe no transcript heading or date comes before it; on a
        # terminal nothing is drawn around it and the modes are as they were.
        tree = make_reports(self, "/no")
        subprocess.run([e2e.OPTIONS.moltar, "--html", "out/stats.ans", "-o", "stats.html"],
                       cwd=tree.root, check=True, stdin=subprocess.DEVNULL, timeout=30)
        page = tree.read("stats.html")
        piped = subprocess.run([e2e.OPTIONS.moltar, "--html", "out/stats.ans"], cwd=tree.root,
                               capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
        self.assertEqual(0, piped.returncode, piped.stderr)
        self.assertEqual(page, piped.stdout)
        self.assertEqual(b"", piped.stderr)
        run = e2e.run_moltar(tree.root, ["--html", "out/stats.ans"], drive=e2e.do_nothing)
        self.assertEqual(0, run.returncode, run.describe())
        self.assertEqual(page, run.output.replace(b"\r\n", b"\n"))
        self.assertEqual(run.modes_before, run.modes_after)


if __name__ == "__main__":
    e2e.main()
