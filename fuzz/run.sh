#!/usr/bin/env bash
# Runs one fuzz target of build/fuzz over its seeds for SECONDS (default 60), keeping new inputs
# in build/fuzz/corpus/TARGET/ and crashes in build/fuzz/artifacts/. Extra arguments go to
# libFuzzer (for example -runs=N or -jobs=N).
#   fuzz/run.sh TARGET [SECONDS] [LIBFUZZER ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KAPLOR_FUZZ_BUILD:-build/fuzz}
if [ $# -lt 1 ]; then
  echo "usage: fuzz/run.sh TARGET [SECONDS] [ARGS...]; targets:" >&2
  for f in fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done >&2
  exit 2
fi
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
work=$build/corpus/$target
mkdir -p "$work" "$build/artifacts"
args=(-max_total_time="$seconds" -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1)
[ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
exec "$build/kaplor_fuzz_$target" "${args[@]}" "$@" "$work" "fuzz/corpus/$target"
