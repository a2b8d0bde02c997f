#!/usr/bin/env bash
# Runs the fuzz targets of tests/fuzz longer than ./test does, and keeps in the seed corpus the
# inputs that reached new code (libFuzzer's merge keeps only those).
#   scripts/fuzz.sh [seconds per target, default 300] [target ...]
#   FUZZ_RUNS=N      a number of inputs per target instead of a time
#   FUZZ_JOBS=N      targets at once (default 4)
#   FUZZ_BIN_DIR=D   run the targets built in D instead of building the sanitizer build
#   FUZZ_MAX_LEN=N   longest input tried (default 4096); shorter inputs run faster
# A failing input is written to the build folder as crash-* (or leak-*, timeout-*); its log
# names it. The exit status is non-zero when any target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-300}
[ $# -gt 0 ] && shift
build=${SANITIZE_BUILD_DIR:-$root/build-asan}
bindir=${FUZZ_BIN_DIR:-}
if [ -z "$bindir" ]; then
  BUILD_DIR=$build NMPASAL_SANITIZE=1 bash "$root/scripts/build.sh"
  bindir=$build/bin
fi
source "$root/scripts/sanitizer-env.sh"
export QT_QPA_PLATFORM=offscreen

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
[ -x "$bindir/${targets[0]}" ] || { echo "No hay objetivos de fuzzing en $bindir (hace falta clang)" >&2; exit 1; }
if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS"); else limit=(-max_total_time="$secs"); fi
out=$build/tests/fuzz/long
mkdir -p "$out"

run_one() {
  local t=$1 rc=0
  mkdir -p "$out/$t"
  rm -f "$out/$t.failed"
  "$bindir/$t" "${limit[@]}" -max_len="${FUZZ_MAX_LEN:-4096}" -print_final_stats=1 -artifact_prefix="$out/" \
      "$out/$t" "$root/tests/fuzz/corpus/$t" >"$out/$t.log" 2>&1 || rc=$?
  "$bindir/$t" -merge=1 "$root/tests/fuzz/corpus/$t" "$out/$t" >>"$out/$t.log" 2>&1 || true
  [ $rc -eq 0 ] || touch "$out/$t.failed"
  printf '%-20s %s ejecuciones, %s\n' "$t" \
      "$(grep -o 'number_of_executed_units: [0-9]*' "$out/$t.log" | head -n 1 | grep -o '[0-9]*$' || echo '?')" \
      "$([ $rc -eq 0 ] && echo 'sin hallazgos' || echo "FALLÓ (ver $out/$t.log)")"
}

for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "${FUZZ_JOBS:-4}" ]; do sleep 1; done
  run_one "$t" &
done
wait
for t in "${targets[@]}"; do
  [ ! -e "$out/$t.failed" ] || exit 1
done
