#!/usr/bin/env bash
# Generates a small sample image set and links it into a load image:
#   make-sample-images.sh [--with-pba] OUTDIR
# OUTDIR receives raw/<kind>.bin (random data; the device tree compiled by dtc
# from scripts/sample/sample.dts), <kind>.fw (packed) and fwprog.elf,
# fwprog.bin and fwprog.map (the load image). Like the production set, the SD
# firmware update code (pba) is left out unless --with-pba is given.
# The tool is $FWPROG, else OUTDIR/../bin/fwprog, else build/bin/fwprog.
set -euo pipefail

with_pba=0
if [ "${1:-}" = "--with-pba" ]; then with_pba=1; shift; fi
[ $# -eq 1 ] || { echo "usage: $0 [--with-pba] OUTDIR" >&2; exit 2; }
out=$1
here=$(cd "$(dirname "$0")" && pwd)

tool=${FWPROG:-}
if [ -z "$tool" ]; then
  for t in "$(dirname "$out")/bin/fwprog" "$here/../build/bin/fwprog"; do
    if [ -x "$t" ]; then tool=$t; break; fi
  done
fi
[ -n "$tool" ] && [ -x "$tool" ] || { echo "$0: fwprog not found; set FWPROG" >&2; exit 1; }
command -v dtc >/dev/null || { echo "$0: dtc not found (package device-tree-compiler)" >&2; exit 1; }

mkdir -p "$out/raw"
# sizes in bytes: a full bootstrap, and odd lengths elsewhere so that the
# zero fill after the data is exercised
declare -A size=([bst]=2048 [bld]=75580 [pba]=131000 [sys]=393213 [dsp]=262147 [rom]=458751 [lnx]=327700 [rfs]=524289)
kinds=(bst bld sys dsp rom lnx rfs)
[ $with_pba -eq 1 ] && kinds+=(pba)

args=()
for k in "${kinds[@]}"; do
  head -c "${size[$k]}" /dev/urandom > "$out/raw/$k.bin"
  "$tool" pack "$k" "$out/raw/$k.bin" -o "$out/$k.fw" --version 1.1.0 >/dev/null
  args+=("--$k" "$out/$k.fw")
done
dtc -q -I dts -O dtb -o "$out/raw/dtb.bin" "$here/sample/sample.dts"
"$tool" pack dtb "$out/raw/dtb.bin" -o "$out/dtb.fw" --version 1.1.0 >/dev/null
args+=(--dtb "$out/dtb.fw")

"$tool" build "${args[@]}" -o "$out"
