#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each one for a
# while over a scratch copy of its seed corpus (the committed corpus is never
# grown). Fails when any target reports a finding; the inputs that caused it
# are kept in BUILD_DIR/fuzz-findings/TARGET/.
#
#   fuzz/run_fuzz.sh [SECONDS_PER_TARGET] [BUILD_DIR] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 20, BUILD_DIR to build-fuzz in the
# repository, TARGET to all four (number_fuzz log_fuzz run_fuzz display_fuzz), run one
# after the other. MOLTAR_WERROR=ON in the environment makes clang's
# warnings errors (CI's clang build).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${2:-$root/build-fuzz}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(number_fuzz log_fuzz run_fuzz display_fuzz)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOLTAR_FUZZ=ON -DBUILD_TESTING=OFF -DMOLTAR_WERROR="${MOLTAR_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# The longest input each target needs: number texts are short; a log or a
# whole run shows its shapes within a few kilobytes.
max_len() {
  case $1 in
    number_fuzz) echo 256 ;;
    log_fuzz) echo 4096 ;;
    *) echo 8192 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp "$root/fuzz/corpus/$target/"* "$work/$target/corpus/"
  dictionary=()
  [[ -f $root/fuzz/$target.dict ]] && dictionary=(-dict="$root/fuzz/$target.dict")
  echo "== $target: $seconds s"
  if "$build/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "${dictionary[@]}" "$work/$target/corpus" >"$work/$target/output" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb):' \
      "$work/$target/output" | sed 's/^/   /'
    grep -E '#[0-9]+.*DONE' "$work/$target/output" | sed 's/^/   /' || true
  else
    status=1
    echo "!! $target found a problem:"
    tail -n 40 "$work/$target/output" | sed 's/^/   /'
    mkdir -p "$build/fuzz-findings/$target"
    cp "$work/$target/artifacts/"* "$build/fuzz-findings/$target/" 2>/dev/null || true
    echo "   inputs kept in $build/fuzz-findings/$target/"
  fi
done
exit $status
