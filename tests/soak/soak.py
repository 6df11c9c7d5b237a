#!/usr/bin/env python3
"""Soak: the real moltar binary, run many times over random logs and
parameters, against moltar_reference, the program built from the reference
of the rules in testing/reference.

Each run asks moltar_reference which files its random parameters name,
makes two directories holding the same random board file and transfer log
at those names, runs

    moltar BOARDDIR LOG BASE C1..C17 BACKGROUND PAUSE [more words]

in one with "\\x1b" (Esc) on standard input and moltar_reference with the
same arguments in the other, and checks that both end with the same exit
code and leave the same files, byte for byte. Logs mix every line shape the
reader knows (the six codes and others, blanks, tabs, CR / LF / CR LF /
CR LF LF ends, Ctrl-Z, lines past 80 characters, decimal, signed and
hexadecimal rates, reals with fractions and exponents, negative and huge
byte counts, byte sums that overflow); parameters mix valid and invalid
colour texts, backgrounds such as 07, 40000 and $A, pause switch variants,
words cut at their capacities and extra words; board titles hold 0 to 60
bytes of any value.

Run i of seed S is generated from S and i alone, so a failure is repeated by
--seed S --first i --runs 1. A failing run's directories (actual/ and
expected/, with a command line for each) are kept and their path printed
with the first differing byte.

    tests/soak/soak.py --moltar build/moltar [--reference build/moltar_reference]
                       [--runs 3000] [--seed 1] [--jobs 4] [--emulator 'qemu-arm -L DIR']

A cross build's two programs run under --emulator, the command line that
runs a program of the target on this machine (CMake's
CMAKE_CROSSCOMPILING_EMULATOR).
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

RECORD_SIZE = 9471  # one board record
TITLE_OFFSET = 369  # the title's length byte in it
EXIT_OVERFLOW = 205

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
    if kind == 13:  # digits past the largest real, brought back by the exponent
        return digits(rng, 36, 62) + "E-" + str(rng.randint(1, 63))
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
    record = bytearray(rng.randrange(256) for _ in range(RECORD_SIZE + rng.randint(0, 40)))
    title = random_title(rng)
    length = len(title) if rng.random() < 0.8 else rng.randrange(256)
    record[TITLE_OFFSET] = length
    record[TITLE_OFFSET + 1:TITLE_OFFSET + 1 + len(title)] = title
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


def files_under(directory):
    """Every file below the directory: its relative path and its bytes."""
    files = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files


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


def command_line(side, program, arguments, stdin_esc):
    """A shell line that repeats one side's run in its kept directory."""
    feed = "printf '\\033' | " if stdin_esc else ""
    return (f"cd \"$(dirname \"$0\")/{side}\" && " + feed
            + shlex.join(program + [os.fsdecode(a) for a in arguments]) + "\n")


def run_once(moltar, reference, seed, index, keep_root):
    """(the kind of run, None when both programs agreed or else a report of
    what did not)."""
    rng = random.Random(f"{seed}-{index}")
    arguments = random_arguments(rng)
    board = random_board(rng)
    log = random_log(rng)
    # The board file, the log, the .ans and the .asc file; none for the usage.
    names = subprocess.run(reference + ["--files"] + arguments, stdout=subprocess.PIPE,
                           check=True).stdout.split(b"\n")[:-1]

    root = tempfile.mkdtemp(prefix="moltar-soak-run-")
    try:
        runs = {}
        for side, program in (("actual", moltar), ("expected", reference)):
            directory = os.path.join(root, side)
            os.makedirs(directory)
            if names:
                write_file(directory, names[1], log)
                write_file(directory, names[0], board)  # a log of that name is this file
                for report in names[2:]:
                    os.makedirs(os.path.join(directory, os.path.dirname(os.fsdecode(report))),
                                exist_ok=True)
            runs[side] = subprocess.run(program + arguments, cwd=directory, input=b"\x1b",
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=60)
        actual, expected = runs["actual"], runs["expected"]
        kind = ("usage" if not names else
                "overflow stop" if expected.returncode == EXIT_OVERFLOW else
                "complete" if expected.returncode == 0 else f"exit {expected.returncode}")

        problems = []
        if actual.returncode != expected.returncode:
            problems.append(f"exit code {actual.returncode}, expected {expected.returncode}; "
                            f"output tail {actual.stdout[-120:]!r} {actual.stderr[-200:]!r}")
        if expected.returncode == EXIT_OVERFLOW and b"Runtime error 205 at " not in actual.stdout:
            problems.append("no 'Runtime error 205 at' message on standard output")
        want = files_under(os.path.join(root, "expected"))
        got = files_under(os.path.join(root, "actual"))
        for name in sorted(set(want) | set(got)):
            if name not in got:
                problems.append(f"{name} missing")
            elif name not in want:
                problems.append(f"{name} written, though the reference writes no such file")
            elif got[name] != want[name]:
                problems.append(f"{name} differs: " + first_difference(want[name], got[name]))
        if not problems:
            return kind, None
        kept = os.path.join(keep_root, f"seed{seed}-run{index}")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.move(root, kept)
        for side, program, stdin_esc in (("actual", moltar, True), ("expected", reference, False)):
            with open(os.path.join(kept, side + ".sh"), "w") as f:
                f.write(command_line(side, program, arguments, stdin_esc))
        return kind, (f"run {index} (--seed {seed} --first {index} --runs 1), kept in {kept}:\n    "
                      + "\n    ".join(problems))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--moltar", required=True, help="the moltar binary to run")
    parser.add_argument("--reference", default=None,
                        help="the moltar_reference binary (default: beside the moltar binary)")
    parser.add_argument("--emulator", default="",
                        help="the command line that runs the target's programs (a cross build)")
    parser.add_argument("--runs", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0, help="index of the first run")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--keep", default=None,
                        help="where failing runs are kept (default: a new temporary directory)")
    options = parser.parse_args()
    moltar = os.path.abspath(options.moltar)
    reference = os.path.abspath(options.reference or
                                os.path.join(os.path.dirname(moltar), "moltar_reference"))
    # Each program as the command that runs it.
    emulator = shlex.split(options.emulator)
    moltar_command = emulator + [moltar]
    reference_command = emulator + [reference]
    keep_root = options.keep or tempfile.mkdtemp(prefix="moltar-soak-failures-")
    print(f"soak: {options.runs} runs of {moltar} against {reference}, seed {options.seed}, "
          f"first run {options.first}, {options.jobs} jobs", flush=True)

    failures = []
    kinds = {}
    indices = range(options.first, options.first + options.runs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for kind, report in pool.map(
                lambda i: run_once(moltar_command, reference_command, options.seed, i, keep_root), indices):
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
