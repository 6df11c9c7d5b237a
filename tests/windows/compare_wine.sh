#!/usr/bin/env bash
# The Windows build against the Linux build: for each case below both are run
# on identical copies of the same inputs, with the same parameters and the
# same bytes on standard input, and their exit codes, their console output
# and every file they leave behind must be the same bytes.
#
#   tests/windows/compare_wine.sh                      builds both, then compares
#   tests/windows/compare_wine.sh LINUX_DIR WINDOWS_DIR  compares two existing builds
#
# Without arguments the builds go to build-compare/linux and
# build-compare/windows (MOLTAR_COMPARE_BUILD moves them). Needs cmake, g++,
# g++-mingw-w64-x86-64, wine64 and python3 (Debian's package names). Wine runs
# headless in a prefix of its own in a temporary directory, which is removed
# afterwards; the first start creates it, which takes a few seconds.
#
# The number reading table compares moltar_numbers of both builds on some
# 30,000 number texts.
#
# The zip the Windows build packs (cpack) must hold the manual beside the
# program: moltar-manual.html and moltar-manual.txt, the latter in CR LF
# lines.
#
# Beside the comparison, the cases where Windows itself differs run on the
# Windows build alone: names that Windows gives to devices, a report that
# another program holds open (a small Windows program of tests/windows
# holds it; when it is the .asc, the .ans stays old too), a break while the
# log is a named pipe whose writer is idle, and Ctrl+C typed at the Esc
# prompt of a console.
#
# A read-only report file is one without write permission on the Unix side:
# Wine shows such a file to Windows programs with the read-only attribute.
# Root may write it all the same on Linux, so when run as root the Linux
# build runs that one case as the user nobody.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

usage() {
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

case $# in
  0)
    root=${MOLTAR_COMPARE_BUILD:-$repo/build-compare}
    linux_dir=$root/linux
    windows_dir=$root/windows
    echo "== building the Linux build in $linux_dir"
    cmake -S "$repo" -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$linux_dir" -j"$jobs" --target moltar moltar_sample moltar_numbers >/dev/null
    echo "== building the Windows build in $windows_dir"
    cmake -S "$repo" -B "$windows_dir" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" >/dev/null
    cmake --build "$windows_dir" -j"$jobs" >/dev/null
    ;;
  2)
    linux_dir=$(cd "$1" && pwd)
    windows_dir=$(cd "$2" && pwd)
    ;;
  *) usage ;;
esac

linux_bin=$linux_dir/moltar
sample_bin=$linux_dir/moltar_sample
windows_exe=$windows_dir/moltar.exe
linux_numbers=$linux_dir/moltar_numbers
windows_numbers=$windows_dir/moltar_numbers.exe
for program in "$linux_bin" "$sample_bin" "$windows_exe" "$linux_numbers" "$windows_numbers"; do
  [ -f "$program" ] || { echo "missing $program" >&2; exit 2; }
done

# The machine a PE file is built for, from its COFF header: 0x8664 for
# x86-64, 0x14c for i386.
pe_machine() {
  python3 -c 'import struct, sys
head = open(sys.argv[1], "rb").read(4096)
print(hex(struct.unpack_from("<H", head, struct.unpack_from("<I", head, 0x3c)[0] + 4)[0]))' "$1"
}

if [ "$(pe_machine "$windows_exe")" = 0x14c ]; then
  # A 32-bit build needs Wine's 32-bit loader (Debian's wine32:i386), which
  # runs in the same 64-bit prefix.
  wine=/usr/lib/wine/wine
  [ -x "$wine" ] || wine=$(command -v wine || true)
  [ -x /usr/lib/wine/wine ] || {
    echo "a 32-bit build needs wine32: dpkg --add-architecture i386; apt-get install wine32:i386" >&2
    exit 2
  }
else
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
  [ -n "$wine" ] || wine=$(command -v wine || true)
  [ -n "$wine" ] || { echo "wine64 not found: apt-get install wine64" >&2; exit 2; }
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/moltar-wine.XXXXXX")
# The Linux build may run a case as nobody, who must reach its directory.
chmod 755 "$work"
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Names outside ASCII reach Wine's programs and files as UTF-8.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== starting Wine in $WINEPREFIX"
timeout 300 "$wine" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  echo "wine could not create its prefix" >&2
  exit 1
}
# One server for all the cases, instead of one start per run.
"$wineserver" -p 120 >/dev/null 2>&1 || true

hold_exe=$work/hold_file.exe
x86_64-w64-mingw32-g++ -O2 -static -municode -o "$hold_exe" "$repo/tests/windows/hold_file.cc"

all_yes=(9 14 11 11 11 3 15 3 15 3 15 2 10 2 10 2 10 0 /yes)
odd_colours=(15 07 red 16 +7 -1 6 8 14 13 12 11 10 9 5 4 3 9999 /no)

passed=0
failed=0

# The first differing byte of two files, as cmp tells it.
first_difference() {
  cmp "$1" "$2" 2>&1 | head -1 || true
}

# same_console LINUX WINDOWS: whether two runs' transcripts are the same
# lines: every line of the Windows one ends with CR LF, as a text file does
# there, and LINUX's with a line feed. A transcript's first line holds the
# moment of its run, so there both first lines must only be such a heading.
# Adds to problems a Windows transcript line without its CR LF. A
# request's output (--help, --figures, --show, --html) is the same bytes on
# both systems, LF and all, so there the two must be equal as they stand.
heading='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} moltar [0-9.]+( [(][0-9a-f]+[)])?$'
same_console() {
  local lines crlf
  if [ "${3:-run}" = request ]; then
    cp "$2" "$2.lf"
    cmp -s "$1" "$2"
    return
  fi
  lines=$(wc -l <"$2")
  crlf=$(grep -c $'\r$' "$2" || true)
  if [ "$lines" != "$crlf" ] || [ -n "$(tail -c 1 "$2")" ]; then
    problems+=("$((lines - crlf)) of the Windows transcript's lines do not end with CR LF")
  fi
  sed 's/\r$//' "$2" >"$2.lf"
  if head -1 "$1" | grep -Eq "$heading" && head -1 "$2.lf" | grep -Eq "$heading"; then
    cmp -s <(tail -n +2 "$1") <(tail -n +2 "$2.lf")
  else
    cmp -s "$1" "$2.lf"
  fi
}

# Inputs of the cases, made in the current directory.
make_board() {  # DIR [TITLE]
  mkdir -p "$1"
  "$sample_bin" board "$1/renegade.dat" "${2:-Sample Board}" >/dev/null
}
setup_sample() {
  make_board board
  cp "$repo/examples/transfer.log" transfer.log
  mkdir out
}

# lay_out DIR SETUP SIDE...: the inputs made by SETUP in DIR/template, and
# a copy of them for each SIDE.
lay_out() {
  local dir=$1 setup=$2 side
  shift 2
  mkdir -p "$dir/template"
  (cd "$dir/template" && "$setup")
  for side; do cp -a "$dir/template" "$dir/$side"; done
}

# run_case NAME EXPECTED_EXIT SETUP STDIN OPTIONS -- PARAMETERS...
#   SETUP   a function that lays out the inputs in an empty directory
#   STDIN   printf format of the standard input, or "-" for none at all
#   OPTIONS "screen" to compare the console output too, "files" not to
#           (the progress line of a long log is redrawn by the clock);
#           "nobody" to run the Linux build as nobody when root;
#           "held" to hold out/stats.ans open during the Windows run, as a
#           viewer that lets it go after two seconds
run_case() {
  local name=$1 expected=$2 setup=$3 input=$4 options=$5
  shift 6
  local dir=$work/$name
  lay_out "$dir" "$setup" linux windows

  local -a as_user=()
  if [[ $options == *nobody* ]] && [ "$(id -u)" = 0 ]; then
    chmod -R a+rwX "$dir/linux"
    find "$dir/linux" -name '*.ro' -exec sh -c 'for f; do chmod a-w "${f%.ro}"; rm "$f"; done' _ {} +
    chmod 755 "$dir"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  find "$dir/linux" "$dir/windows" -name '*.ro' -exec sh -c 'for f; do chmod a-w "${f%.ro}"; rm "$f"; done' _ {} +

  local linux_code=0 windows_code=0
  [[ $options == *held* ]] && hold "$dir/windows" out/stats.ans 2000
  if [ "$input" = - ]; then
    (cd "$dir/linux" && timeout 60 "${as_user[@]}" "$linux_bin" "$@" </dev/null \
      >"$dir/linux.out" 2>"$dir/linux.err") || linux_code=$?
    (cd "$dir/windows" && timeout 60 "$wine" "$windows_exe" "$@" </dev/null \
      >"$dir/windows.out" 2>"$dir/windows.err") || windows_code=$?
  else
    (cd "$dir/linux" && printf '%b' "$input" | timeout 60 "${as_user[@]}" "$linux_bin" "$@" \
      >"$dir/linux.out" 2>"$dir/linux.err") || linux_code=$?
    (cd "$dir/windows" && printf '%b' "$input" | timeout 60 "$wine" "$windows_exe" "$@" \
      >"$dir/windows.out" 2>"$dir/windows.err") || windows_code=$?
  fi
  [[ $options == *held* ]] && { wait "$holder_pid" || true; }

  problems=()
  [ "$linux_code" = "$expected" ] || problems+=("Linux exit $linux_code, expected $expected")
  [ "$windows_code" = "$expected" ] || problems+=("Windows exit $windows_code, expected $expected")
  local kind=run
  [[ ${1:-} == --* ]] && kind=request
  if [[ $options == *screen* ]] && ! same_console "$dir/linux.out" "$dir/windows.out" "$kind"; then
    problems+=("console output differs: $(first_difference "$dir/linux.out" "$dir/windows.out.lf")")
  fi
  compare_trees "$dir/linux" "$dir/windows"
  [ -z "${stdout_pattern+set}" ] || check_streams "$dir"
  report "$name" "$expected" "$dir"
}

# compare_trees A B: adds to problems each difference between the files
# under A and under B: a name only on one side, a link on one side only, or
# different bytes (through links, in the file they name).
compare_trees() {
  local a_files b_files
  a_files=$(cd "$1" && find . -printf '%y %p\n' | LC_ALL=C sort)
  b_files=$(cd "$2" && find . -printf '%y %p\n' | LC_ALL=C sort)
  if [ "$a_files" != "$b_files" ]; then
    problems+=("different files left: $(diff <(echo "$a_files") <(echo "$b_files") | grep '^[<>]' | tr '\n' ' ' || true)")
    return
  fi
  local type file
  while read -r type file; do
    if [ "$type" != d ] && ! cmp -s "$1/$file" "$2/$file"; then
      problems+=("$file differs: $(first_difference "$1/$file" "$2/$file")")
    fi
  done <<<"$a_files"
}

# report NAME EXPECTED DIR: counts the case and shows its problems.
report() {
  local name=$1 expected=$2 dir=$3 side
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok    $name (exit $expected)"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
    printf '      %s\n' "${problems[@]}"
    for side in linux windows; do
      [ -f "$dir/$side.err" ] && sed "s/^/      $side stderr: /" "$dir/$side.err" | head -5
    done
  fi
  return 0
}

# hold DIR ARGUMENTS...: starts the holding program in DIR and waits until it
# holds; holder_pid is its process. A Wine process can fail at its start
# without a word (seen once on a fresh machine), so a start that ends,
# or stays silent for 30 seconds, before "ready" is tried again, twice at
# most, and each such start is shown.
hold() {
  local dir=$1 attempt status tries
  shift
  for attempt in 1 2 3; do
    (cd "$dir" && exec "$wine" "$hold_exe" "$@" >"$dir.hold" 2>&1) &
    holder_pid=$!
    tries=0
    until grep -q ready "$dir.hold" 2>/dev/null; do
      if ! kill -0 "$holder_pid" 2>/dev/null; then
        status=0
        wait "$holder_pid" || status=$?
        grep -q ready "$dir.hold" 2>/dev/null && return 0
        echo "      the holding program ended with $status before it held (start $attempt):" \
          "$(cat "$dir.hold")" >&2
        continue 2
      fi
      if [ $tries -eq 300 ]; then
        kill -KILL "$holder_pid" 2>/dev/null || true
        wait "$holder_pid" 2>/dev/null || true
        echo "      the holding program did not hold within 30 seconds (start $attempt):" \
          "$(cat "$dir.hold")" >&2
        continue 2
      fi
      sleep 0.1
      tries=$((tries + 1))
    done
    return 0
  done
  echo "the holding program did not start in three tries" >&2
  exit 1
}
release() {
  kill "$holder_pid" 2>/dev/null || true
  wait "$holder_pid" 2>/dev/null || true
}

# windows_case NAME EXPECTED SETUP STDIN OPTIONS -- PARAMETERS...
#   The Windows build alone: it must end with EXPECTED within 30 seconds and
#   leave every file as SETUP made it, adding none. OPTIONS "held" holds
#   out/stats.ans open during the run as a viewer that never lets it go.
windows_case() {
  local name=$1 expected=$2 setup=$3 input=$4 options=$5
  shift 6
  local dir=$work/$name
  lay_out "$dir" "$setup" windows
  # "held": the .ans held open by another program; "held-asc": the .asc.
  local held=
  case $options in
    *held-asc*) held=out/stats.asc ;;
    *held*) held=out/stats.ans ;;
  esac
  [ -n "$held" ] && hold "$dir/windows" "$held" 120000
  local windows_code=0
  (cd "$dir/windows" && printf '%b' "$input" | timeout 30 "$wine" "$windows_exe" "$@" \
    >"$dir/windows.out" 2>"$dir/windows.err") || windows_code=$?
  [ -n "$held" ] && release
  problems=()
  [ "$windows_code" = "$expected" ] || problems+=("Windows exit $windows_code, expected $expected")
  compare_trees "$dir/template" "$dir/windows"
  report "$name" "$expected" "$dir"
}

setup_upper_case() {
  setup_sample
  mv board/renegade.dat board/RENEGADE.DAT
}
setup_long_log() {
  make_board board "A Board With A Long Name Of Forty Chars!"
  "$sample_bin" log transfer.log 3M 11 >/dev/null
  mkdir out
}
setup_odd_lines() {
  make_board board "Odd Lines"
  # CR alone, CR LF, a lone LF inside a line, an 80-character cut, a trailing
  # blank after the rate, and a Ctrl-Z after which nothing counts.
  printf 'Z 1000 500\rz 2000 600\r\nH 3 1000\nh 5 200\r' >transfer.log
  printf 'R %s 1234\r\n' "$(printf '9%.0s' $(seq 1 90))" >>transfer.log
  printf 'S 777 3000 \r\nS 778 3001\r\n\032Z 999999 999\r\n' >>transfer.log
  mkdir out
}
setup_empty_log() {
  make_board board
  : >transfer.log
  mkdir out
}
setup_old_reports() {
  setup_sample
  printf 'old ans\r\n' >out/stats.ans
  printf 'old asc\r\n' >out/stats.asc
}
setup_read_only_report() {
  setup_old_reports
  touch out/stats.ans.ro  # made read-only by run_case
}
setup_missing_board() {
  mkdir board out
  cp "$repo/examples/transfer.log" transfer.log
}
setup_short_board() {
  mkdir board out
  head -c 9470 "$repo/examples/renegade.dat" >board/renegade.dat
  cp "$repo/examples/transfer.log" transfer.log
}
setup_board_is_directory() {
  mkdir -p board/renegade.dat out
  cp "$repo/examples/transfer.log" transfer.log
}
setup_nothing() { :; }
setup_long_fraction() {
  make_board board
  # 17 significant digits: built in doubles with one rounding a digit, as
  # every build must, this sum shows 607069464.0 megabytes.
  printf 'Z 607069464050445.9830 1532\r\n' >transfer.log
  mkdir out
}
# The two report files of the sample board, made by the Linux build, and a
# hand-made screen that tries to reach the terminal past the colours.
setup_display_files() {
  setup_sample
  printf '\033' | "$linux_bin" board/ transfer.log out/stats "${all_yes[@]}" >/dev/null
  printf '%%CLshown\033]0;title\007\033P1\044qm\033\\\033[99;99H\233\235\220\303\050\033[1;31;44mred\r\n%%PA' \
    >hostile.ans
  mkdir www
  printf 'the old page\n' >www/stats.html
}
setup_read_only_page() {
  setup_display_files
  touch www/stats.html.ro  # made read-only by run_case
}
setup_read_only_board() {
  setup_sample
  touch board/renegade.dat.ro  # made read-only by run_case
}
setup_cyrillic_names() {
  make_board доска
  cp "$repo/examples/transfer.log" журнал.log
  mkdir отчёт
}
setup_report_link() {
  setup_old_reports
  mkdir shown
  mv out/stats.ans shown/stats.ans
  ln -s ../shown/stats.ans out/stats.ans
}

# Six runs at once on one report, four times over, as nightly jobs that
# overlap: each must complete, and the reports must be whole, as one Linux
# run leaves them.
concurrent_case() {
  local name=six_runs_at_once_on_one_report dir=$work/six_runs_at_once_on_one_report
  lay_out "$dir" setup_old_reports_and_esc_key linux windows
  local run linux_code=0 failures=0
  (cd "$dir/linux" && timeout 60 "$linux_bin" board/ transfer.log out/stats "${all_yes[@]}" <esc.key \
    >/dev/null 2>"$dir/linux.err") || linux_code=$?
  for _ in 1 2 3 4; do
    local -a runs=()
    for run in 1 2 3 4 5 6; do
      (cd "$dir/windows" && exec timeout 60 "$wine" "$windows_exe" board/ transfer.log out/stats \
        "${all_yes[@]}" <esc.key >/dev/null 2>>"$dir/windows.err") &
      runs+=($!)
    done
    for run in "${runs[@]}"; do wait "$run" || failures=$((failures + 1)); done
  done
  problems=()
  [ "$linux_code" = 0 ] || problems+=("Linux exit $linux_code, expected 0")
  [ "$failures" = 0 ] || problems+=("$failures of 24 Windows runs failed")
  compare_trees "$dir/linux" "$dir/windows"
  report "$name" 0 "$dir"
}

setup_old_reports_and_esc_key() {
  setup_old_reports
  printf '\033' >esc.key
}

# A break during a read that waits: the log is a named pipe whose writer
# sends nothing. The run must end within seconds of the break, with "^C",
# 255 and the reports as they were.
break_case() {
  local name=break_while_log_pipe_is_idle dir=$work/break_while_log_pipe_is_idle
  lay_out "$dir" setup_old_reports_and_esc_key windows
  hold "$dir/template" --pipe moltar-idle 120000
  (cd "$dir/windows" && exec "$wine" "$windows_exe" board/ '\\.\pipe\moltar-idle' out/stats \
    "${all_yes[@]}" <esc.key >"$dir/windows.out" 2>"$dir/windows.err") &
  local run=$! tries=0 windows_code=0
  problems=()
  until grep -qF 'Reading \\.\pipe' "$dir/windows.out" 2>/dev/null || [ $tries -eq 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  sleep 0.5  # into the read
  kill -INT "$run"
  tries=0
  while kill -0 "$run" 2>/dev/null && [ $tries -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "$run" 2>/dev/null; then
    problems+=("still running 5 seconds after the break")
    kill -KILL "$run"
  fi
  wait "$run" || windows_code=$?
  release
  [ "$windows_code" = 255 ] || problems+=("Windows exit $windows_code, expected 255")
  # "^C" ends the row the break came on (at the cursor, as on a screen).
  tr -d '\r' <"$dir/windows.out" | grep -q '\^C$' || problems+=("no ^C ending a row on the console")
  compare_trees "$dir/template" "$dir/windows"
  report "$name" 255 "$dir"
}

# type_at_prompt.py PROMPT KEY OUTPUT PROGRAM [ARGUMENT...]: runs PROGRAM on a
# pseudo-terminal, which Wine makes its console, types KEY (hex) once PROMPT
# is shown (escape sequences aside) and waits ten seconds at the most for
# the end, whose exit code it ends with (124: still waiting). OUTPUT gets
# what the console showed as it came, OUTPUT.plain without its escape
# sequences and carriage returns.
write_key_typer() {
  cat >"$work/type_at_prompt.py" <<'PYTHON'
import os, pty, re, select, sys, time
prompt, key, output = sys.argv[1].encode(), bytes.fromhex(sys.argv[2]), sys.argv[3]
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[4], sys.argv[4:])
shown = bytearray()
def pump(seconds):
    if select.select([fd], [], [], seconds)[0]:
        try:
            shown.extend(os.read(fd, 65536))
        except OSError:
            pass
def plain():
    return re.sub(rb"\x1b\[[0-9;?]*[@-~]|\x1b[()][0-9A-Za-z]|\r", b"", bytes(shown))
deadline = time.monotonic() + 60
while prompt not in plain() and time.monotonic() < deadline:
    pump(0.1)
time.sleep(0.5)  # into the key wait
os.write(fd, key)
deadline, code = time.monotonic() + 10, 124
while time.monotonic() < deadline:
    pump(0.05)
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        code = os.waitstatus_to_exitcode(status)
        break
else:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
for _ in range(20):
    pump(0.02)
with open(output, "wb") as f:
    f.write(bytes(shown))
with open(output + ".plain", "wb") as f:
    f.write(plain())
sys.exit(code)
PYTHON
}

# Ctrl+C at the Esc prompt of a console: the break, as the interrupt key is
# on Linux ("^C", 255, nothing opened or written). The Windows build runs on
# a pseudo-terminal, so that Wine gives it a console that reads the keys
# typed there; a small Python program types Ctrl+C once the prompt is shown
# and waits ten seconds at the most for the end.
ctrl_c_case() {
  local name=ctrl_c_at_the_prompt dir=$work/ctrl_c_at_the_prompt windows_code=0
  lay_out "$dir" setup_old_reports windows
  (cd "$dir/windows" && python3 "$work/type_at_prompt.py" "Press <Esc> to Continue..." 03 \
    "$dir/windows.out" "$wine" \
    "$windows_exe" board/ transfer.log out/stats "${all_yes[@]}" 2>"$dir/windows.err") || windows_code=$?
  problems=()
  [ "$windows_code" = 255 ] || problems+=("Windows exit $windows_code, expected 255 (124: still waiting)")
  grep -q 'Press <Esc> to Continue\.\.\.\^C' "$dir/windows.out.plain" ||
    problems+=("no ^C after the prompt on the console")
  compare_trees "$dir/template" "$dir/windows"
  report "$name" 255 "$dir"
}

# moltar --show on a console: the report's characters reach it whole (box
# drawing and all, whatever the console's code page), the pause code shows
# its prompt and waits, and a key typed there lets the request end with 0.
# As in ctrl_c_case, the Windows build runs on a pseudo-terminal, which
# Wine makes its console.
show_on_console_case() {
  local name=show_pauses_on_the_console dir=$work/show_pauses_on_the_console windows_code=0
  lay_out "$dir" setup_display_files windows
  (cd "$dir/windows" && python3 "$work/type_at_prompt.py" "Press a key..." 78 "$dir/windows.out" "$wine" \
    "$windows_exe" --show out/stats.ans 2>"$dir/windows.err") || windows_code=$?
  problems=()
  [ "$windows_code" = 0 ] || problems+=("Windows exit $windows_code, expected 0 (124: still waiting)")
  grep -q 'Press a key\.\.\.' "$dir/windows.out" || problems+=("no prompt at the pause code")
  grep -q 'Sample Board Transfer Statistics' "$dir/windows.out" || problems+=("no title on the console")
  grep -q '╔═══' "$dir/windows.out" || problems+=("no box drawing on the console")
  compare_trees "$dir/template" "$dir/windows"
  report "$name" 0 "$dir"
}

echo "== comparing"
run_case completed 0 setup_sample '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case odd_colours 0 setup_sample '\033' screen -- board/ transfer.log out/stats "${odd_colours[@]}"
run_case background_3 0 setup_sample '\033' screen -- board/ transfer.log out/stats \
  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 1 3 /YES
run_case background_as_typed 0 setup_sample '\033' screen -- board/ transfer.log out/stats \
  1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0 1 07 /no
run_case upper_case_board_file 0 setup_upper_case '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case long_log 0 setup_long_log '\033' files -- board/ transfer.log out/stats "${all_yes[@]}"
# The same log read on reader threads in blocks of 100,000 bytes.
MOLTAR_TEST_LOG_BLOCK=100000 run_case long_log_on_threads 0 setup_long_log '\033' files -- \
  board/ transfer.log out/stats "${all_yes[@]}"
run_case odd_lines 0 setup_odd_lines '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case empty_log 0 setup_empty_log '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case replaces_old_reports 0 setup_old_reports '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case keys_before_esc 0 setup_sample 'ab\003\033[A\033OP\033[15~\033' screen -- \
  board/ transfer.log out/stats "${all_yes[@]}"
run_case more_than_22_words 0 setup_sample '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}" extra words
run_case usage_21_words 1 setup_sample '\033' screen -- board/ transfer.log out/stats 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 0
run_case usage_no_words 1 setup_nothing - screen --
run_case no_esc_before_end_of_input 255 setup_old_reports '' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case no_standard_input 255 setup_old_reports - screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case only_a_cursor_key 255 setup_sample '\033[A' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case missing_board_file 2 setup_missing_board '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case board_dir_without_slash 2 setup_sample '\033' screen -- board transfer.log out/stats "${all_yes[@]}"
run_case missing_board_dir 3 setup_sample '\033' screen -- nodir/ transfer.log out/stats "${all_yes[@]}"
run_case board_file_is_directory 5 setup_board_is_directory '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case short_board_file 100 setup_short_board '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case missing_log 2 setup_sample '\033' screen -- board/ nolog.log out/stats "${all_yes[@]}"
run_case missing_log_dir 3 setup_sample '\033' screen -- board/ nodir/transfer.log out/stats "${all_yes[@]}"
run_case log_is_directory 5 setup_sample '\033' screen -- board/ out out/stats "${all_yes[@]}"
run_case missing_report_dir 3 setup_sample '\033' screen -- board/ transfer.log nodir/stats "${all_yes[@]}"
run_case read_only_report 5 setup_read_only_report '\033' screen,nobody -- \
  board/ transfer.log out/stats "${all_yes[@]}"
run_case read_only_board_file 5 setup_read_only_board '\033' screen,nobody -- \
  board/ transfer.log out/stats "${all_yes[@]}"
run_case names_in_cyrillic 0 setup_cyrillic_names '\033' screen -- \
  доска/ журнал.log отчёт/stats "${all_yes[@]}"
run_case report_is_a_link 0 setup_report_link '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case report_held_for_two_seconds 0 setup_old_reports '\033' screen,held -- \
  board/ transfer.log out/stats "${all_yes[@]}"
run_case long_fraction 0 setup_long_fraction '\033' screen -- board/ transfer.log out/stats "${all_yes[@]}"
run_case show_report_into_a_file 0 setup_display_files - screen -- --show out/stats.ans
run_case show_plain_report_into_a_file 0 setup_display_files - screen -- --show out/stats.asc
run_case show_in_colour_into_a_file 0 setup_display_files - screen -- \
  --show out/stats.ans --color=always
run_case show_hostile_screen_into_a_file 0 setup_display_files - screen -- \
  --show hostile.ans --color=always
run_case html_to_standard_output 0 setup_display_files - screen -- --html out/stats.ans
run_case html_replaces_the_page 0 setup_display_files - screen -- \
  --html out/stats.ans -o www/stats.html
run_case html_keeps_a_read_only_page 5 setup_read_only_page - screen,nobody -- \
  --html out/stats.ans -o www/stats.html
run_case show_missing_file 2 setup_display_files - screen -- --show nofile.ans
run_case html_without_a_file 1 setup_display_files - screen -- --html

# The number reading table: texts of every kind a log's numbers take, most
# of more than 16 digits (rounded as they are built) and scaled beyond
# 10^22 either way, read by both builds' moltar_numbers; every line must be
# the same bytes.
numbers_case() {
  local name=number_reading_table dir=$work/number_reading_table windows_code=0
  mkdir -p "$dir"
  python3 - "$dir/numbers.txt" <<'PYTHON'
import random, sys
random.seed(9)
texts = ["607069464050445.9830", "9007199254740993", "1E22", "1E23", "1E-22", "1E-23",
         "170141183460314489226776631181521715200", "1701411834603145E23",
         "2938735877055719E-54", "2938735877055718E-54", "-3E-39", "2.95E-39",
         "$7FFFFFFF", "-2147483648", "1E-63", "1E64", " 12.5", "1.2.3", ""]
for _ in range(30000):
    digits = "".join(random.choice("0123456789") for _ in range(random.randint(1, 30)))
    point = random.randint(0, len(digits))
    text = digits[:point] + "." + digits[point:] if point < len(digits) else digits
    if random.random() < 0.6:
        text += random.choice("Ee") + str(random.randint(-63, 63))
    if random.random() < 0.3:
        text = random.choice("+-") + text
    texts.append(text)
with open(sys.argv[1], "w", newline="\n") as table:
    table.write("\n".join(texts) + "\n")
PYTHON
  problems=()
  "$linux_numbers" "$dir/numbers.txt" "$dir/linux.txt" 2>"$dir/linux.err" ||
    problems+=("the Linux build's moltar_numbers failed")
  (cd "$dir" && timeout 120 "$wine" "$windows_numbers" numbers.txt windows.txt \
    >"$dir/windows.out" 2>"$dir/windows.err") || windows_code=$?
  [ "$windows_code" = 0 ] || problems+=("the Windows build's moltar_numbers ended with $windows_code")
  if ((${#problems[@]} == 0)) && ! cmp -s "$dir/linux.txt" "$dir/windows.txt"; then
    local differing first
    differing=$(diff "$dir/linux.txt" "$dir/windows.txt" | grep -c '^>' || true)
    first=$(diff "$dir/linux.txt" "$dir/windows.txt" | grep -m 2 '^[<>]' | tr '\t\n' '  ' || true)
    problems+=("$differing of $(wc -l <"$dir/numbers.txt") texts read differently; the first: $first")
  fi
  report "$name" 0 "$dir"
}
numbers_case

# stream_case NAME EXPECTED SETUP OUT ERR -- PARAMETERS...: both builds, as
# run_case with Esc on standard input and the console compared; then on each
# side standard output must hold a line that matches the extended regular
# expression OUT, and standard error must be one line matching ERR as a
# whole (nothing at all for an empty ERR).
stream_case() {
  local name=$1 expected=$2 setup=$3 out=$4 err=$5
  shift 5
  stdout_pattern=$out stderr_pattern=$err run_case "$name" "$expected" "$setup" '\033' screen "$@"
}

# check_streams DIR: the check of stream_case, adding to problems.
check_streams() {
  local side out
  for side in linux windows; do
    out=$1/$side.out
    if [ "$side" = windows ]; then
      out=$1/windows.out.lf  # same_console's, without the CRs
      [ -e "$out" ] || sed 's/\r$//' "$1/windows.out" >"$out"
    fi
    grep -Eq "$stdout_pattern" "$out" ||
      problems+=("$side standard output has no line matching $stdout_pattern")
    if [ -z "$stderr_pattern" ]; then
      [ ! -s "$1/$side.err" ] || problems+=("$side standard error is not empty")
    elif [ "$(wc -l <"$1/$side.err")" != 1 ] || ! grep -Eqx "$stderr_pattern" "$1/$side.err"; then
      problems+=("$side standard error is not one line matching $stderr_pattern")
    fi
  done
}

stream_case usage_exit_code_and_count 1 setup_sample '^Please use [(]22[)] Parameters$' \
  'moltar: 21 parameters given, 22 needed [(]moltar --help lists them[)]' -- \
  board/ transfer.log out/stats 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 0
stream_case version 0 setup_nothing '^moltar [0-9]+[.][0-9]+[.][0-9]+( [(][0-9a-f]+[)])?$' '' -- \
  --version
stream_case missing_log_diagnostic 2 setup_sample \
  '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}[.]' 'moltar: cannot open the log nolog[.]log: .+' -- \
  board/ nolog.log out/stats "${all_yes[@]}"
stream_case control_characters_in_a_name_shown_escaped 2 setup_sample \
  '^Reading csi\\u009b2J\\x7f[.]log$' 'moltar: cannot open the log csi\\u009b2J\\x7f[.]log: .+' -- \
  board/ $'csi\xc2\x9b2J\x7f.log' out/stats "${all_yes[@]}"

# The requests: plain text and JSON, the same bytes from both builds but
# for where the help says the manual is.
setup_overflow_log() {
  printf 'Z 1 2000\r\nH 1.7E38 1000\r\nH 1E38 1000\r\n' >transfer.log
}
stdout_pattern='^The manual: (man moltar|moltar-manual[.]html and moltar-manual[.]txt, beside moltar[.]exe)$' \
  stderr_pattern='' run_case help 0 setup_nothing - files -- --help
run_case figures 0 setup_sample - screen -- --figures transfer.log
run_case figures_of_names_in_cyrillic 0 setup_cyrillic_names - screen -- --figures журнал.log
run_case figures_missing_log 2 setup_sample - screen -- --figures nolog.log
run_case figures_overflow 205 setup_overflow_log - screen -- --figures transfer.log
run_case figures_without_its_log 1 setup_nothing - screen -- --figures
run_case unknown_option 1 setup_nothing - screen -- --helpx

# full_output_case NAME WORDS...: the Windows build alone, its standard
# output on /dev/full: what a request prints is its product, so it must end
# with 1 and one "moltar: write error: REASON" line.
full_output_case() {
  local name=$1 dir=$work/$1 windows_code=0
  shift
  lay_out "$dir" setup_sample windows
  (cd "$dir/windows" && timeout 30 "$wine" "$windows_exe" "$@" </dev/null >/dev/full \
    2>"$dir/windows.err") || windows_code=$?
  problems=()
  [ "$windows_code" = 1 ] || problems+=("Windows exit $windows_code, expected 1")
  if [ "$(wc -l <"$dir/windows.err")" != 1 ] || ! grep -Eq '^moltar: write error: .+' "$dir/windows.err"; then
    problems+=("standard error is not one line moltar: write error: REASON")
  fi
  compare_trees "$dir/template" "$dir/windows"
  report "$name" 1 "$dir"
}

# The hint for a board directory written without its final separator names
# each platform's own: board/ on Linux, board\ on Windows.
separator_hint_case() {
  local dir=$work/board_dir_without_slash
  problems=()
  grep -q 'the board directory needs its final /: board/)' "$dir/linux.err" ||
    problems+=("the Linux hint does not suggest board/")
  grep -qF 'the board directory needs its final \: board\)' "$dir/windows.err" ||
    problems+=("the Windows hint does not suggest board\\")
  report separator_hint 2 "$dir"
}
separator_hint_case

echo "== Windows alone"
windows_case slash_question_is_the_help 0 setup_nothing '' - -- '/?'
full_output_case version_on_a_full_disk --version
full_output_case help_on_a_full_disk --help
full_output_case figures_on_a_full_disk --figures transfer.log
full_output_case html_on_a_full_disk --html transfer.log
for device in com1.log nul.log COM1 CON PRN AUX LPT1; do
  windows_case "log_named_$device" 5 setup_old_reports '\033' - -- board/ "$device" out/stats "${all_yes[@]}"
done
windows_case report_named_com1 5 setup_old_reports '\033' - -- board/ transfer.log out/com1 "${all_yes[@]}"
windows_case report_held_for_good 5 setup_old_reports '\033' held -- \
  board/ transfer.log out/stats "${all_yes[@]}"
# The .asc held: the pair stays old, the new .ans is never put in place.
windows_case asc_held_for_good 5 setup_old_reports '\033' held-asc -- \
  board/ transfer.log out/stats "${all_yes[@]}"
concurrent_case
break_case
write_key_typer
ctrl_c_case
show_on_console_case

# zip_case: the Windows build's zip, packed now, and what it must hold.
zip_case() {
  local zip
  problems=()
  if ! (cd "$windows_dir" && cpack -G ZIP >"$work/cpack.log" 2>&1); then
    problems+=("cpack -G ZIP failed: $(tail -3 "$work/cpack.log" | tr '\n' ' ')")
  else
    zip=$(ls "$windows_dir"/moltar-*.zip)
    while IFS= read -r problem; do problems+=("$problem"); done < <(python3 - "$zip" <<'PYTHON'
import posixpath, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = {posixpath.basename(n): n for n in archive.namelist()}
for wanted in ("moltar.exe", "moltar-manual.html", "moltar-manual.txt", "README.md", "LICENSE"):
    if wanted not in names:
        print(f"the zip lacks {wanted}: {sorted(names)}")
if len({posixpath.dirname(n) for n in archive.namelist()}) != 1:
    print(f"the zip's files are not in one folder: {archive.namelist()}")
if "moltar-manual.html" in names and b"<title>MOLTAR(1)</title>" not in archive.read(names["moltar-manual.html"]):
    print("moltar-manual.html is not the manual page")
if "moltar-manual.txt" in names:
    text = archive.read(names["moltar-manual.txt"])
    if b"EXIT STATUS" not in text or b"\b" in text:
        print("moltar-manual.txt is not the manual page in plain text")
    if text.count(b"\n") != text.count(b"\r\n") or not text.endswith(b"\r\n"):
        print("moltar-manual.txt has lines that do not end with CR LF")
PYTHON
    )
  fi
  report zip_holds_the_manual 0 "$work"
}

echo "== the zip"
zip_case

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
