#!/usr/bin/env bash
# The workbooks the Excel stand-in of the Windows tests hands back from
# SaveAs: the fixtures' .xls converted by LibreOffice, a writer not ours.
set -euo pipefail
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
soffice --headless --norestore "-env:UserInstallation=file://$profile" \
  --convert-to "xlsx:Calc MS Excel 2007 XML" --outdir . \
  ../tools/merged.xls ../xls/xlwt_types.xls
