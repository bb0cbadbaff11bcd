#!/usr/bin/env bash
# Installs what is missing (LibreOffice Calc and Writer with their windows,
# unless the desktop has an office program for .xlsx), builds the program
# alone (not the tests or benchmarks), puts it into the desktop's menu, and
# starts it with the files given, if any.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --desktop
bash scripts/build.sh build --target tallyvine
bash scripts/install-desktop.sh build/src/app/tk/tallyvine
exec build/src/app/tk/tallyvine "$@"
