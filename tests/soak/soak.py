#!/usr/bin/env python3
"""Soak: the real moltar binary, run many times over random logs and
parameters, against the independent reference in tests/reference.

Each run gets a fresh directory holding a random board file and a random
transfer log at the names its random parameters give, runs

    moltar BOARDDIR LOG BASE C1..C17 BACKGROUND PAUSE [more words]

there with "\\x1b" (Esc) on standard input, and checks the exit code and both
report files byte for byte against tests/reference/reference.py. Logs mix
every line shape the reader knows (the six codes and others, blanks, tabs,
CR / LF / CR LF / CR LF LF ends, Ctrl-Z, lines past 80 characters, decimal,
signed and hexadecimal rates, reals with fractions and exponents, negative
and huge byte counts, byte sums that overflow); parameters mix valid and
invalid colour texts, backgrounds such as 07, 40000 and $A, pause switch
variants, words cut at their capacities and extra words; board titles hold
0 to 60 bytes of any value.

Run i of seed S is generated from S and i alone, so a failure is repeated by
--seed S --first i --runs 1. A failing run's directory (inputs, expected and
actual files, a command line) is kept and its path printed with the first
differing byte.

    tests/soak/soak.py --moltar build/moltar [--runs 3000] [--seed 1] [--jobs 4]
"""

import argparse
import concurrent.futures
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
import reference  # noqa: E402

# ---------------------------------------------------------------- inputs


def digits(rng, low, high):
    return "".join(rng.choice("0123456789") for _ in range(rng.randint(low, high)))


def byte_field(rng):
    kind = rng.randrange(20)
    if kind < 6:
        return str(rng.randint(0, 10 ** rng.randint(1, 13)))
    if kind == 6:
        return str(rng.randint(0, 2 ** 40))
    if kind == 7:
        return digits(rng, 14, 45)
    if kind == 8:
        return "-" + str(rng.randint(0, 10 ** rng.randint(1, 9)))
    if kind == 9:
        return rng.choice(["", "+", "-"]) + digits(rng, 0, 8) + "." + digits(rng, 0, 12)
    if kind == 10:
        mantissa = rng.choice([digits(rng, 1, 6), digits(rng, 1, 4) + "." + digits(rng, 0, 4)])
        exponent = rng.choice([str(rng.randint(-70, 70)), "+0" + str(rng.randint(0, 9)),
                               "$" + format(rng.randint(0, 70), "X"), "", "+", "-"])
        return mantissa + rng.choice("Ee") + exponent
    if kind == 11:
        return rng.choice(["1.7E38", "1E38", "1.70141183E38", "3.4E38", "-1.7E38", "1E-38",
                           "1E-60", "1.5E-40", "1E39", "1E-64", "0.5E-74", "99999999999E28"])
    if kind == 12:
        return rng.choice(["abc", "12,5", "$FF", "-", ".", "1e", "2E+", "0x10", "1.5.5", "--1",
                           "+.5", "5.", ".", "1e3x", "1 2"])
    return str(rng.randint(0, 5 * 10 ** 6))


def rate_field(rng):
    kind = rng.randrange(20)
    rate = rng.choice([100, 101, 4000, 4001, 0, 1, 99, 4096]) if kind < 3 else rng.randint(50, 4100)
    if kind < 12:
        return str(rate)
    return rng.choice([
        "+" + str(rate), "0" + str(rate), "$" + format(rate, "X"), "$" + format(rate, "x"),
        "-" + str(rate), str(rate) + " ", str(rate) + " cps", "2147483648", "$FFFFFFFF",
        "$100000FA0", "", "  " + str(rate), "$", "1e3", str(rate) + "\t",
    ])


def code_field(rng):
    if rng.random() < 0.85:
        return rng.choice("ZRHzSh") + rng.choice(["", "", "", "modem", "12345", "-"])
    return rng.choice(["r", "s", "X", "1", " Z", "\tZ", "\x00", "\xff", "#", "zz", ""])


def separator(rng):
    return rng.choice([" ", " ", " ", "  ", "    ", "\t", " \t "])


def log_line(rng):
    kind = rng.randrange(30)
    if kind == 0:
        return ""
    if kind == 1:
        return " " * rng.randint(1, 5)
    if kind == 2:  # a line past 80 characters, the rate near or beyond the cut
        return code_field(rng) + " 1234" + " " * rng.randint(60, 80) + rate_field(rng)
    if kind == 3:  # two words: the second is the rate
        return code_field(rng) + separator(rng) + rate_field(rng)
    if kind == 4:  # bytes of any value
        return "".join(chr(rng.randrange(256)) for _ in range(rng.randint(1, 100)))
    line = code_field(rng) + separator(rng) + byte_field(rng) + separator(rng) + rate_field(rng)
    if kind == 5:
        line += rng.choice([" ", " extra", "\x00"])
    return line


def line_end(rng):
    return rng.choices(["\r\n", "\r", "\n", "\r\n\n", "\n\r", "\r\r\n"],
                       weights=[70, 14, 6, 4, 3, 3])[0]


def random_log(rng):
    size = rng.choices([rng.randint(0, 5), rng.randint(5, 60), rng.randint(60, 400),
                        rng.randint(2000, 12000)], weights=[20, 60, 17, 3])[0]
    lines = [log_line(rng) for _ in range(size)]
    if rng.random() < 0.03:  # two byte counts that overflow their bucket's sum
        for _ in range(2):
            lines.insert(rng.randint(0, len(lines)), rng.choice(["H", "h", "Z"]) + " 1.7E38 1000")
    text = "".join(line + line_end(rng) for line in lines)
    if lines and rng.random() < 0.15:
        text = text.rstrip("\r\n")  # a last line without a line end
    if rng.random() < 0.05:
        cut = rng.randint(0, len(text))
        text = text[:cut] + "\x1a" + text[cut:]
    return text.encode("latin-1")


def random_title(rng):
    size = rng.randint(0, 60)
    if rng.random() < 0.5:
        return bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh ._-'!") for _ in range(size))
    return bytes(rng.randrange(256) for _ in range(size))


def random_board(rng):
    record = bytearray(rng.randrange(256) for _ in range(reference.RECORD_SIZE + rng.randint(0, 40)))
    title = random_title(rng)
    length = len(title) if rng.random() < 0.8 else rng.randrange(256)
    record[reference.TITLE_OFFSET] = length
    record[reference.TITLE_OFFSET + 1:reference.TITLE_OFFSET + 1 + len(title)] = title
    return bytes(record)


LONG = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ"  # 46 characters, used whole


def colour_text(rng):
    if rng.random() < 0.75:
        return str(rng.randint(0, 15))
    return rng.choice(["07", "+7", "16", "red", "-1", "1;34m", "00", "$7", "015", "x" * 300, "8m"])


def background_text(rng):
    if rng.random() < 0.4:
        return str(rng.randint(0, 7))
    return rng.choice(["07", "00", "-1", "0007", "abc", "40000", "65544", "$A", "8", "15", "9999",
                       "$FFFF", "12345678901", "-32768", "32767", "1;44m", "+3", "$7", "-40000"])


def pause_text(rng):
    return rng.choice(["/yes", "/yes", "/yes", "/YES", "yes", "/yes!", "/no", "/yesyesyesyes",
                       "/Yes", "-yes", "/ye", "x"])


def random_arguments(rng):
    """The argument words (before any tabs or blanks join or split them) and
    the board file, log and report names relative to the run directory."""
    board_dir = rng.choice(["b/", "./", "board/dir/", LONG + "/", "B"])
    log_name = rng.choice(["t.log", "logs/transfer.log", LONG + ".log", "-"])
    base = rng.choice(["r", "out/stats", "name.txt", LONG + "x", "R"])
    words = [board_dir, log_name, base] + [colour_text(rng) for _ in range(17)]
    words += [background_text(rng), pause_text(rng)]
    if rng.random() < 0.1:
        words += ["extra"] * rng.randint(1, 3)
    if rng.random() < 0.01:
        words = words[:rng.randint(0, 21)]  # too few: the usage message
    # Hand them over as arguments, some joined by a tab or blanks.
    arguments = []
    for word in words:
        if arguments and rng.random() < 0.05:
            arguments[-1] += rng.choice(["\t", " ", "  "]) + word
        else:
            arguments.append(word)
    return [a.encode("latin-1") for a in arguments]


# ---------------------------------------------------------------- one run


def write_file(directory, name, content):
    path = os.path.join(directory, os.fsdecode(name))
    os.makedirs(os.path.dirname(path) or directory, exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def first_difference(expected, actual):
    at = 0
    while at < len(expected) and at < len(actual) and expected[at] == actual[at]:
        at += 1
    line = expected[:at].count(b"\r\n") + 1
    column = at - (expected.rfind(b"\r\n", 0, at) + 2) + 1 if b"\r\n" in expected[:at] else at + 1
    return (f"first difference at byte {at} (line {line}, column {column}) of "
            f"{len(expected)} expected / {len(actual)} actual bytes\n"
            f"      expected: {expected[max(0, at - 20):at + 40]!r}\n"
            f"      actual:   {actual[max(0, at - 20):at + 40]!r}")


def run_once(moltar, seed, index, keep_root):
    """(the kind of run, None when it matched the reference or else a report
    of what did not)."""
    rng = random.Random(f"{seed}-{index}")
    arguments = random_arguments(rng)
    board = random_board(rng)
    log = random_log(rng)
    words = reference.split_words(arguments)
    expected = reference.run(arguments, board, log)
    kind = ("usage" if len(words) < 22 else
            "overflow stop" if expected.exit_code == reference.EXIT_OVERFLOW else "complete")

    directory = tempfile.mkdtemp(prefix="moltar-soak-run-")
    try:
        if len(words) >= 22:
            params = reference.Parameters(words)
            write_file(directory, params.log_name, log)
            write_file(directory, params.board_directory + b"renegade.dat", board)
            base = os.path.join(directory, os.fsdecode(params.base_name))
            os.makedirs(os.path.dirname(base), exist_ok=True)
        before = set(os.listdir(directory))
        done = subprocess.run([moltar] + arguments, cwd=directory, input=b"\x1b",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        problems = []
        if done.returncode != expected.exit_code:
            problems.append(f"exit code {done.returncode}, expected {expected.exit_code}; "
                            f"output tail {done.stdout[-120:]!r} {done.stderr[-200:]!r}")
        if len(words) < 22:
            if set(os.listdir(directory)) != before:
                problems.append("files appeared after the usage message")
        elif expected.exit_code == reference.EXIT_OVERFLOW:
            if b"Runtime error 205 at " not in done.stdout:
                problems.append("no 'Runtime error 205 at' message on standard output")
            for ending in (".ans", ".asc"):
                if os.path.exists(base + ending):
                    problems.append(f"{ending} written after the overflow stop")
        else:
            for ending, want in ((".ans", expected.ans), (".asc", expected.asc)):
                try:
                    with open(base + ending, "rb") as f:
                        got = f.read()
                except OSError as error:
                    problems.append(f"{ending}: {error}")
                    continue
                if got != want:
                    problems.append(f"{ending} differs: " + first_difference(want, got))
                    write_file(directory, params.base_name + b".expected" + ending.encode(), want)
        if not problems:
            return kind, None
        kept = os.path.join(keep_root, f"seed{seed}-run{index}")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.move(directory, kept)
        with open(os.path.join(kept, "command.sh"), "w") as f:
            f.write("cd \"$(dirname \"$0\")\" && printf '\\033' | "
                    + shlex.join([os.path.abspath(moltar)] + [os.fsdecode(a) for a in arguments])
                    + "\n")
        return kind, (f"run {index} (--seed {seed} --first {index} --runs 1), kept in {kept}:\n    "
                + "\n    ".join(problems))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--moltar", required=True, help="the moltar binary to run")
    parser.add_argument("--runs", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0, help="index of the first run")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--keep", default=None,
                        help="where failing runs are kept (default: a new temporary directory)")
    options = parser.parse_args()
    moltar = os.path.abspath(options.moltar)
    keep_root = options.keep or tempfile.mkdtemp(prefix="moltar-soak-failures-")
    print(f"soak: {options.runs} runs of {moltar}, seed {options.seed}, first run "
          f"{options.first}, {options.jobs} jobs", flush=True)

    failures = []
    kinds = {}
    indices = range(options.first, options.first + options.runs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for kind, report in pool.map(lambda i: run_once(moltar, options.seed, i, keep_root),
                                     indices):
            kinds[kind] = kinds.get(kind, 0) + 1
            if report:
                failures.append(report)
                print("MISMATCH " + report, flush=True)
    print("soak: " + ", ".join(f"{count} {kind}" for kind, count in sorted(kinds.items())))
    if failures:
        print(f"soak: {len(failures)} of {options.runs} runs differ from the reference")
        return 1
    if not options.keep:
        shutil.rmtree(keep_root, ignore_errors=True)
    print(f"soak: all {options.runs} runs match the reference")
    return 0


if __name__ == "__main__":
    sys.exit(main())
