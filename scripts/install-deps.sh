#!/usr/bin/env bash
# Installs the Debian packages KAPLOR needs to build, test and run; skips what is already there.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config
  qt6-base-dev libsdl2-dev zlib1g-dev libpng-dev libgd-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev cc65 xvfb xauth
  libexpat1-dev libarchive-dev clang libclang-rt-14-dev llvm
  libsqlite3-dev  # the browser's favourites and play-time store
  fonts-noto-cjk  # Japanese captions on a fresh machine
  qt6-translations-l10n  # Japanese buttons in the file, font and message dialogs
  retroarch dbus-daemon)  # a real libretro front end for the core's tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
