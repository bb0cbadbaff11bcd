#!/usr/bin/env bash
# Starts the portable Windows build as a user would: the zip unpacked into an
# empty folder whose path holds Chinese characters and blanks, tallyvine.exe
# started under Wine on a virtual display. Checks that the main window
# "TallyvineV1.6 2021.11" appears at 800 × 420.
# Usage: smoke-windows.sh ZIP [WINEPREFIX]
set -euo pipefail
if [ "${1:-}" = "--on-display" ]; then
  shift
  on_display=1
fi
zip="$(realpath "$1")"
export WINEPREFIX="${2:-${WINEPREFIX:-$HOME/.wine}}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
title="TallyvineV1.6 2021.11"

if [ -z "${on_display:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" bash "$0" --on-display "$zip" "$WINEPREFIX"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
folder="$scratch/测试 文件夹/Tallyvine 程序"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
exe=$(find "$folder" -name tallyvine.exe | head -1)
[ -n "$exe" ] || { echo "no tallyvine.exe in $zip" >&2; exit 1; }

check() {
  wine "$exe" >"$scratch/out.log" 2>&1 &
  local pid=$! id="" i
  for i in $(seq 1 120); do
    id=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 1
  done
  if [ -z "$id" ]; then
    echo "no window titled \"$title\" after 120 s" >&2
    cat "$scratch/out.log" >&2
    wineserver -k || true
    return 1
  fi
  sleep 2  # the window takes its size after its widgets are laid out
  local info width height
  info=$(xwininfo -id "$id")
  width=$(sed -n 's/^ *Width: //p' <<<"$info")
  height=$(sed -n 's/^ *Height: //p' <<<"$info")
  echo "window \"$title\": ${width}x${height} (started from $exe)"
  wineserver -k || true
  wait "$pid" 2>/dev/null || true
  [ "$width" = 800 ] && [ "$height" = 420 ]
}
check
