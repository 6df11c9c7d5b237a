#!/usr/bin/env bash
# Renders the documents' pictures of what the board's callers see, from runs
# on the sample board in examples/:
#
#   tools/render_pictures.sh [BUILD_DIR] [report|page|all]
#
# report: docs/report.png (the .ans file, in colour) and docs/report_asc.png
#         (the .asc file), drawn by ansilove (Debian package ansilove). The
#         board's own codes %CL%AO at the start of each file are taken off
#         first: the board acts on them instead of showing them.
# page:   docs/page.png, the web page that moltar --html makes of the .ans
#         file (on a blue background), as headless Chromium shows it
#         (Debian packages chromium and chromium-driver).
# all:    both (the default).
#
# BUILD_DIR (default: build) is built first if it holds no moltar.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
which=${2:-all}
case $which in
  report | page | all) ;;
  *)
    echo "usage: tools/render_pictures.sh [BUILD_DIR] [report|page|all]" >&2
    exit 2
    ;;
esac
if [ "$which" != page ]; then
  command -v ansilove >/dev/null || { echo "ansilove not found: apt-get install ansilove" >&2; exit 2; }
fi

if [ ! -x "$build/moltar" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target moltar >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$repo"
mkdir -p docs

# The sample board's report into $work/NAME.ans and .asc, on background $2.
sample_report() {
  local colours="9 14 11 11 11 3 15 3 15 3 15 2 10 2 10 2 10 $2"
  # shellcheck disable=SC2086  # the colours are 18 words on purpose
  printf '\033' | "$build/moltar" examples/ examples/transfer.log "$work/$1" $colours /no >/dev/null
}

if [ "$which" != page ]; then
  sample_report stats 0
  for ending in ans asc; do
    file=$work/stats.$ending
    [ "$(head -c 6 "$file")" = "%CL%AO" ] || { echo "$file does not begin with %CL%AO" >&2; exit 1; }
    tail -c +7 "$file" >"$work/shown.$ending"
  done
  ansilove -q -b 9 -t ans -o docs/report.png "$work/shown.ans"
  ansilove -q -b 9 -t ans -o docs/report_asc.png "$work/shown.asc"
  echo "wrote docs/report.png and docs/report_asc.png"
fi

if [ "$which" != report ]; then
  sample_report page 1
  "$build/moltar" --html "$work/page.ans" -o "$work/page.html"
  python3 tests/browser.py "$work/page.html" docs/page.png 780 560
  echo "wrote docs/page.png"
fi
