#!/usr/bin/env bash
# Puts Tallyvine into the desktop's menu for the current user: a desktop entry
# pointing at the built program ($1, default build/src/app/tk/tallyvine) and
# the icon taken from res/tallyvine.ico. The entry takes the files it is given
# (the file manager's "open with") and names the workbook types it opens.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/src/app/tk/tallyvine}")
if [ ! -x "$program" ]; then
  echo "no program at $program: build it first (scripts/build.sh)" >&2
  exit 1
fi
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/48x48/apps"
mkdir -p "$apps" "$icons"

# The 48-pixel, 256-colour picture of the icon file (its largest image).
if command -v convert >/dev/null; then
  largest=$(identify -format '%[scene] %w %z\n' res/tallyvine.ico | sort -k2,2n -k3,3n | tail -1 | cut -d' ' -f1)
  convert "res/tallyvine.ico[$largest]" "png32:$icons/tallyvine.png"
fi

# Exec: the path in double quotes, with the characters the desktop entry
# format reserves escaped (then each back-slash once more for the value).
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
entry="$apps/tallyvine.desktop"
cat >"$entry.tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Version=1.0
Name=Tallyvine
GenericName=表格数据匹配与批量处理
Comment=两个工作簿的数据匹配、工作表批量处理、邮件合并加照片
Exec="$quoted" %F
MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;application/vnd.ms-excel;
Icon=tallyvine
Terminal=false
Categories=Office;Spreadsheet;
StartupNotify=true
StartupWMClass=Tallyvine
DESKTOP
mv "$entry.tmp" "$entry"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$apps" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "desktop entry: $entry"
