#!/usr/bin/env bash
# Installs what is missing, builds KAPLOR in Release and starts it.
set -euo pipefail
# Paths given relative to the caller's folder (an image file, also a missing one, so that the
# program names the file the caller meant) are made absolute before the script changes into its
# own folder; options and words such as kaplor-cli's commands pass unchanged.
args=()
for a in "$@"; do
  if [[ $a != -* && ( -e $a || $a == */* || $a == *.* ) ]]; then
    args+=("$(realpath -m -- "$a")")
  else
    args+=("$a")
  fi
done
set -- ${args[@]+"${args[@]}"}
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAPLOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
if [ -x build/release/kaplor ]; then
  exec build/release/kaplor "$@"
else
  exec build/release/kaplor-cli "$@"
fi
