#!/usr/bin/env bash
# Installs what is missing, builds KAPLOR in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAPLOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
if [ -x build/release/kaplor ]; then
  exec build/release/kaplor "$@"
else
  exec build/release/kaplor-cli "$@"
fi
