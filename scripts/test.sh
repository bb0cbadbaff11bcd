#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (the window tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
cd build
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" ctest --output-on-failure -j2 --timeout 900
