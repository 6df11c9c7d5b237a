"""moltar --html in a real browser: headless Chromium shows the page's rows
as the caller's rows and the chosen colours in the PC's text-mode palette.

Skips when Chromium or its driver is missing (CI installs both: Debian's
chromium and chromium-driver).

Usage: python3 html_page_test.py --moltar PATH [unittest arguments]
"""

import collections
import os
import subprocess
import unittest

import browser
import display_test
import moltar_e2e as e2e

PALETTE = ["000000", "0000AA", "00AA00", "00AAAA", "AA0000", "AA00AA", "AA5500", "AAAAAA",
           "555555", "5555FF", "55FF55", "55FFFF", "FF5555", "FF55FF", "FFFF55", "FFFFFF"]

# The frame light red, the title yellow, the column heads light cyan, the
# labels brown, the figures white, on magenta: no green and no blue.
CHOSEN = ["12", "14", "11", "11", "11"] + ["6", "15"] * 6
CHOSEN_BACKGROUND = "5"
NOT_CHOSEN = [2, 10, 1, 9]


def rgb(colour):
    return tuple(int(PALETTE[colour][i:i + 2], 16) for i in (0, 2, 4))


class HtmlInBrowser(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        found = browser.find_chromium()
        if found is None:
            raise unittest.SkipTest("chromium or chromedriver is not installed")
        cls.browser = browser.Browser(*found, width=800, height=480)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def page_of(self, tree, display_file):
        page = tree.path(os.path.basename(display_file) + ".html")
        result = subprocess.run([e2e.OPTIONS.moltar, "--html", display_file, "-o", page],
                                cwd=tree.root, capture_output=True, stdin=subprocess.DEVNULL,
                                timeout=30)
        self.assertEqual(0, result.returncode, result.stderr)
        self.browser.open(page)
        return page

    def report(self, pause, colours=e2e.COLOURS, background=e2e.BACKGROUND):
        tree = e2e.Tree(self, old_reports=False)
        words = e2e.parameters(pause=pause)[:3] + list(colours) + [background, pause]
        run = e2e.run_moltar(tree.root, words, stdin="pipe", stdout="pipe", input_bytes=b"\x1b")
        self.assertEqual(0, run.returncode, run.describe())
        return tree

    def shown_text(self):
        return self.browser.run("return document.querySelector('pre').innerText")

    def test_the_pages_rows_are_the_callers_rows(self):
        for pause in ("/no", "/yes"):
            tree = self.report(pause)
            asc = tree.read("out/stats.asc")
            for code in (b"%CL", b"%AO", b"%PA"):
                asc = asc.replace(code, b"")
            callers_rows = asc.decode("cp437").replace("\r\n", "\n")
            for ending in ("ans", "asc"):
                with self.subTest(pause=pause, ending=ending):
                    self.page_of(tree, f"out/stats.{ending}")
                    self.assertEqual(callers_rows, self.shown_text())
                    self.assertEqual("Sample Board Transfer Statistics",
                                     self.browser.run("return document.title"))
                    self.assertEqual([0, 0], self.browser.run(
                        "return [document.scripts.length,"
                        " performance.getEntriesByType('resource').length]"))

    def test_hand_made_screens_show_their_characters_escaped(self):
        cases = {
            "glyphs": display_test.glyph_screen(),
            "markup": b"<script>alert(1)</script> &amp; <b>bold</b>\r\n",
            "hostile": display_test.HOSTILE_SCREEN,
        }
        for name, data in cases.items():
            with self.subTest(name):
                tree = e2e.Tree(self, old_reports=False)
                tree.write(name, data)
                self.page_of(tree, name)
                # The terminal model's reading, as a caller would see it.
                rows = display_test.shown_by_program(subprocess.run(
                    [e2e.OPTIONS.moltar, "--show", name], cwd=tree.root, capture_output=True,
                    stdin=subprocess.DEVNULL, timeout=30).stdout).rows
                expected = "\n".join("".join(cell[0] for cell in row) for row in rows)
                self.assertEqual(expected, self.shown_text())
                self.assertEqual(0, self.browser.run("return document.scripts.length"))
                self.assertEqual(name, self.browser.run("return document.title"))

    def test_the_chosen_colours_appear_in_the_text_mode_palette(self):
        tree = self.report("/no", CHOSEN, CHOSEN_BACKGROUND)
        self.page_of(tree, "out/stats.ans")
        _, _, pixels = browser.decode_png(self.browser.screenshot())
        counts = collections.Counter(pixel for row in pixels for pixel in row)
        chosen = {int(c) for c in CHOSEN} | {int(CHOSEN_BACKGROUND)}
        for colour in sorted(chosen):
            with self.subTest(colour=PALETTE[colour]):
                self.assertGreater(counts[rgb(colour)], 20)
        for colour in NOT_CHOSEN:
            with self.subTest(absent=PALETTE[colour]):
                self.assertEqual(0, counts[rgb(colour)])
        # The table's background fills its cells: the largest part of the
        # screenshot after the page's black.
        (first, _), (second, _) = counts.most_common(2)
        self.assertEqual({rgb(0), rgb(int(CHOSEN_BACKGROUND))}, {first, second})


if __name__ == "__main__":
    e2e.main()
