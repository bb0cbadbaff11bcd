#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
if [ -x build/src/app/tk/tallyvine ]; then
  exec build/src/app/tk/tallyvine "$@"
fi
# Until the window is built: show what the reader sees in a sample workbook.
exec build/src/sheetdump tests/data/xlsx/chinese_texts_openpyxl.xlsx
