#!/usr/bin/env bash
# Builds the program with ThreadSanitizer (build/tsan) and runs the soak of the game window and
# its emulation thread for SECONDS (default 600) on IMAGE (default: the demo program).
#   tools/soak.sh [SECONDS] [IMAGE] [SEED]
# Any data race or other report of ThreadSanitizer ends the run with status 66.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAPLOR_TSAN=ON \
  -DKAPLOR_BUILD_TESTS=OFF -DKAPLOR_BUILD_BENCH=OFF -DKAPLOR_BUILD_LIBRETRO=OFF >/dev/null
cmake --build "$build" --target kaplor_soak kaplor_assets
image=${2:-$build/assets/demo.nes}
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tools/soak/tsan.supp ${TSAN_OPTIONS:-}"
exec "$build/kaplor_soak" "$seconds" "$image" "${3:-1}"
