#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

# --windows: only what the Windows build and its tests need (build-windows.sh,
# test-windows.sh): the MinGW-w64 cross compiler (posix threads), its zlib,
# Wine to run the result, dpkg-dev to unpack Debian's source packages.
if [ "${1:-}" = "--windows" ]; then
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
  libdeflate-dev libisal-dev libpugixml-dev libgtest-dev libgmock-dev
  tcl8.6-dev tk8.6-dev tkdnd
  # running the program
  fonts-noto-cjk fonts-dejavu-core xdg-utils
  # tests: outside writers and readers, a display for the window
  python3 python3-openpyxl python3-xlwt python3-xlrd python3-docx libxlsxwriter-dev
  # writes the Excel 95 (BIFF7) fixture of tests/data/xls (only to make fixtures again)
  gnumeric
  # runs the LibreOffice macro of tests/data/refs (only to make fixtures again)
  libreoffice-script-provider-python
  # the match benchmark's outside comparison
  python3-pandas
  xvfb xauth x11-apps x11-utils imagemagick
)

# LibreOffice: headless conversion and outside reading of what we write.
lo_packages=(libreoffice-calc-nogui libreoffice-writer-nogui)
fi

missing=()
for p in "${packages[@]}" ${lo_packages[@]+"${lo_packages[@]}"}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Either flavour of LibreOffice Calc/Writer will do.
if dpkg-query -W -f='${Status}' libreoffice-calc 2>/dev/null | grep -q 'install ok installed'; then
  missing=("${missing[@]/libreoffice-calc-nogui}")
fi
if dpkg-query -W -f='${Status}' libreoffice-writer 2>/dev/null | grep -q 'install ok installed'; then
  missing=("${missing[@]/libreoffice-writer-nogui}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ "${#filtered[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${filtered[@]}"
fi
