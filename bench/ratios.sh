#!/usr/bin/env bash
# Runs every paired benchmark pinned to one core and prints the table of median ratios, each
# measured against its baseline in the same repetitions.
# Usage: bench/ratios.sh [build-dir] [core]   (defaults: build, the last core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
core=${2:-$(($(nproc) - 1))}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in imageops g4 tiff png_save jpeg; do
  exe=$dir/bench/bench_$b
  [ -x "$exe" ] || { echo "missing $exe (build with -DQEL_BENCH=ON)" >&2; exit 1; }
  taskset -c "$core" "$exe" --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null 2>"$out/$b.err" \
    || { cat "$out/$b.err" >&2; exit 1; }
done
/usr/bin/python3 - "$out" <<'PY'
import json, re, sys, pathlib

# (name pattern, what it measures, how the ratio reads, goal)
ROWS = [
    (r"BM_Mirror/(\d+)", "mirror vs memcpy, {} bits", "bandwidth share", ">= 0.8"),
    (r"BM_UpsideDown/(\d+)", "upside down vs memcpy, {} bits", "bandwidth share", ">= 0.8"),
    (r"BM_Turn90/(\d+)", "quarter turn 90 vs memcpy, {} bits", "bandwidth share", ">= 0.5"),
    (r"BM_Turn270/(\d+)", "quarter turn 270 vs memcpy, {} bits", "bandwidth share", ">= 0.5"),
    (r"BM_Decode/(\d+)", "G4 decode vs libtiff: {}", "libtiff time / ours", ">= 1.0"),
    (r"BM_Encode/(\d+)", "G4 encode vs libtiff: {}", "libtiff time / ours", ">= 1.0"),
    (r"BM_TiffRead", "TIFF G4 read vs libtiff scanline read", "our time / libtiff", "<= 1.05"),
    (r"BM_PngSave", "PNG save vs libpng direct", "our time / libpng", "(kept)"),
    (r"BM_Jpeg(\w+)", "JPEG {}", "our time / libjpeg", "(kept)"),
]
found = []
for f in sorted(pathlib.Path(sys.argv[1]).glob("*.json")):
    for b in json.load(open(f))["benchmarks"]:
        if b.get("aggregate_name") != "median" or "ratio" not in b:
            continue
        for pat, what, reads, goal in ROWS:
            m = re.match(pat, b["run_name"])
            if m:
                arg = b.get("label") or (m.group(1) if m.groups() else "")
                found.append((what.format(arg), reads, goal, b["ratio"]))
                break
w = max(len(r[0]) for r in found)
print(f"{'path':<{w}}  {'median ratio':>12}  {'goal':<8}  reads as")
for what, reads, goal, ratio in found:
    print(f"{what:<{w}}  {ratio:>12.3f}  {goal:<8}  {reads}")
PY
