#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed kaplor-cli on the installed
# demo program from another folder: the picture must be the one the build folder's program makes.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "install test: $*" >&2
  exit 1
}

for f in bin/kaplor-cli share/kaplor/assets/demo.nes share/applications/kaplor.desktop \
  share/mime/packages/kaplor.xml share/icons/hicolor/scalable/apps/kaplor.svg; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
for size in 16 24 32 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/kaplor.png" ] || fail "missing the ${size}x${size} icon"
done

# The desktop entry starts the installed program with the file it is given and names the
# installed icon and the three file types.
desktop=$prefix/share/applications/kaplor.desktop
grep -qx 'Exec=kaplor %f' "$desktop" || fail "desktop entry: unexpected Exec line"
grep -qx 'Icon=kaplor' "$desktop" || fail "desktop entry: unexpected Icon line"
for type in application/x-nes-rom application/x-fds-disk audio/x-nsf; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry does not open $type"
  grep -q "mime-type type=\"$type\"" "$prefix/share/mime/packages/kaplor.xml" || fail "no MIME type $type"
done
if [ -x "$build/kaplor" ]; then
  [ -x "$prefix/bin/kaplor" ] || fail "missing bin/kaplor"
fi
# The libretro core and its information file, side by side in a libretro folder of the libraries.
if [ -f "$build/kaplor_libretro.so" ]; then
  core=$(find "$prefix" -path '*/libretro/kaplor_libretro.so' | head -n 1)
  [ -n "$core" ] || fail "missing lib/libretro/kaplor_libretro.so"
  [ -f "$(dirname "$core")/kaplor_libretro.info" ] || fail "missing kaplor_libretro.info beside the core"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refused the entry"
fi

# Run from an unrelated folder, with a home of its own, on the installed demo program.
work=$prefix/work
mkdir -p "$work" "$prefix/home"
cd "$work"
installed=$(HOME="$prefix/home" "$prefix/bin/kaplor-cli" run "$prefix/share/kaplor/assets/demo.nes" --frames 120)
reference=$("$build/kaplor-cli" run "$build/assets/demo.nes" --frames 120)
crc() { sed -n 's/.*frame_crc=\([0-9A-F]*\).*/\1/p' <<<"$1"; }
[[ $installed == frames=120* ]] || fail "installed kaplor-cli printed: $installed"
[ -n "$(crc "$installed")" ] || fail "no frame_crc in: $installed"
[ "$(crc "$installed")" = "$(crc "$reference")" ] || fail "picture differs: $installed vs $reference"
# Nothing was written into the folder it was started from.
[ -z "$(ls -A "$work")" ] || fail "files left in the current folder: $(ls -A "$work")"

# The help page and the ROM database are installed; the program folder's marker is not.
for f in share/kaplor/Game.DB share/kaplor/readmej.html; do
  if [ "$f" = share/kaplor/readmej.html ] && [ ! -x "$build/kaplor" ]; then continue; fi
  [ -f "$prefix/$f" ] || fail "missing $f"
done
[ ! -e "$prefix/bin/kaplor.portable" ] || fail "the portable marker was installed"

# The installed desktop program on a first start with a fresh home: the user's files go to the
# per-user folder, never into bin/, the first list holds the installed demo, and an end request
# during the first start's dialogs ends it with the settings written.
if [ -x "$prefix/bin/kaplor" ]; then
  home=$prefix/home2
  mkdir -p "$home"
  (cd "$work" && exec env -u XDG_DATA_HOME -u KAPLOR_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
    SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/kaplor" >"$prefix/kaplor.log" 2>&1) &
  pid=$!
  user=$home/.local/share/kaplor
  for _ in $(seq 100); do [ -d "$user" ] && break; sleep 0.1; done
  sleep 2
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "the installed kaplor did not end within 10 s of SIGTERM during its first start"
  fi
  wait "$pid" || true
  [ -f "$user/kaplorJ.INI" ] || fail "no settings in the per-user folder: $(ls -A "$user" 2>&1)"
  grep -q "^RomDir=.*share/kaplor/assets/" "$user/kaplorJ.INI" || fail "the first ROM folders miss the demo: $(grep RomDir "$user/kaplorJ.INI")"
  [ -z "$(ls "$prefix/bin" | grep -v '^kaplor$' | grep -v '^kaplor-cli$')" ] || fail "files written into bin/: $(ls "$prefix/bin")"
  [ -z "$(ls -A "$work")" ] || fail "files left in the current folder: $(ls -A "$work")"
fi
echo "installed into $prefix and ran: $installed"
