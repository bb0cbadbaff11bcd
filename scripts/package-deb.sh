#!/usr/bin/env bash
# Makes dist/tallyvine_<version>_<arch>.deb from a Release build of the program
# (build-release/): the program in /usr/bin, its res/ folder (the manual and
# the icon) in /usr/share/tallyvine, where the program looks for it, the menu
# entry in /usr/share/applications and the icon in the hicolor theme.
# Depends: the libraries the program links (as dpkg-shlibdeps finds them), the
# Tk drop extension, the fonts, xdg-utils, and an office program with a window
# for the results and the manual. Install with: apt-get install ./dist/<file>.deb
#
# --program PATH packs a program built elsewhere instead (the package test
# packs the one its own build made, sparing a second build); --out FOLDER
# writes the package there instead of dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
program=""
out=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$(realpath "$2"); shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
version=$(sed -n 's/^project(tallyvine VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
if [ -z "$program" ]; then
  bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DTV_TESTS=OFF --target tallyvine
  program=build-release/src/app/tk/tallyvine
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/tallyvine_${version}_${arch}"
install -D -m 755 "$program" "$root/usr/bin/tallyvine"
strip --strip-unneeded "$root/usr/bin/tallyvine"
install -D -m 644 res/UserGuide.doc "$root/usr/share/tallyvine/res/UserGuide.doc"
install -D -m 644 res/tallyvine.ico "$root/usr/share/tallyvine/res/tallyvine.ico"

# The icon: the 48-pixel, 256-colour picture of the icon file.
icons="$root/usr/share/icons/hicolor/48x48/apps"
mkdir -p "$icons"
largest=$(identify -format '%[scene] %w %z\n' res/tallyvine.ico | sort -k2,2n -k3,3n | tail -1 | cut -d' ' -f1)
convert "res/tallyvine.ico[$largest]" "png32:$icons/tallyvine.png"
chmod 644 "$icons/tallyvine.png"

install -d "$root/usr/share/applications"
cat >"$root/usr/share/applications/tallyvine.desktop" <<'DESKTOP'
[Desktop Entry]
Type=Application
Version=1.0
Name=Tallyvine
GenericName=表格数据匹配与批量处理
Comment=两个工作簿的数据匹配、工作表批量处理、邮件合并加照片
Exec=tallyvine %F
Icon=tallyvine
Terminal=false
Categories=Office;Spreadsheet;
MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;application/vnd.ms-excel;
StartupNotify=true
StartupWMClass=Tallyvine
DESKTOP

install -d "$root/usr/share/doc/tallyvine"
cat >"$root/usr/share/doc/tallyvine/README.Debian" <<'DOC'
Tallyvine opens its results (.xlsx, .docx) and its manual (.doc) with the
desktop's programs for those files (xdg-open): LibreOffice Calc and Writer, or
another office program that opens them. Old .xls workbooks are converted to
.xlsx with LibreOffice.
DOC

# The shared libraries, as dpkg-shlibdeps finds them for the program.
mkdir -p "$work/debian"
printf 'Source: tallyvine\n\nPackage: tallyvine\nArchitecture: any\n' >"$work/debian/control"
shlibs=$(cd "$work" && dpkg-shlibdeps -O "$root/usr/bin/tallyvine" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
depends="$shlibs, tkdnd, fonts-noto-cjk, fonts-dejavu-core, xdg-utils"
depends="$depends, libreoffice-calc | gnumeric, libreoffice-writer | abiword"

install -d "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: tallyvine
Version: $version
Architecture: $arch
Maintainer: Tallyvine developers <tallyvine@localhost>
Section: office
Priority: optional
Installed-Size: $(du -sk "$root/usr" | cut -f1)
Depends: $depends
Description: match two workbooks and run batch tools on a sheet
 A desktop utility in Simplified Chinese for office workers who keep lists of
 people in workbooks: it matches two workbooks row by row and appends fields
 of one to the other, runs batch tools on a sheet, and puts photos into a
 mail-merged Word document.
CONTROL

mkdir -p "$out"
deb="$out/tallyvine_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
