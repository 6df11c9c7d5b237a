"""moltar --figures held against the reference's figures of the same logs.

Usage: python3 figures_test.py --moltar PATH --reference PATH [unittest
arguments]; PATH of --reference is the moltar_reference program, and
moltar_sample is looked for beside moltar.

The logs: the sample board's (examples/transfer.log), each log of the log
fuzzer's corpus (fuzz/corpus/log_fuzz, the log being a file's bytes after
its two option bytes), a generated log of every protocol, and logs whose
byte totals go past the largest real. Both programs read each one; their
exit codes must agree, and where they end with 0 Python's json must read
the same document from both: the byte totals as the same reals, the
megabytes and rates as the same numbers. The reference writes its numbers
its own way, so the comparison is of values, not of text; the shape of
moltar's document (its keys, in their order, and its types) is checked as
it stands. The manual's jq line is run as it is printed there.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import moltar_e2e as e2e

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE = None

TOP_KEYS = ["log", "lines", "transfers", "buckets"]
BUCKET_KEYS = ["protocol", "direction", "transfers", "bytes", "megabytes", "top_cps", "low_cps",
               "average_cps"]
TABLE_ORDER = [(protocol, direction) for direction in ("upload", "download")
               for protocol in ("Z-modem", "X,Y-modem(G)", "HS Link")]


def figures(program, directory, name):
    done = subprocess.run([program, "--figures", name], cwd=directory, capture_output=True,
                          timeout=e2e.PATIENCE)
    return done.returncode, done.stdout, done.stderr


class Figures(unittest.TestCase):
    maxDiff = None

    def logs(self):
        """(name, bytes) of every log held against the reference."""
        with open(os.path.join(REPOSITORY, "examples", "transfer.log"), "rb") as f:
            yield "the sample board's log", f.read()
        corpus = os.path.join(REPOSITORY, "fuzz", "corpus", "log_fuzz")
        for entry in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, entry), "rb") as f:
                yield "log_fuzz/" + entry, f.read()[2:]
        sample = os.path.join(os.path.dirname(e2e.OPTIONS.moltar), "moltar_sample")
        if os.access(sample, os.X_OK):
            with tempfile.TemporaryDirectory() as scratch:
                path = os.path.join(scratch, "generated.log")
                subprocess.run([sample, "log", path, "300K", "7"], check=True,
                               stdout=subprocess.DEVNULL)
                with open(path, "rb") as f:
                    yield "a generated log", f.read()
        yield "an overflow upward", b"Z 1 2000\r\nH 1.7E38 1000\r\nH 1E38 1000\r\nH 1 1000\r\n"
        yield "an overflow downward", b"s -1.7E38 500\r\nS -1.7E38 500\r\n"
        yield "totals near the largest real", b"H 1.7E38 1000\r\nh -1.7E38 1000\r\nZ 0.5 200\r\n"
        yield "an empty log", b""

    def test_every_log_reads_as_the_reference_reads_it(self):
        for what, data in self.logs():
            with self.subTest(what), tempfile.TemporaryDirectory() as directory:
                with open(os.path.join(directory, "xfer.log"), "wb") as f:
                    f.write(data)
                code, out, err = figures(e2e.OPTIONS.moltar, directory, "xfer.log")
                want_code, want_out, _ = figures(REFERENCE, directory, "xfer.log")
                self.assertEqual(want_code, code, err)
                if want_code != 0:
                    self.assertEqual(b"", out)
                    self.assertRegex(err.decode("latin-1"),
                                     r"\Amoltar: cannot tally the log xfer\.log: at line \d+ ")
                    continue
                document = json.loads(out)
                self.assertEqual(json.loads(want_out), document)
                self.check_shape(document)

    def check_shape(self, document):
        self.assertEqual(TOP_KEYS, list(document))
        self.assertEqual(TABLE_ORDER, [(b["protocol"], b["direction"])
                                       for b in document["buckets"]])
        for bucket in document["buckets"]:
            self.assertEqual(BUCKET_KEYS, list(bucket))
            for key in ("transfers", "top_cps", "low_cps", "average_cps"):
                self.assertIs(int, type(bucket[key]), key)
            self.assertIs(float, type(bucket["megabytes"]))
        self.assertEqual(sum(b["transfers"] for b in document["buckets"]),
                         document["transfers"])

    def test_the_manuals_jq_line_appends_a_monthly_csv_row(self):
        if shutil.which("jq") is None:
            self.skipTest("no jq")
        with open(os.path.join(REPOSITORY, "man", "moltar.1"), encoding="utf-8") as f:
            blocks = f.read().split(".EX\n")
        block = next(b.split(".EE\n")[0] for b in blocks if "| @csv" in b)
        for groff, shell in (("\\-", "-"), ("\\e", "\\"), ("\\(aq", "'")):
            block = block.replace(groff, shell)
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(REPOSITORY, "examples", "transfer.log")
            csv = os.path.join(directory, "monthly.csv")
            block = block.replace("/bbs/logs/transfer.log", log).replace(
                "/bbs/stats/monthly.csv", csv)
            path = os.path.dirname(e2e.OPTIONS.moltar) + os.pathsep + os.environ["PATH"]
            for _ in range(2):
                subprocess.run(["bash", "-euo", "pipefail", "-c", block], check=True,
                               env=dict(os.environ, PATH=path), timeout=e2e.PATIENCE)
            with open(csv, encoding="utf-8") as f:
                rows = f.read().splitlines()
            document = json.loads(figures(e2e.OPTIONS.moltar, REPOSITORY, log)[1])
            self.assertEqual(2, len(rows))
            fields = rows[0].split(",")
            self.assertRegex(fields[0], r'^"\d{4}-\d\d"$')
            self.assertEqual([document["lines"], document["transfers"]],
                             [int(field) for field in fields[1:3]])
            self.assertEqual([b["megabytes"] for b in document["buckets"]],
                             [float(field) for field in fields[4::3]])

    def test_a_missing_log_is_the_runs_error_two_and_no_json(self):
        with tempfile.TemporaryDirectory() as directory:
            code, out, err = figures(e2e.OPTIONS.moltar, directory, "nolog.log")
            self.assertEqual((2, b""), (code, out))
            self.assertEqual(figures(REFERENCE, directory, "nolog.log")[0], code)
            self.assertEqual(b"moltar: cannot open the log nolog.log: No such file or directory\n",
                             err)


if __name__ == "__main__":
    if "--reference" in sys.argv:
        at = sys.argv.index("--reference")
        REFERENCE = os.path.abspath(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    if REFERENCE is None or not os.access(REFERENCE, os.X_OK):
        print("error: --reference PATH of moltar_reference is needed", file=sys.stderr)
        sys.exit(2)
    e2e.main()
