#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for $1 seconds (default 60)
# on its seed corpus. A crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DTV_FUZZ=ON -DTV_TESTS=OFF -DTV_GUI=OFF
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="fuzz/seeds/${name#fuzz_}"
  work=$(mktemp -d)
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" "$seeds" 2>&1 | tail -n 12
  rm -rf "$work"
done
