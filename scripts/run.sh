#!/usr/bin/env bash
# Installs what is missing (LibreOffice included), builds, puts the program
# into the desktop's menu, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
bash scripts/install-desktop.sh build/src/app/tk/tallyvine
exec build/src/app/tk/tallyvine
