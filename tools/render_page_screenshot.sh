#!/usr/bin/env bash
# Renders the documents' picture of the web page that moltar --html makes of
# the sample board's report, as headless Chromium shows it:
#
#   tools/render_page_screenshot.sh [BUILD_DIR]
#
# writes docs/page.png. BUILD_DIR (default: build) is built first if it holds
# no moltar. Needs chromium and chromium-driver (Debian's package names).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
colours="9 14 11 11 11 3 15 3 15 3 15 2 10 2 10 2 10 1"

if [ ! -x "$build/moltar" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target moltar >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$repo"
# shellcheck disable=SC2086  # the colours are 18 words on purpose
printf '\033' | "$build/moltar" examples/ examples/transfer.log "$work/stats" $colours /no >/dev/null
"$build/moltar" --html "$work/stats.ans" -o "$work/stats.html"
mkdir -p docs
python3 tests/browser.py "$work/stats.html" docs/page.png 780 560
echo "wrote docs/page.png"
