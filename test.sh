#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest;
# then builds the host programs and tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the tests once more that way.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

jobs=$(nproc)

# The whole-run tests write a 264 MiB device image per run; in a RAM file
# system they do not wait on the disk's writeback. Only where there is room.
shm_free_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
if [ -w /dev/shm ] && [ "${shm_free_kib:-0}" -gt $((8 * 1024 * 1024)) ]; then
  export TMPDIR=/dev/shm
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

if [ "${FWPROG_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DFWPROG_SANITIZE=ON
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize -j"$jobs" --output-on-failure -LE slow
fi
