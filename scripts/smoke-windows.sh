#!/usr/bin/env bash
# Starts the portable Windows build as a user would: the zip unpacked into an
# empty folder whose path holds Chinese characters and blanks, tallyvine.exe
# started under Wine on a virtual display. Checks that the main window
# "TallyvineV1.6 2021.11" appears at 800 × 420; then starts it again with a
# workbook named on its command line (as Explorer's "open with" does: a name
# with Chinese characters, blanks, brackets, "$" and "&"), presses 裁剪工作表,
# accepts the field names the tool offers, and reads the saved workbook back.
# Usage: smoke-windows.sh ZIP [WINEPREFIX]
set -euo pipefail
if [ "${1:-}" = "--on-display" ]; then
  shift
  on_display=1
fi
zip="$(realpath "$1")"
here="$(cd "$(dirname "$0")/.." && pwd)"
# Wine reads the command line in the locale's encoding.
export LC_ALL=C.UTF-8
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

# Waits until a shown window other than the main one is named (a dialog or a
# box), and gives its name.
wait_for_box() {
  local i line
  for i in $(seq 1 "$1"); do
    line=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
      n=$(xdotool getwindowname "$w" 2>/dev/null)
      [ -n "$n" ] && [ "$n" != "$title" ] && [ "$n" != "Default IME" ] && printf '%s\n' "$w"$'\t'"$n"
    done | head -1)
    if [ -n "$line" ]; then printf '%s\n' "$line"; return 0; fi
    sleep 1
  done
  return 1
}

run_tool() {
  local book="$scratch/测试 文件夹/张三 [1] \$&.xlsx"
  cp "$here/tests/data/app/students.xlsx" "$book"
  local before
  before=$(sha256sum <"$book")
  wine "$exe" "$(winepath -w "$book")" >"$scratch/tool.log" 2>&1 &
  local pid=$! id="" i box
  for i in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 1
  done
  [ -n "$id" ] || { echo "no window for the tool run" >&2; cat "$scratch/tool.log" >&2; return 1; }
  sleep 5  # table 1 is read once the window is shown
  # 裁剪工作表: the second button of the tools' third row.
  xdotool mousemove --window "$id" 242 360 click 1
  box=$(wait_for_box 60) || { echo "裁剪工作表 asked nothing" >&2; cat "$scratch/tool.log" >&2; return 1; }
  echo "asked: ${box#*$'\t'}"
  # Its 提交 button, bottom left, takes the names it offers.
  local dialog="${box%%$'\t'*}" height
  height=$(xwininfo -id "$dialog" | sed -n 's/^ *Height: //p')
  xdotool mousemove --window "$dialog" 59 $((height - 23)) click 1
  # The workbook is saved (renamed over the old one) before the result box.
  for i in $(seq 1 60); do
    [ "$(sha256sum <"$book")" != "$before" ] && break
    sleep 1
  done
  sleep 2
  wineserver -k || true
  wait "$pid" 2>/dev/null || true
  python3 - "$book" <<'PY'
import re, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    if bad:
        sys.exit(f"damaged part {bad} in {path}")
    names = re.findall(r'<sheet [^>]*name="([^"]*)"', z.read("xl/workbook.xml").decode())
print("sheets after the tool:", names)
if "裁剪后的-学生名单" not in names:
    sys.exit("no sheet 裁剪后的-学生名单 in the saved workbook")
PY
}
run_tool
