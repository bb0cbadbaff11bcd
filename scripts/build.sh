#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1).
# Further arguments go to CMake when it configures the folder; after
# "--target NAME" only that target (and what it needs) is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
configure=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = --target ] && [ $# -ge 2 ]; then
    targets+=(--target "$2")
    shift 2
  else
    configure+=("$1")
    shift
  fi
done
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}"
fi
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
