#!/usr/bin/env bash
# Builds the test programs for Windows (cross-compiled as build-windows.sh
# does) and runs them under Wine with a private prefix in the build folder,
# on a virtual display: the platform layer, cell text, the readers, the
# application driven through the in-memory window, and the real Tk window
# (its layout, boxes and dialogs, and the worker behind it); then what every
# tool saved from the outside workbooks is compared with what the Linux build
# saves from them (when build/ is there). Build folder: build-win-tests/ (or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir="${1:-build-win-tests}"
jobs="$(nproc)"

bash scripts/install-deps.sh --windows
source scripts/windows-deps.sh
tv_win_build_deps "$jobs"
export TV_WIN_DEPS

# GoogleTest for Windows, from Debian's googletest sources (libgtest-dev).
gtest_version=$(dpkg-query -W -f '${Version}' libgtest-dev)
if [ ! -f "$TV_WIN_DEPS/.gtest-gmock-$gtest_version" ]; then
  work="$tv_win_cache_root/work"
  tv_win_write_toolchain "$work/toolchain.cmake"
  rm -rf "$work/gtest-build"
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$TV_WIN_DEPS" -DBUILD_GMOCK=ON >"$work/gtest.log"
  cmake --build "$work/gtest-build" -j"$jobs" >>"$work/gtest.log"
  cmake --install "$work/gtest-build" >>"$work/gtest.log"
  touch "$TV_WIN_DEPS/.gtest-gmock-$gtest_version"
fi

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTV_WIN_DEPS="$TV_WIN_DEPS" -DCMAKE_BUILD_TYPE=Release -DTV_ISAL=OFF
fi
programs=(tests_platform tests_sources tests_formats tests_app tests_tk)
cmake --build "$dir" -j"$jobs" --target "${programs[@]}"

export WINEPREFIX="$root/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
XVFB=(xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "${XVFB[@]}" wineboot -i >/dev/null 2>&1
fi
# Xvfb has no window manager. Told so, Wine frames the test programs' windows
# itself and does not wait (two seconds each) for a manager to take a closed
# window away. The zip's program at the end is seen as a user sees it, in
# windows Wine hands to a window manager.
x11_driver='HKCU\Software\Wine\X11 Driver'
"${XVFB[@]}" wine reg add "$x11_driver" /v Managed /d N /f >/dev/null 2>&1
wineserver -w
# The window tests load Tcl and Tk as the program does: the libraries beside
# the test programs, their script folders named as an installed Tcl names them.
cp "$TV_WIN_DEPS"/bin/tcl86*.dll "$TV_WIN_DEPS"/bin/tk86*.dll "$dir/tests/"
TCL_LIBRARY=$(winepath -w "$TV_WIN_DEPS/lib/tcl8.6" 2>/dev/null)
TK_LIBRARY=$(winepath -w "$TV_WIN_DEPS/lib/tk8.6" 2>/dev/null)
export TCL_LIBRARY TK_LIBRARY
status=0
# The tool runs over the outside workbooks are kept, to be compared with
# Linux's below.
rm -rf "$dir/runs-windows" "$dir/runs-linux"
mkdir -p "$dir/runs-windows"
for p in "${programs[@]}"; do
  echo "== $p (Wine)"
  # The tests find their data by the build machine's paths: started from a
  # folder of the Unix file system, Wine resolves them on its drive Z:.
  # Each program gets a display of its own: a Wine server still running for
  # the one before would hand it that program's display, gone by now, and no
  # window could be made.
  wineserver -k 2>/dev/null || true
  (cd "$dir/tests" && TV_OUTSIDE_KEEP="$root/$dir/runs-windows" "${XVFB[@]}" wine "./$p.exe" --gtest_brief=1) ||
    status=1
done

# What every tool saved from the outside workbooks under Windows, against
# what the Linux build saves from the same runs (which openpyxl and
# LibreOffice read back there): the same files, the same parts, the same
# bytes in each.
echo "== the tools' results: Windows against Linux"
if [ -f build/build.ninja ]; then
  cmake --build build -j"$jobs" --target tests_app >/dev/null
  TV_OUTSIDE_EVERY=3 TV_OUTSIDE_KEEP="$root/$dir/runs-linux" build/tests/tests_app \
    --gtest_filter='OutsideTools.*' --gtest_brief=1 || status=1
  python3 scripts/compare-runs.py "$dir/runs-linux" "$dir/runs-windows" || status=1
else
  echo "no Linux build (build/, made by scripts/test.sh): left out"
fi

# The portable zip itself, started as a user starts it.
echo "== the zip under Wine"
wineserver -k 2>/dev/null || true
"${XVFB[@]}" wine reg delete "$x11_driver" /v Managed /f >/dev/null 2>&1 || true
wineserver -w
log="$dir/build-windows.log"
# The zip is made in the same build folder: the program shares the tests'
# objects, so nothing is compiled twice.
if ! bash scripts/build-windows.sh "$dir" >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "the Windows build failed (its whole output: $log)" >&2
  exit 1
fi
zip=$(tail -1 "$log")
bash scripts/smoke-windows.sh "$zip" "$WINEPREFIX" || status=1
exit $status
