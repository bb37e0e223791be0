#!/usr/bin/env bash
# Builds everything (installing missing Debian packages first) and runs the
# programmer's main job in the emulator: a sample image set is generated,
# linked into the load image and programmed onto a fresh emulated NAND device.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

elf=build/firmware/fwprog.elf
if [ -x scripts/make-sample-images.sh ]; then
  bash scripts/make-sample-images.sh build/sample
  elf=build/sample/fwprog.elf
fi

# A fresh, erased device in memory for every run (pass --nand FILE to keep
# one). The console goes to stdout; the NAND figures and the run's end to
# stderr; then the 68-byte result record from the mailbox at 0x03DA0000:
# Magic, BadBlockInfo and the status word of partitions 0 to 14.
# The exit status is the tool's: 0 success, 3 a partition failed, 4 the run
# stopped before its end (README, "Exit status").
status=0
rm -f build/result.bin
build/bin/fwprog sim "$elf" --result build/result.bin "$@" || status=$?
if [ -f build/result.bin ]; then
  echo "result mailbox (build/result.bin):"
  od -A d -t x4 -v build/result.bin
fi
exit "$status"
