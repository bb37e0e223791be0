#!/usr/bin/env bash
# Runs a long seeded fault campaign over the cores and prints its table:
#   fault-campaign.sh [-j JOBS] [-n SEEDS] [-f FIRST] [-l LOG]
# SEEDS (default 2000) scenarios from seed FIRST (default 1), JOBS at a time
# (default: the number of cores). Each scenario is a whole programming run
# of the sample set under generated faults, judged by the test-side device
# reader. The table counts runs, ok, reported failures, false successes
# (a partition reported success that the flash does not hold), stops (the
# run did not reach address 0) and crashes (the emulator or tool died), and
# lists the seeds of each false success, stop and crash; LOG (default
# fault-campaign.log in the build directory) keeps every scenario's fault
# lines, the commands that repeat it and the reader's findings.
# The worker is $FAULT_CAMPAIGN, else build/bin/fault-campaign.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
seeds=2000
first=1
log=""
while getopts "j:n:f:l:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    n) seeds=$OPTARG ;;
    f) first=$OPTARG ;;
    l) log=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] [-n SEEDS] [-f FIRST] [-l LOG]" >&2; exit 2 ;;
  esac
done
for v in "$jobs" "$seeds" "$first"; do
  [[ $v =~ ^[0-9]+$ ]] || { echo "$0: '$v' is not a number" >&2; exit 2; }
done
[ "$jobs" -ge 1 ] && [ "$seeds" -ge 1 ] || { echo "$0: -j and -n take at least 1" >&2; exit 2; }

worker=${FAULT_CAMPAIGN:-$here/../build/bin/fault-campaign}
[ -x "$worker" ] || { echo "$0: $worker not found; build first or set FAULT_CAMPAIGN" >&2; exit 1; }
log=${log:-$(dirname "$worker")/../fault-campaign.log}

# chunks of a few seeds each, so the jobs stay busy to the end
chunk=$(( (seeds + jobs * 8 - 1) / (jobs * 8) ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for (( s = first; s < first + seeds; s += chunk )); do
  n=$(( first + seeds - s < chunk ? first + seeds - s : chunk ))
  echo "$s $n"
done | xargs -P "$jobs" -L 1 sh -c '"$0" "$2" "$3" > "$1/$2.out" 2> "$1/$2.err" ||
  echo "fault-campaign: worker for seeds from $2 failed: $(cat "$1/$2.err")" >&2' "$worker" "$out" || true

for f in $(cd "$out" && ls -- *.out | sort -n); do cat "$out/$f"; done > "$log"
awk -v expected="$seeds" '
  /^seed / {
    runs++; v = $3; count[v]++
    if (v == "false-success" || v == "stop" || v == "crash") list[v] = list[v] " " $2
    split($4, nd, "="); if (nd[2] > 0) { needless++; nlist = nlist " " $2 }
  }
  END {
    printf "%-10s %-6s %-18s %-16s %-6s %-7s\n", "runs", "ok", "reported failures", "false successes", "stops", "crashes"
    printf "%-10d %-6d %-18d %-16d %-6d %-7d\n", runs, count["ok"], count["reported-failure"], count["false-success"], count["stop"], count["crash"]
    if (runs < expected) printf "missing: %d of %d seeds did not report (a worker died)\n", expected - runs, expected
    printf "false successes:%s\n", list["false-success"] == "" ? " none" : list["false-success"]
    printf "stops:%s\n", list["stop"] == "" ? " none" : list["stop"]
    printf "crashes:%s\n", list["crash"] == "" ? " none" : list["crash"]
    printf "runs that failed a partition whose image, entry and blocks were sound: %d%s\n", needless, nlist
  }' "$log"
echo "details: $log"
