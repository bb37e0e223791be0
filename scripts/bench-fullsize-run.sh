#!/usr/bin/env bash
# Runs the production-sized image set (bench-fullsize-imageset.sh) in the
# emulator and prints, for each build tree given, the best wall time of
# RUNS runs, the guest instructions, the simulated time and the ratio of
# simulated to wall time. Every tree links its own firmware with the same
# image data, and the runs of the trees alternate, so that two trees given
# together are measured side by side under the same load.
#   bench-fullsize-run.sh [-n RUNS] [-w WORKDIR] BUILD_DIR...
#                                       (default: 3 runs, a temporary directory)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

runs=3
work=
while getopts "n:w:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    w) work=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-w WORKDIR] BUILD_DIR..." >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] [-w WORKDIR] BUILD_DIR..." >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "$0: RUNS must be a positive number, not '$runs'" >&2; exit 2; }
if [ -z "$work" ]; then work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; else mkdir -p "$work"; fi

builds=()
for b in "$@"; do
  b=$(cd "$b" && pwd)
  [ -x "$b/bin/fwprog" ] || { echo "$0: $b/bin/fwprog not found" >&2; exit 1; }
  builds+=("$b")
done

# One image set, linked once per tree (the data files are generated once and kept).
for i in "${!builds[@]}"; do
  FWPROG=${builds[$i]}/bin/fwprog "$here/bench-fullsize-imageset.sh" "$work" >/dev/null
  rm -rf "$work/out$i"
  mv "$work/out" "$work/out$i"
done

now() { date +%s.%N; }
declare -a best insns simtime
for ((r = 1; r <= runs; r++)); do
  for i in "${!builds[@]}"; do
    t0=$(now)
    if ! "${builds[$i]}/bin/fwprog" sim "$work/out$i/fwprog.elf" >"$work/console$i.txt" 2>"$work/stderr$i.txt"; then
      echo "$0: the run of ${builds[$i]} did not end at address 0:" >&2
      tail -5 "$work/stderr$i.txt" >&2
      exit 1
    fi
    t1=$(now)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    # "run ended: ...; N instructions, simulated time S s"
    line=$(grep 'run ended:' "$work/stderr$i.txt" | tail -1)
    n=$(sed -E 's/.*; ([0-9]+) instructions,.*/\1/' <<<"$line")
    s=$(sed -E 's/.*simulated time ([0-9.]+) s.*/\1/' <<<"$line")
    printf 'run %d  %-40s %8.3f s\n' "$r" "${builds[$i]}" "$wall"
    if [ -z "${best[$i]:-}" ] || awk -v a="$wall" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$wall
    fi
    insns[$i]=$n
    simtime[$i]=$s
  done
done

printf '%-40s %10s %14s %12s %12s\n' "build (best of $runs)" "wall s" "guest instr" "simulated s" "sim/wall"
for i in "${!builds[@]}"; do
  awk -v b="${builds[$i]}" -v w="${best[$i]}" -v n="${insns[$i]}" -v s="${simtime[$i]}" \
    'BEGIN { printf "%-40s %10.3f %14d %12.3f %12.3f\n", b, w, n, s, s / w }'
done
if [ ${#builds[@]} -ge 2 ]; then
  awk -v a="${best[0]}" -v b="${best[${#builds[@]}-1]}" \
    'BEGIN { printf "speed-up of the last tree over the first: %.2fx\n", a / b }'
fi
