#!/usr/bin/env bash
# Builds a production-sized image set (about 60 MB: the data lengths of the
# shipped set, the device tree padded by dtc to its length) and reports the
# size of the load image, the room left below the mailboxes and the time the
# pack and build steps take.
#   bench-fullsize-imageset.sh [WORKDIR]     (default: a temporary directory)
# Image data already in WORKDIR at its full length is kept, so that builds
# of two trees can be given the same inputs.
# The tool is $FWPROG, else build/bin/fwprog.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=${FWPROG:-$here/../build/bin/fwprog}
[ -x "$tool" ] || { echo "$0: fwprog not found; set FWPROG" >&2; exit 1; }

if [ $# -ge 1 ]; then work=$1; mkdir -p "$work"; else work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi

declare -A size=([bst]=2048 [bld]=75580 [sys]=5733664 [dsp]=5074944 [rom]=21305344 [lnx]=5410616 [rfs]=25165824)
now() { date +%s.%N; }

t0=$(now)
args=()
for k in bst bld sys dsp rom lnx rfs; do
  [ -f "$work/$k.bin" ] && [ "$(stat -c %s "$work/$k.bin")" -eq "${size[$k]}" ] && continue
  head -c "${size[$k]}" /dev/urandom > "$work/$k.bin"
done
dtc -q -S 11744 -I dts -O dtb -o "$work/dtb.bin" "$here/sample/sample.dts"
t1=$(now)
for k in bst bld sys dsp rom lnx dtb rfs; do
  "$tool" pack "$k" "$work/$k.bin" -o "$work/$k.fw" --version 1.1.0 >/dev/null
  args+=("--$k" "$work/$k.fw")
done
t2=$(now)
"$tool" build "${args[@]}" -o "$work/out" | tee "$work/build.txt"
t3=$(now)

elf=$work/out/fwprog.elf
sym() { arm-none-eabi-nm "$elf" | awk -v s="$1" '$3 == s { print "0x" $1 }'; }
end_image=$(sym __END_FIRMWARE_IMAGE__)
noinit=$(sym __noinit_start)
end=$(sym end)
bin=$(stat -c %s "$work/out/fwprog.bin")
data=0
for k in bst bld sys dsp rom lnx dtb rfs; do data=$((data + $(stat -c %s "$work/$k.bin"))); done

printf 'image data          %d bytes\n' "$data"
printf 'load image          %d bytes (fwprog.bin), 0x00100000-%s\n' "$bin" "$end_image"
printf 'no-init section at  %s  (load image below it: %s)\n' "$noinit" "$([ $((end_image)) -le $((noinit)) ] && echo yes || echo NO)"
printf 'program ends at     %s, %d bytes below the mailboxes at 0x03da0000\n' "$end" $((0x03da0000 - end))
awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" 'BEGIN { printf "generate %.2f s, pack %.2f s, build %.2f s\n", b - a, c - b, d - c }' 
[ $((end_image)) -le $((noinit)) ] && [ $((end)) -le $((0x03da0000)) ]
