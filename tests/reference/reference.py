"""An independent reference of moltar's whole computation, in plain Python.

Given the command-line arguments, the bytes of the board file and the bytes
of the transfer log, `run` returns what a run must end with: the exit code
and the exact bytes of the .ans and .asc report files (or None for files a
stopped run does not write). It shares no code with the program and is kept
deliberately simple: whole byte strings, one rule after another, Python
integers for the counts and sums, Python floats (IEEE doubles) for the reals,
and decimal.Decimal for the exact digits of a double.

Used by tests/soak/soak.py, which compares the real binary against it.
"""

from decimal import Decimal

LARGEST_REAL = (1 - 2.0 ** -40) * 2.0 ** 127
SMALLEST_REAL = 2.0 ** -128
MEGABYTE_FACTOR = 576460752303 * 2.0 ** -59
RECORD_SIZE = 9471
TITLE_OFFSET = 369
EXIT_OVERFLOW = 205

ESC = b"\x1b"
EOL = b"\r\n"

# ---------------------------------------------------------------- numbers


def _read_signed(text, at):
    """An optional sign, then decimal digits or "$" and hex digits, from
    text[at] to the end of the text. Returns (value, error_position)."""
    n = len(text)
    negative = False
    if at < n and text[at] in b"+-":
        negative = text[at] == ord("-")
        at += 1
    if at == n:
        return 0, n + 1
    if text[at] == ord("$"):
        at += 1
        if at == n:
            return 0, n + 1
        hexdigits = b"0123456789ABCDEFabcdef"
        if text[at] not in hexdigits:
            return 0, at + 1
        value = 0
        while at < n and text[at] in hexdigits:
            if value >> 28:
                return 0, at + 1
            value = (value << 4) | int(chr(text[at]), 16)
            at += 1
    else:
        if not 48 <= text[at] <= 57:
            return 0, at + 1
        value = 0
        while at < n and 48 <= text[at] <= 57:
            value = value * 10 + (text[at] - 48)
            if value > 2147483647:
                return 0, at + 1
            at += 1
    if at < n:
        return 0, at + 1
    if negative:
        value = (-value) % 2 ** 32
    if value >= 2 ** 31:
        value -= 2 ** 32
    return value, 0


def _skip_blanks(text):
    at = 0
    while at < len(text) and text[at] == 32:
        at += 1
    return at


def parse_integer(text):
    """(value, error_position) of a 32-bit integer text; 0 and a position
    when the text is not one as a whole."""
    return _read_signed(text, _skip_blanks(text))


def parse_real(text):
    """(value, ok) of a real text: all digits as one integer built as
    value * 10 + digit in doubles, then one multiplication by 10^scale or one
    division by 10^-scale."""
    n = len(text)
    at = _skip_blanks(text)
    negative = False
    if at < n and text[at] in b"+-":
        negative = text[at] == ord("-")
        at += 1
    value = 0.0
    too_large = False  # the digits passed the largest real while built
    whole = 0
    fraction = 0
    while at < n and 48 <= text[at] <= 57:
        value = value * 10 + (text[at] - 48)
        too_large = too_large or value > LARGEST_REAL
        whole += 1
        at += 1
    point = False
    if at < n and text[at] == ord("."):
        point = True
        at += 1
        while at < n and 48 <= text[at] <= 57:
            value = value * 10 + (text[at] - 48)
            too_large = too_large or value > LARGEST_REAL
            fraction += 1
            at += 1
    if whole == 0 and not point:
        return 0.0, False
    exponent = 0
    if at < n and text[at] in b"Ee":
        exponent, error = _read_signed(text, at + 1)
        if error or not -63 <= exponent <= 63:
            return 0.0, False
        at = n
    if at < n:
        return 0.0, False
    scale = exponent - fraction
    if too_large or scale > 38 or scale < -74:
        return 0.0, False
    result = value * float(10 ** scale) if scale >= 0 else value / float(10 ** -scale)
    if result > LARGEST_REAL:
        return 0.0, False
    if result < SMALLEST_REAL:
        result = 0.0
    return (-result if negative else result), True


def format_integer(value):
    return str(value).encode()


def format_fixed(value, decimals):
    """The one-rule fixed-point text: the first 12 significant digits cut,
    at most 11 kept, rounded half away from zero on those digits."""
    d = min(max(decimals, 0), 11)
    if value == 0:
        digits, power = "0" * 12, 0
    else:
        sign, digit_tuple, exponent = Decimal(abs(value)).as_tuple()
        exact = "".join(map(str, digit_tuple)).lstrip("0")
        power = len(exact) - 1 + exponent
        digits = (exact + "0" * 12)[:12]
    keep = min(d + power + 1, 11)
    kept = ""
    if keep >= 0:
        kept = digits[:keep]
        if digits[keep] >= "5":
            if kept == "9" * len(kept):  # all nines, or no digit kept at all
                kept = "1"
                power += 1
            else:
                kept = str(int(kept) + 1).rjust(len(kept), "0")

    def digit(place):
        index = power - place
        return kept[index] if 0 <= index < len(kept) else "0"

    text = "-" if value < 0 else ""
    text += "0" if power < 0 else "".join(digit(p) for p in range(power, -1, -1))
    if d > 0:
        text += "." + "".join(digit(p) for p in range(-1, -d - 1, -1))
    return text.encode()


# ---------------------------------------------------------------- the log

CODES = {ord("Z"): (0, 0), ord("R"): (1, 0), ord("H"): (2, 0),
         ord("z"): (0, 1), ord("S"): (1, 1), ord("h"): (2, 1)}


def read_lines(log):
    """The lines the reader takes: up to the first Ctrl-Z, a line ends at a
    CR (an LF right after it belongs to it), each cut at 80 characters; at
    least one line, and none more once nothing is left."""
    text = log.split(b"\x1a", 1)[0]
    lines = []
    at = 0
    while True:
        end = text.find(b"\r", at)
        if end < 0:
            end = len(text)
        lines.append(text[at:end][:80])
        at = end
        if at < len(text):
            at += 1
            if at < len(text) and text[at] == 10:
                at += 1
        if at >= len(text):
            return lines


def drop_word(text):
    p = text.find(b" ") + 1
    if p >= 2:
        text = text[p - 1:]
    return text.lstrip(b" ")


def examine(line):
    """None, or ((family, direction), bytes, rate) for an admitted line."""
    rate, _ = parse_integer(drop_word(drop_word(line)))
    if not 101 <= rate <= 4000:
        return None
    if not line or line[0] not in CODES:
        return None
    rest = drop_word(line)
    blank = rest.find(b" ")
    byte_text = rest[:blank] if blank >= 0 else b""
    return CODES[line[0]], parse_real(byte_text)[0], rate


class Bucket:
    def __init__(self):
        self.transfers = 0
        self.megs = 0.0   # the byte sum until finished
        self.top = 0
        self.low = 0
        self.avg = 0      # the rate sum until finished


def tally(log):
    """(buckets by (family, direction), lines read, overflowed)."""
    buckets = {(f, d): Bucket() for f in range(3) for d in range(2)}
    count = 0
    for line in read_lines(log):
        count += 1
        entry = examine(line)
        if entry is None:
            continue
        key, size, rate = entry
        b = buckets[key]
        b.transfers += 1
        b.megs += size
        if rate > b.top:
            b.top = rate
        if b.transfers == 1:
            b.low = rate
        if rate < b.low:
            b.low = rate
        b.avg += rate
        if abs(b.megs) > LARGEST_REAL:
            return buckets, count, True
    for b in buckets.values():
        if b.transfers > 0:
            b.avg = (2 * b.avg + b.transfers) // (2 * b.transfers)
        if b.megs > 0:
            b.megs = b.megs * MEGABYTE_FACTOR
    return buckets, count, False


# ---------------------------------------------------------------- parameters


def split_words(arguments):
    """The words of the command line: runs of bytes above 32."""
    joined = b" ".join(arguments)
    words, word = [], bytearray()
    for byte in joined:
        if byte > 32:
            word.append(byte)
        elif word:
            words.append(bytes(word))
            word = bytearray()
    if word:
        words.append(bytes(word))
    return words


class Parameters:
    def __init__(self, words):
        self.board_directory = words[0][:40]
        self.log_name = words[1][:40]
        self.base_name = words[2][:40]
        self.colours = [w[:255] for w in words[3:20]]
        self.background = words[20][:10]
        self.pause = words[21][:10]


FOREGROUND = [b"0;30m", b"0;34m", b"0;32m", b"0;36m", b"0;31m", b"0;35m", b"0;31;33m",
              b"0;37m", b"1;30m", b"1;34m", b"1;32m", b"1;36m", b"1;31m", b"1;35m",
              b"1;33m", b"1;37m"]
BACKGROUND = [b"40m", b"44m", b"42m", b"46m", b"41m", b"45m", b"43m", b"47m"]


def colour_entry(text):
    for number, sgr in enumerate(FOREGROUND):
        if text == str(number).encode():
            return sgr
    return b""


def background_body(text):
    number = parse_integer(text)[0] & 0xFFFF
    if number >= 0x8000:
        number -= 0x10000
    if number > 7:
        text = b"0"
    for number, sgr in enumerate(BACKGROUND):
        if text == str(number).encode():
            return sgr
    return text


# ---------------------------------------------------------------- the report

H, V = b"\xcd", b"\xba"
HEADS = [b"     Z-modem Stats     ", b"  X,Y-modem(G) Stats   ", b"     HS Link Stats     "]
LABELS = [[b" Uploads    -", b" Megs UL    -", b" Top CPS UL -", b" Low CPS UL -", b" Avg CPS UL -"],
          [b" Downloads  -", b" Megs DL    -", b" Top CPS DL -", b" Low CPS DL -", b" Avg CPS DL -"]]
LABEL_ROLES = [[6, 8, 10], [12, 14, 16]]
FIGURE_ROLES = [[7, 9, 11], [13, 15, 17]]


def centre_title(board_title):
    title = board_title + b" Transfer Statistics"
    while True:
        title = b" " + title
        if len(title) > 70:
            return title
        title = title + b" "
        if len(title) > 70:
            return title


def cell(figure):
    return (figure.rjust(9) if len(figure) <= 8 else figure) + b" "


def figure(bucket, row):
    if row == 0:
        return format_integer(bucket.transfers)
    if row == 1:
        return format_fixed(bucket.megs, 1)
    return format_integer([bucket.top, bucket.low, bucket.avg][row - 2])


def render(report_pass, board_title, buckets, params):
    """The whole content of the .ans (pass 1) or .asc (pass 2) file."""
    ansi = report_pass == 1
    bg = ESC + b"[" + background_body(params.background) if ansi else b""
    rbg = ESC + b"[40m" if ansi else b""
    entries = [colour_entry(c) for c in params.colours]

    def c(role):
        return ESC + b"[" + entries[role - 1] + bg if ansi else b""

    def rule(left, joint, right):
        return (b"   " + c(1) + bg + left + H * 23 + joint + H * 23 + joint + H * 23 + right
                + rbg + EOL)

    out = b"%CL%AO" + EOL
    out += b"   " + c(1) + bg + b"\xc9" + H * 71 + b"\xbb" + rbg + EOL
    out += b"   " + c(1) + bg + V + c(2) + centre_title(board_title) + c(1) + bg + V + rbg + EOL
    out += rule(b"\xcc", b"\xcb", b"\xb9")
    out += b"   " + c(1) + bg + V
    for column in range(3):
        out += c(3 + column) + HEADS[column] + c(1) + V
    out += rbg + EOL
    out += rule(b"\xcc", b"\xce", b"\xb9")
    for direction in range(2):
        if direction == 1:
            out += b"   " + bg + V + (b" " * 23 + V) * 3 + rbg + EOL
        for row in range(5):
            first_download = direction == 1 and row == 0
            out += b"   " + c(1) + (b"" if first_download else bg) + V
            for column in range(3):
                out += (c(LABEL_ROLES[direction][column]) + LABELS[direction][row]
                        + c(FIGURE_ROLES[direction][column])
                        + cell(figure(buckets[(column, direction)], row)) + c(1) + V)
            out += rbg + EOL
    out += rule(b"\xc8", b"\xca", b"\xbc")
    if ansi:
        out += ESC + b"[0;37m"
    if params.pause == b"/yes":
        out += EOL + b"%PA"
    return out


# ---------------------------------------------------------------- the run


class Outcome:
    def __init__(self, exit_code, ans=None, asc=None, lines=0):
        self.exit_code = exit_code
        self.ans = ans
        self.asc = asc
        self.lines = lines


def board_title(record):
    length = record[TITLE_OFFSET]
    return record[TITLE_OFFSET + 1:TITLE_OFFSET + 1 + min(length, 40)]


def run(arguments, board_file, log):
    """What a run over these arguments and file contents ends with. The board
    file is assumed to be found at the name the parameters give, and to hold
    at least one whole record; the log likewise."""
    words = split_words(arguments)
    if len(words) < 22:
        return Outcome(0)
    params = Parameters(words)
    title = board_title(board_file)
    buckets, lines, overflowed = tally(log)
    if overflowed:
        return Outcome(EXIT_OVERFLOW, lines=lines)
    return Outcome(0, render(1, title, buckets, params), render(2, title, buckets, params), lines)
