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

exec build/bin/fwprog sim "$elf" --result build/result.bin "$@"
