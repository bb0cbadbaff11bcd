#!/usr/bin/env bash
# Builds Tallyvine for 64-bit Windows on Debian 12 (cross-compiled with
# MinGW-w64) and packs the portable zip dist/Tallyvine-<version>-win64.zip:
# tallyvine.exe, the Tcl and Tk DLLs with their script folders, the manual and
# icon of res/, and the licence texts of everything inside. Prints the zip's
# path last. Build folder: build-win/ (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir="${1:-build-win}"
jobs="$(nproc)"

bash scripts/install-deps.sh --windows
source scripts/windows-deps.sh
tv_win_build_deps "$jobs"
export TV_WIN_DEPS

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTV_WIN_DEPS="$TV_WIN_DEPS" -DCMAKE_BUILD_TYPE=Release -DTV_ISAL=OFF -DTV_TESTS=OFF
fi
cmake --build "$dir" -j"$jobs" --target tallyvine

version=$(sed -n 's/^project(tallyvine VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="Tallyvine-$version-win64"
stage="$dir/dist/$name"
rm -rf "$stage"
mkdir -p "$stage/lib" "$stage/res" "$stage/licences"
cp "$dir/src/app/tk/tallyvine.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/tallyvine.exe"
cp "$TV_WIN_DEPS"/bin/tcl86*.dll "$TV_WIN_DEPS"/bin/tk86*.dll "$stage/"
# Tcl's and Tk's scripts, and the Tcl modules Tk loads (msgcat).
cp -r "$TV_WIN_DEPS/lib/tcl8.6" "$TV_WIN_DEPS/lib/tk8.6" "$TV_WIN_DEPS/lib/tcl8" "$stage/lib/"
rm -rf "$stage/lib/tk8.6/demos" "$stage/lib/tk8.6/images"
cp res/UserGuide.doc res/tallyvine.ico "$stage/res/"
cp "$TV_WIN_DEPS"/licences/*.txt "$stage/licences/"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.txt"
cp /usr/share/doc/g++-mingw-w64-x86-64-posix/copyright "$stage/licences/gcc-runtime.txt"

mkdir -p dist
zip="$root/dist/$name.zip"
rm -f "$zip"
(cd "$dir/dist" && zip -qr -X "$zip" "$name")
echo "$zip"
