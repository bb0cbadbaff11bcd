#!/usr/bin/env bash
# Makes res/UserGuide.doc (Word 97) from its source res/manual/UserGuide.fodt
# with LibreOffice, headless, in a private profile and a private folder.
set -euo pipefail
cd "$(dirname "$0")/.."
office=$(command -v soffice || command -v libreoffice || true)
if [ -z "$office" ]; then
  echo "LibreOffice (soffice) is needed: scripts/install-deps.sh installs it" >&2
  exit 1
fi
work=$(mktemp -d /tmp/tallyvine-manual-XXXXXX)
trap 'rm -rf "$work"' EXIT
timeout 300 "$office" --headless --norestore "-env:UserInstallation=file://$work/profile" \
  --convert-to 'doc:MS Word 97' --outdir "$work/out" res/manual/UserGuide.fodt >/dev/null
# A Word 97 document is an OLE2 compound file.
if [ "$(head -c 8 "$work/out/UserGuide.doc" | od -An -tx1 | tr -d ' \n')" != "d0cf11e0a1b11ae1" ]; then
  echo "LibreOffice wrote no Word document" >&2
  exit 1
fi
mv "$work/out/UserGuide.doc" res/UserGuide.doc
echo "res/UserGuide.doc written"
