#!/usr/bin/env bash
# Gathers small workbooks written by Excel (and other outside spreadsheet
# programs) from the test data of Debian source packages into a folder
# (default tests/data/outside), with a README naming each file's source
# package, licence and writer.
#
#   scripts/gather-outside-workbooks.sh [DEST]
#
# The sources come with `apt-get source`, through a private sources list and
# state folder made from this machine's own apt sources (the same addresses
# and suites, as deb-src): the machine's apt configuration is left alone.
# Downloads are kept under ${XDG_CACHE_HOME:-~/.cache}/tallyvine-outside.
# A file is kept only when its writer is the one listed (docProps/app.xml's
# Application of an .xlsx; for an .xls, the application name of its summary
# information) and it is at most 2 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
dest="$(realpath -m "${1:-tests/data/outside}")"
work="${XDG_CACHE_HOME:-$HOME/.cache}/tallyvine-outside"
python=/usr/bin/python3
max_bytes=$((2 * 1024 * 1024))

# package  path inside the unpacked source (below its top folder)
read -r -d '' manifest <<'EOF' || true
libapache-poi-java test-data/spreadsheet/47813.xlsx
libapache-poi-java test-data/spreadsheet/FormulaEvalTestData_Copy.xlsx
libapache-poi-java test-data/spreadsheet/53105.xlsx
libapache-poi-java test-data/spreadsheet/StructuredRefs-lots-with-lookups.xlsx
libapache-poi-java test-data/spreadsheet/51585.xlsx
libapache-poi-java test-data/spreadsheet/56644.xlsx
libapache-poi-java test-data/spreadsheet/dataValidationTableRange.xlsx
libapache-poi-java test-data/spreadsheet/46535.xlsx
libapache-poi-java test-data/spreadsheet/45544.xlsx
libapache-poi-java test-data/spreadsheet/47090.xlsx
libapache-poi-java test-data/spreadsheet/48923.xlsx
libapache-poi-java test-data/spreadsheet/49872.xlsx
libapache-poi-java test-data/spreadsheet/50096.xlsx
libapache-poi-java test-data/spreadsheet/51519.xlsx
libapache-poi-java test-data/spreadsheet/54084 - Greek - beyond BMP.xlsx
libapache-poi-java test-data/spreadsheet/AverageTaxRates.xlsx
libapache-poi-java test-data/spreadsheet/Booleans.xlsx
libapache-poi-java test-data/spreadsheet/SampleSS.xlsx
libapache-poi-java test-data/spreadsheet/SheetTabColors.xlsx
libapache-poi-java test-data/spreadsheet/SimpleWithComments.xlsx
libapache-poi-java test-data/spreadsheet/Tables.xlsx
libapache-poi-java test-data/spreadsheet/TwoSheetsOneHidden.xlsx
libapache-poi-java test-data/spreadsheet/WithChart.xlsx
libapache-poi-java test-data/spreadsheet/49783.xlsx
libapache-poi-java test-data/spreadsheet/53282.xlsx
libapache-poi-java test-data/spreadsheet/55906-MultiSheetRefs.xlsx
libapache-poi-java test-data/spreadsheet/56017.xlsx
libapache-poi-java test-data/spreadsheet/56502.xlsx
libapache-poi-java test-data/spreadsheet/57171_57163_57165.xlsx
libapache-poi-java test-data/spreadsheet/57523.xlsx
libapache-poi-java test-data/spreadsheet/58731.xlsx
libapache-poi-java test-data/spreadsheet/RepeatingRowsCols.xlsx
libapache-poi-java test-data/spreadsheet/NewlineInFormulas.xlsx
libapache-poi-java test-data/spreadsheet/61652.xlsx
libapache-poi-java test-data/spreadsheet/DataTableCities.xlsx
libapache-poi-java test-data/spreadsheet/conditional_formatting_with_formula_on_second_sheet.xlsx
libapache-poi-java test-data/spreadsheet/Intersection-52111-xssf.xlsx
libapache-poi-java test-data/spreadsheet/SimpleStrict.xlsx
libapache-poi-java test-data/spreadsheet/FillWithoutColor.xlsx
libapache-poi-java test-data/spreadsheet/StructuredReferences.xlsx
libapache-poi-java test-data/spreadsheet/VLookupFullColumn.xlsx
libapache-poi-java test-data/spreadsheet/customIndexedColors.xlsx
libapache-poi-java test-data/spreadsheet/48962.xlsx
libapache-poi-java test-data/spreadsheet/56011.xlsx
libapache-poi-java test-data/spreadsheet/61034.xlsx
libapache-poi-java test-data/spreadsheet/GeneralFormatTests.xlsx
libapache-poi-java test-data/spreadsheet/style-alternate-content.xlsx
libapache-poi-java test-data/spreadsheet/29982.xls
libapache-poi-java test-data/spreadsheet/19599-2.xls
libapache-poi-java test-data/spreadsheet/48703.xls
libapache-poi-java test-data/spreadsheet/46250.xls
libapache-poi-java test-data/spreadsheet/SimpleWithComments.xls
libapache-poi-java test-data/spreadsheet/SimpleWithAutofilter.xls
libapache-poi-java test-data/spreadsheet/13796.xls
libapache-poi-java test-data/spreadsheet/namedinput.xls
libapache-poi-java test-data/spreadsheet/DBCSSheetName.xls
libapache-poi-java test-data/spreadsheet/Employee.xls
libapache-poi-java test-data/spreadsheet/SampleSS.xls
libapache-poi-java test-data/spreadsheet/TwoSheetsOneHidden.xls
libapache-poi-java test-data/spreadsheet/HyperlinksOnManySheets.xls
libapache-poi-java test-data/spreadsheet/45538_form_Header.xls
libapache-poi-java test-data/spreadsheet/1904DateWindowing.xls
libapache-poi-java test-data/spreadsheet/maxindextest.xls
libapache-poi-java test-data/spreadsheet/SimpleWithImages-mac.xls
libapache-poi-java test-data/spreadsheet/51461.xls
libapache-poi-java test-data/spreadsheet/rk.xls
libxlsxwriter test/functional/xlsx_files/firstsheet01.xlsx
libxlsxwriter test/functional/xlsx_files/panes01.xlsx
libxlsxwriter test/functional/xlsx_files/set_selection02.xlsx
libxlsxwriter test/functional/xlsx_files/comment05.xlsx
libxlsxwriter test/functional/xlsx_files/defined_name01.xlsx
libxlsxwriter test/functional/xlsx_files/hyperlink04.xlsx
gnumeric samples/excel12/cellstyle.xlsx
gnumeric samples/excel/functions.xls
gnumeric samples/excel/lookfuns.xls
gnumeric samples/excel/sort.xls
libreoffice sc/qa/unit/data/xlsx/tdf95640.xlsx
libreoffice sc/qa/unit/data/xlsx/pivot_dark1.xlsx
libreoffice sc/qa/unit/data/xlsx/external-refs.xlsx
libreoffice sc/qa/uitest/data/tdf138089.xlsx
libreoffice sc/qa/unit/data/xlsx/button-form-control.xlsx
libreoffice sc/qa/unit/data/xlsx/customxml.xlsx
libreoffice sc/qa/unit/data/xlsx/tdf119190.xlsx
libreoffice sc/qa/unit/data/xlsx/tdf131424.xlsx
EOF

# Outside programs whose files are wanted (the Application they write).
writers='Microsoft Excel|Microsoft Macintosh Excel|Hancom Office Hancell|WPS|Kingsoft|Numbers|Google'

mkdir -p "$work"/{apt/lists/partial,apt/cache/archives/partial,apt/parts,sources,unpacked}
# deb-src lines for every deb line of the machine's apt sources.
"$python" - "$work/apt/sources.list" <<'PY'
import glob, re, sys
lines = []
def add(uris, suites, comps, opts):
    # A one-line entry names one suite: a deb822 stanza's suites each get one.
    for u in uris:
        for suite in suites:
            lines.append("deb-src %s%s %s %s" % ("[%s] " % opts if opts else "", u, suite, " ".join(comps)))
files = glob.glob("/etc/apt/sources.list") + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
for f in files:
    for line in open(f, encoding="utf-8", errors="replace"):
        line = line.split("#", 1)[0].strip()
        m = re.match(r"deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)", line)
        if m:
            lines.append("deb-src %s%s %s %s" % ("[%s] " % m.group(1) if m.group(1) else "",
                                                   m.group(2), m.group(3), m.group(4)))
for f in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    text = open(f, encoding="utf-8", errors="replace").read()
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        key = None
        for raw in stanza.splitlines():
            if raw.startswith("#"):
                continue
            if raw[:1] in (" ", "\t") and key:
                fields[key] += " " + raw.strip()
                continue
            if ":" in raw:
                key, value = raw.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        opts = "signed-by=%s" % fields["signed-by"] if "signed-by" in fields and "\n" not in fields["signed-by"] \
            and not fields["signed-by"].startswith("-----") else ""
        add(fields.get("uris", "").split(), fields.get("suites", "").split(),
            fields.get("components", "").split(), opts)
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
          -o "Dir::State=$work/apt" -o "Dir::Cache=$work/apt/cache" -o "APT::Sandbox::User=root")
echo "== the source lists"
apt-get "${apt_opts[@]}" -q update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }

mkdir -p "$dest"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
: >"$staging/found.tsv"
for pkg in $(awk '{print $1}' <<<"$manifest" | sort -u); do
  echo "== $pkg"
  (cd "$work/sources" && apt-get "${apt_opts[@]}" -q source --download-only "$pkg" >"$work/$pkg.log" 2>&1) || {
    echo "   not served: $(grep -m1 '^E:' "$work/$pkg.log" || true)" >&2
    continue
  }
  dsc="$(ls -t "$work/sources/${pkg}"_*.dsc | head -1)"
  version="$(sed -n 's/^Version: //p' "$dsc")"
  out="$work/unpacked/$pkg-$version"
  if [ ! -d "$out" ]; then
    mkdir -p "$out.tmp"
    v="${version#*:}"
    for t in "$work/sources/${pkg}_${v%-*}".orig.tar.* "$work/sources/${pkg}_${v}".debian.tar.*; do
      # Only the workbooks and the copyright file; a pattern that matches
      # nothing in one of the two archives is no fault.
      [ -f "$t" ] && { tar -xf "$t" -C "$out.tmp" --wildcards '*.xls' '*.xlsx' 'debian/copyright' \
                         2>/dev/null || true; }
    done
    mv "$out.tmp" "$out"
  fi
  licence="$(awk '/^Files: *\*$/ {f=1; next} f && /^License:/ {sub(/^License: */, ""); print; exit}' \
               "$out/debian/copyright" 2>/dev/null || true)"
  [ -n "$licence" ] || { echo "   no licence found: skipped" >&2; continue; }
  while IFS= read -r rel; do
    src="$(find "$out" -mindepth 1 -maxdepth 1 -type d ! -name debian | head -1)/$rel"
    [ -f "$src" ] || { echo "   missing: $rel" >&2; continue; }
    printf '%s\t%s\t%s\t%s\t%s\n' "$pkg" "$version" "$licence" "$rel" "$src" >>"$staging/found.tsv"
  done < <(awk -v p="$pkg" '$1 == p {sub(/^[^ ]+ /, ""); print}' <<<"$manifest")
done

# The writer of each file; those of a wanted writer and size go to DEST.
"$python" - "$staging/found.tsv" "$dest" "$max_bytes" "$writers" <<'PY'
import os, re, shutil, struct, sys, zipfile
import xlrd.compdoc

found, dest, max_bytes, writers = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
short = {"libapache-poi-java": "poi"}

def xlsx_writer(path):
    with zipfile.ZipFile(path) as z:
        if "docProps/app.xml" not in z.namelist():
            return ""
        x = z.read("docProps/app.xml").decode("utf-8", "replace")
    app = re.search(r"<(?:\w+:)?Application>([^<]*)<", x)
    ver = re.search(r"<(?:\w+:)?AppVersion>([^<]*)<", x)
    return (app.group(1).strip() if app else "") + (" " + ver.group(1) if ver else "")

def summary_app(stream):
    # The property set's PIDSI_APPNAME (0x12), a code-page or UTF-16 string.
    off = struct.unpack_from("<I", stream, 44)[0]
    _, count = struct.unpack_from("<II", stream, off)
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, off + 8 + 8 * i)
        if pid != 0x12:
            continue
        kind, n = struct.unpack_from("<II", stream, off + at)
        raw = stream[off + at + 8:]
        if kind == 0x1E:
            return raw[:n].split(b"\0")[0].decode("latin-1")
        if kind == 0x1F:
            return raw[:2 * n].decode("utf-16-le").split("\0")[0]
    return ""

def xls_writer(path):
    data = open(path, "rb").read()
    doc = xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w"))
    si = doc.get_named_stream("\x05SummaryInformation")
    app = summary_app(si) if si else ""
    book = doc.get_named_stream("Workbook") or doc.get_named_stream("Book") or b""
    build = struct.unpack_from("<H", book, 8)[0] if len(book) >= 12 else 0
    return app + (" (build %d)" % build if app and build else "")

rows = []
for line in open(found, encoding="utf-8"):
    pkg, version, licence, rel, src = line.rstrip("\n").split("\t")
    size = os.path.getsize(src)
    try:
        writer = xlsx_writer(src) if src.lower().endswith(".xlsx") else xls_writer(src)
    except Exception as e:
        writer = ""
    if not re.match(writers, writer) or size > max_bytes:
        print("   left out: %s (%s, %d bytes)" % (rel, writer or "writer unknown", size), file=sys.stderr)
        continue
    name = "%s_%s" % (short.get(pkg, pkg), re.sub(r"[^A-Za-z0-9._-]+", "_", os.path.basename(rel)))
    shutil.copyfile(src, os.path.join(dest, name))
    rows.append((name, pkg, version, rel, licence, writer))

with open(os.path.join(dest, "README.md"), "w", encoding="utf-8") as f:
    f.write("# Workbooks written by outside spreadsheet programs\n\n"
            "Gathered by `scripts/gather-outside-workbooks.sh` from the test data of Debian's\n"
            "source packages, each kept under its package's licence (the `Files: *` licence of\n"
            "its debian/copyright). The writer is the Application of docProps/app.xml (.xlsx)\n"
            "or the application name of the summary information and the build in the BOF\n"
            "record (.xls). Run the script again to make this folder anew.\n\n"
            "| file | source package | path in the source | licence | writer |\n"
            "|---|---|---|---|---|\n")
    for name, pkg, version, rel, licence, writer in sorted(rows):
        f.write("| %s | %s %s | %s | %s | %s |\n" % (name, pkg, version, rel, licence, writer))
print("%d files in %s" % (len(rows), dest))
PY
