#!/usr/bin/env bash
# Installs what is missing, builds KAPLOR with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build/sanitize
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAPLOR_SANITIZE=ON \
  -DKAPLOR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# Every fuzz target over its seed corpus for a few seconds (clang and libFuzzer), so that a
# regression in a reader fails here.
if command -v clang++ >/dev/null 2>&1; then
  fuzz=build/fuzz
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKAPLOR_FUZZ=ON -DKAPLOR_BUILD_UI=OFF -DKAPLOR_BUILD_TESTS=OFF \
    -DKAPLOR_BUILD_BENCH=OFF -DKAPLOR_BUILD_LIBRETRO=OFF >/dev/null
  cmake --build "$fuzz" --target kaplor_fuzz_all
  for t in fuzz/*_fuzz.cpp; do
    t=$(basename "$t" _fuzz.cpp)
    echo "fuzz: $t"
    KAPLOR_FUZZ_BUILD=$fuzz fuzz/run.sh "$t" 4 -print_final_stats=0 2>"$fuzz/$t.log" ||
      { tail -n 40 "$fuzz/$t.log"; exit 1; }
  done
fi
