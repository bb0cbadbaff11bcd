#!/usr/bin/env python3
"""Compares the tool runs over the outside workbooks kept by two builds
(TV_OUTSIDE_KEEP): every run folder holds the same files, and every workbook
or document the same parts, in the same order, with the same contents (the
zip's own times and compression aside). Prints what differs; exits 1 then.

    compare-runs.py FOLDER_A FOLDER_B
"""
import os
import sys
import zipfile


def files(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = path
    return out


def parts(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def first_difference(a, b):
    n = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"from byte {n}: {a[max(0, n - 40):n + 80]!r} / {b[max(0, n - 40):n + 80]!r}"


def compare(a_path, b_path):
    """What differs between two files, or None."""
    with open(a_path, "rb") as f:
        a = f.read()
    with open(b_path, "rb") as f:
        b = f.read()
    if a == b:
        return None
    if not (a.startswith(b"PK") and b.startswith(b"PK")):
        return "bytes differ " + first_difference(a, b)
    try:
        pa, pb = parts(a_path), parts(b_path)
    except zipfile.BadZipFile as e:
        return f"not a zip: {e}"
    if [n for n, _ in pa] != [n for n, _ in pb]:
        return f"parts differ: {[n for n, _ in pa]} / {[n for n, _ in pb]}"
    for (name, x), (_, y) in zip(pa, pb):
        if x != y:
            return f"part {name} differs " + first_difference(x, y)
    return None


def main():
    a_root, b_root = sys.argv[1], sys.argv[2]
    runs = lambda root: {d for d in os.listdir(root) if d.isdigit()}
    a_runs, b_runs = runs(a_root), runs(b_root)
    problems = []
    if a_runs != b_runs:
        problems.append(f"runs only in one: {sorted(a_runs ^ b_runs, key=int)[:20]}")
    compared = 0
    for run in sorted(a_runs & b_runs, key=int):
        fa, fb = files(os.path.join(a_root, run)), files(os.path.join(b_root, run))
        if set(fa) != set(fb):
            problems.append(f"run {run}: files only in one: {sorted(set(fa) ^ set(fb))}")
        for rel in sorted(set(fa) & set(fb)):
            compared += 1
            why = compare(fa[rel], fb[rel])
            if why:
                problems.append(f"run {run}: {rel}: {why}")
    for p in problems:
        print(p)
    print(f"{len(a_runs & b_runs)} runs, {compared} files compared, {len(problems)} differences")
    return 1 if problems or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
