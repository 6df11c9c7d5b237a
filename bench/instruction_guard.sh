#!/usr/bin/env bash
# The speed guard: counts the instructions of whole moltar runs under
# valgrind (callgrind), which gives the same count on every run, and fails
# when the instructions per line of any sample log rise more than
# TOLERANCE_PERCENT (3) above the figure kept in bench/instructions_per_line.txt.
#
#   bench/instruction_guard.sh [BUILD_DIR]            check (what .ci/run does)
#   bench/instruction_guard.sh [BUILD_DIR] --record   keep this build's figures
#
# Record after a change that is meant to move the figure, and commit the file
# with the change: bench/instruction_guard.sh build --record
#
# BUILD_DIR defaults to ./build; it must hold a Release build of moltar and
# moltar_sample. The three logs, 8 MiB of each layout of moltar_sample (seed
# 21), are generated into a temporary directory: single blanks, mixed
# layouts, and scaled byte counts (exponents beyond 10^22 either way, which
# the exact scaling of numbers reads, and fractions that make the scanner
# replay chunks in order). A figure is the whole run's instructions (start, board
# file, log, both reports) divided by the log's lines. It belongs to the scan
# kernel the program picks for the processor valgrind presents (avx2, sse2
# or portable) on the machine it runs on (uname -m), so the file keeps one
# figure per layout, machine and kernel, and a build that fixes its kernel
# (cmake -DMOLTAR_SCAN_KERNEL=sse2 or portable) is checked against that
# kernel's figures; a machine without figures of its own, such as arm64
# (portable kernel), against another machine's figure of its kernel. A
# kernel without any figure fails the check until one is recorded. A fall beyond the tolerance passes with a note to
# record the new figure. The counts also move with the compiler and its
# version; the file names the ones its figures were measured with.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
record=no
for arg in "$@"; do
  case $arg in
    --record) record=yes ;;
    -*)
      echo "usage: bench/instruction_guard.sh [BUILD_DIR] [--record]" >&2
      exit 2
      ;;
    *) build=$arg ;;
  esac
done
figures=$repo/bench/instructions_per_line.txt
tolerance_percent=3

if ! command -v valgrind >/dev/null; then
  echo "error: valgrind is not installed (apt-get install valgrind)" >&2
  exit 1
fi
for program in moltar moltar_sample; do
  if [[ ! -x $build/$program ]]; then
    echo "error: $build/$program is missing; build a Release build there first" >&2
    exit 1
  fi
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ $build_type != Release ]]; then
  echo "error: $build is a '${build_type:-unknown}' build; the figures are for Release" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/moltar-guard.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/board"
"$build/moltar_sample" board "$work/board/renegade.dat" "Guard Board"
printf '\033' >"$work/esc"

# Prints "KERNEL INSTRUCTIONS_PER_LINE" for one layout.
measure() {
  local layout=$1 log=$work/$1.log lines out=$work/$1.callgrind kernel
  "$build/moltar_sample" log "$log" 8M 21 "$layout"
  lines=$(wc -l <"$log")
  valgrind --tool=callgrind --callgrind-out-file="$out" "$build/moltar" "$work/board/" "$log" \
    "$work/report" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 1 2 0 /no <"$work/esc" \
    >"$work/$layout.transcript" 2>"$work/$layout.valgrind" || {
    echo "error: moltar failed under valgrind on the $layout log:" >&2
    cat "$work/$layout.valgrind" "$work/$layout.transcript" >&2
    return 1
  }
  # The kernel is told by the scan's entry that ran: moltar::ScanLinesAvx2,
  # ScanLinesSse2 or ScanLinesPortable (callgrind writes a name once, where it
  # first meets it, as a caller or a callee).
  kernel=$(grep -Eo '^c?fn=\([0-9]+\) moltar::ScanLines(Avx2|Sse2|Portable)\(' "$out" |
    sed -E 's/.*ScanLines(Avx2|Sse2|Portable)\(/\1/' | tr '[:upper:]' '[:lower:]' | sort -u)
  if [[ $kernel != avx2 && $kernel != sse2 && $kernel != portable ]]; then
    echo "error: cannot tell the scan kernel of the $layout run (entries seen: ${kernel:-none});" \
      "the guard looks for moltar::ScanLinesAvx2, ScanLinesSse2 or ScanLinesPortable" >&2
    return 1
  fi
  awk -v kernel="$kernel" -v lines="$lines" '/^summary:/ {
    printf "%s %.1f\n", kernel, $2 / lines
  }' "$out"
}

# The kept figure for a layout, machine and kernel, as "FIGURE MACHINE", or
# nothing. A machine with no figures of its own is checked against another
# machine's figure of the same kernel (x86-64's first), with a note: an
# arm64 machine runs the portable kernel, whose counts there lie 9 to 17%
# below x86-64's (counted under qemu here), so it is guarded, more loosely,
# until it records its own.
kept() {
  [[ -f $figures ]] || return 0
  awk -v layout="$1" -v machine="$2" -v kernel="$3" '
    !/^#/ && NF == 4 && $1 == layout && $3 == kernel {
      if ($2 == machine) own = $4
      else if (other == "" || $2 == "x86_64") { other = $4; other_machine = $2 }
    }
    END {
      if (own != "") print own, machine
      else if (other != "") print other, other_machine
    }' "$figures"
}

machine=$(uname -m)
status=0
new_lines=()
for layout in single mixed scaled; do
  measured=$(measure "$layout")
  read -r kernel figure <<<"$measured"
  new_lines+=("$layout $machine $kernel $figure")
  old='' old_machine=''
  read -r old old_machine <<<"$(kept "$layout" "$machine" "$kernel")" || true
  if [[ $record == yes ]]; then
    echo "$layout log, $kernel kernel: $figure instructions a line (kept: ${old:-none})"
  elif [[ -z $old ]]; then
    echo "FAIL $layout log, $kernel kernel: $figure instructions a line; no figure kept for" \
      "this kernel in bench/instructions_per_line.txt (record it: bench/instruction_guard.sh $build --record)"
    status=1
  else
    verdict=$(awk -v new="$figure" -v old="$old" -v t="$tolerance_percent" 'BEGIN {
      change = (new - old) * 100 / old
      printf "%+.1f%% ", change
      if (change > t) print "FAIL"; else if (change < -t) print "lower"; else print "ok"
    }')
    echo "$layout log, $kernel kernel: $figure instructions a line, kept $old ($verdict," \
      "tolerance ${tolerance_percent}%)"
    if [[ $old_machine != "$machine" ]]; then
      echo "  note: no figure of $machine is kept; compared with the $old_machine one." \
        "Record this machine's: bench/instruction_guard.sh $build --record"
    fi
    case $verdict in
      *FAIL) status=1 ;;
      *lower) echo "  note: a lasting fall is worth recording: bench/instruction_guard.sh $build --record" ;;
    esac
  fi
done

if [[ $record == yes ]]; then
  {
    echo "# Instructions per line of a whole moltar run over moltar_sample's 8 MiB logs"
    echo "# (seed 21), by layout, machine and scan kernel; written by"
    echo "# bench/instruction_guard.sh --record."
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    echo "# Measured with $("${compiler:-c++}" --version | head -n 1) and $(valgrind --version)."
    echo "# layout machine kernel instructions_per_line"
    for line in "${new_lines[@]}"; do echo "$line"; done
    # Figures of the machines and kernels not measured here stay.
    if [[ -f $figures ]]; then
      for line in "${new_lines[@]}"; do echo "${line% *}"; done >"$work/measured"
      awk 'NR == FNR { seen[$1 " " $2 " " $3] = 1; next }
           !/^#/ && NF == 4 && !(($1 " " $2 " " $3) in seen)' "$work/measured" "$figures"
    fi
  } >"$work/figures"
  mv "$work/figures" "$figures"
  echo "kept in $figures"
elif ((status != 0)); then
  echo "the speed guard failed (see above)" >&2
fi
exit "$status"
