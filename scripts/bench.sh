#!/usr/bin/env bash
# Builds Tavello, runs every benchmark of the build tree (bench/bench_*) and prints one table of
# every figure with its target. Each benchmark prints its own figures; their whole output is kept
# in <build>/bench_results/<name>.txt. Extra arguments go to every benchmark
# (e.g. --benchmark_filter=...). Exits non-zero when a benchmark fails to run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVELLO_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"

results="$build/bench_results"
mkdir -p "$results"
shopt -s nullglob
benches=()
for candidate in "$build"/bench/bench_*; do
  [ -f "$candidate" ] && [ -x "$candidate" ] && benches+=("$candidate")
done
if ((${#benches[@]} == 0)); then
  echo "No benchmarks in $build/bench (is libbenchmark-dev installed?)" >&2
  exit 1
fi

failed=()
for bench in "${benches[@]}"; do
  name="$(basename "$bench")"
  echo "Running $name ..." >&2
  # The program keeps its work folder relative to the current directory: run each in a scratch one.
  scratch="$(mktemp -d)"
  if ! (cd "$scratch" && QT_QPA_PLATFORM=offscreen "$bench" "$@") >"$results/$name.txt" 2>&1; then
    failed+=("$name")
  fi
  rm -rf "$scratch"
done

# A figure is a line that states a target ("target <= 1.5 ms", "(target <= 1.05)"), or a line of a
# block that a benchmark heads "... against target(s):" (figures kept for reference have no target).
echo
printf '%-16s %-72s %s\n' "Benchmark" "Figure" "Target"
printf '%-16s %-72s %s\n' "---------" "------" "------"
for bench in "${benches[@]}"; do
  name="$(basename "$bench")"
  awk -v bench="$name" '
    function trim(s) { gsub(/^[ \t(,]+|[ \t(,]+$/, "", s); return s }
    /against targets?:[ \t]*$/ { in_block = 1; next }
    /^[ \t]*$/ { in_block = 0; next }
    {
      line = $0
      at = match(tolower(line), /target[ \t]*(<=|>=|<|>)/)
      if (!at && !in_block) next
      if (at) {
        figure = trim(substr(line, 1, at - 1)); target = substr(line, at)
        sub(/^target[ \t]*/, "", target); sub(/\)/, "", target); target = trim(target)
      } else {
        figure = trim(line); target = "-"
      }
      printf "%-16s %-72s %s\n", bench, figure, target
    }' "$results/$name.txt"
done

if ((${#failed[@]})); then
  echo >&2
  echo "Failed to run: ${failed[*]} (see $results)" >&2
  exit 1
fi
