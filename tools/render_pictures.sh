#!/usr/bin/env bash
# Renders the README's pictures of the two report files, as the board's
# callers see them, from a run on the sample board in examples/:
#
#   tools/render_screenshot.sh [BUILD_DIR]
#
# writes docs/report.png (the .ans file, in colour) and docs/report_asc.png
# (the .asc file). BUILD_DIR (default: build) is built first if it holds no
# moltar. Needs ansilove (Debian package ansilove). The board's own codes
# %CL%AO at the start of each file are taken off first: the board acts on
# them instead of showing them.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
colours="9 14 11 11 11 3 15 3 15 3 15 2 10 2 10 2 10 0"

command -v ansilove >/dev/null || { echo "ansilove not found: apt-get install ansilove" >&2; exit 2; }
if [ ! -x "$build/moltar" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target moltar >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$repo"
# shellcheck disable=SC2086  # the colours are 18 words on purpose
printf '\033' | "$build/moltar" examples/ examples/transfer.log "$work/stats" $colours /no >/dev/null

mkdir -p docs
for ending in ans asc; do
  file=$work/stats.$ending
  [ "$(head -c 6 "$file")" = "%CL%AO" ] || { echo "$file does not begin with %CL%AO" >&2; exit 1; }
  tail -c +7 "$file" >"$work/shown.$ending"
done
ansilove -q -b 9 -t ans -o docs/report.png "$work/shown.ans"
ansilove -q -b 9 -t ans -o docs/report_asc.png "$work/shown.asc"
echo "wrote docs/report.png and docs/report_asc.png"
