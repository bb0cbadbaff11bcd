#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
#
# LibreOffice converts .xls workbooks and, in the tests, reads what we write.
# The program shows its results and the manual in the desktop's office
# program, so Calc and Writer come with their windows (libreoffice-calc,
# libreoffice-writer; the flavour without a window is replaced): for the tests
# too, where the package test installs the program with its dependencies met.
# --desktop (scripts/run.sh, a user's desktop): when the desktop already opens
# .xlsx files with an office program of its own, either flavour will do.
set -euo pipefail

desktop=0
windows=0
for arg in "$@"; do
  case "$arg" in
    --desktop) desktop=1 ;;
    --windows) windows=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# --windows: only what the Windows build and its tests need (build-windows.sh,
# test-windows.sh): the MinGW-w64 cross compiler (posix threads), its zlib,
# Wine to run the result, dpkg-dev to unpack Debian's source packages.
if [ "$windows" = 1 ]; then
  packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools libz-mingw-w64-dev wine wine64 dpkg-dev
    cmake ninja-build pkg-config zip unzip libgtest-dev
    xvfb xauth x11-utils xdotool
  )
  lo_packages=()
else
packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libdeflate-dev libisal-dev libpugixml-dev libgtest-dev libgmock-dev zlib1g-dev
  tcl8.6-dev tk8.6-dev tkdnd
  # running the program
  fonts-noto-cjk fonts-dejavu-core xdg-utils
  # tests: outside writers and readers, a display for the window
  python3 python3-openpyxl python3-xlwt python3-xlrd python3-docx libxlsxwriter-dev
  # writes the Excel 95 (BIFF7) fixture of tests/data/xls (only to make fixtures again)
  gnumeric
  # runs the LibreOffice macro of tests/data/refs (only to make fixtures again)
  libreoffice-script-provider-python
  # drives LibreOffice from Python for tests/data/tools/merge (only to make fixtures again)
  python3-uno
  # the match benchmark's outside comparison
  python3-pandas
  xvfb xauth x11-apps x11-utils imagemagick
)

lo_packages=(libreoffice-calc libreoffice-writer)
# On a desktop whose program for workbooks (or for Word documents) is another
# office program, that program shows them: LibreOffice then only converts.
other_office() {
  local default
  default=$(xdg-mime query default "$1" 2>/dev/null || true)
  case "$default" in
    "" | libreoffice*) return 1 ;;
    *) echo "the desktop opens $1 with $default"; return 0 ;;
  esac
}
# (Both flavours share LibreOffice's core, so Calc and Writer come in one.)
if [ "$desktop" = 1 ] && command -v xdg-mime >/dev/null &&
  other_office application/vnd.openxmlformats-officedocument.spreadsheetml.sheet &&
  other_office application/msword; then
  lo_packages=(libreoffice-calc-nogui libreoffice-writer-nogui)
fi
fi

missing=()
for p in "${packages[@]}" ${lo_packages[@]+"${lo_packages[@]}"}; do
  installed "$p" || missing+=("$p")
done
# Where the flavour without a window will do, the one with a window does too.
filtered=()
for p in "${missing[@]}"; do
  case "$p" in
    libreoffice-calc-nogui) installed libreoffice-calc && continue ;;
    libreoffice-writer-nogui) installed libreoffice-writer && continue ;;
  esac
  filtered+=("$p")
done

if [ "${#filtered[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${filtered[@]}"
fi
