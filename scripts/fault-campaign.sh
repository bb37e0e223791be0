#!/usr/bin/env bash
# Runs a long seeded fault campaign over the cores and prints its table:
#   fault-campaign.sh [-c] [-j JOBS] [-n SEEDS] [-f FIRST] [-l LOG]
# SEEDS (default 2000) scenarios from seed FIRST (default 1), JOBS at a time
# (default: the number of cores). Each scenario is a whole programming run
# of the sample set under generated faults, judged by the test-side device
# reader; with -c each is a chain of two or three runs on one device, the
# earlier ones faulted or stopped, every run judged after it. The table
# counts (chains and) runs by verdict: ok, reported failures, false
# successes (a partition reported success that the flash does not hold),
# needless failures (a partition failed that a correct programmer would not
# have failed, tests/system/Verdict.h), stops (the run did not reach
# address 0) and crashes (the emulator or tool died), and lists the seeds
# of each false success, needless failure and crash (and, for single runs,
# stop: there a stop is unexpected). LOG (default fault-campaign.log, or
# chain-campaign.log with -c, in the build directory) keeps every
# scenario's fault lines, the commands that repeat it and the reader's
# findings. The worker is $FAULT_CAMPAIGN, else build/bin/fault-campaign.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)
seeds=2000
first=1
log=""
chains=""
usage="usage: $0 [-c] [-j JOBS] [-n SEEDS] [-f FIRST] [-l LOG]"
while getopts "cj:n:f:l:" opt; do
  case $opt in
    c) chains=-c ;;
    j) jobs=$OPTARG ;;
    n) seeds=$OPTARG ;;
    f) first=$OPTARG ;;
    l) log=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
for v in "$jobs" "$seeds" "$first"; do
  [[ $v =~ ^[0-9]+$ ]] || { echo "$0: '$v' is not a number" >&2; exit 2; }
done
[ "$jobs" -ge 1 ] && [ "$seeds" -ge 1 ] || { echo "$0: -j and -n take at least 1" >&2; exit 2; }

worker=${FAULT_CAMPAIGN:-$here/../build/bin/fault-campaign}
[ -x "$worker" ] || { echo "$0: $worker not found; build first or set FAULT_CAMPAIGN" >&2; exit 1; }
kind=$([ -n "$chains" ] && echo chain || echo fault)
log=${log:-$(dirname "$worker")/../$kind-campaign.log}

# chunks of a few seeds each, so the jobs stay busy to the end
chunk=$(( (seeds + jobs * 8 - 1) / (jobs * 8) ))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for (( s = first; s < first + seeds; s += chunk )); do
  n=$(( first + seeds - s < chunk ? first + seeds - s : chunk ))
  echo "$s $n"
done | xargs -P "$jobs" -L 1 sh -c '"$0" $2 "$3" "$4" > "$1/$3.out" 2> "$1/$3.err" ||
  echo "fault-campaign: worker for seeds from $3 failed: $(cat "$1/$3.err")" >&2' "$worker" "$out" "$chains" || true

for f in $(cd "$out" && ls -- *.out | sort -n); do cat "$out/$f"; done > "$log"
# "seed N verdict" for a single run, "chain N verdict,verdict[,verdict]"
awk -v expected="$seeds" '
  function note(v, seed) {
    if (v == "false-success" || v == "needless-failure" || v == "crash" || (v == "stop" && !chains))
      if (!(v SUBSEP seed in listed)) { listed[v, seed] = 1; list[v] = list[v] " " seed }
  }
  /^seed / { runs++; count[$3]++; note($3, $2) }
  /^chain / {
    chains++; n = split($3, vs, ",")
    for (i = 1; i <= n; i++) { runs++; count[vs[i]]++; note(vs[i], $2) }
  }
  function seeds(v) { return list[v] == "" ? " none" : list[v] }
  END {
    head = chains ? sprintf("%-8s ", "chains") : ""
    row = chains ? sprintf("%-8d ", chains) : ""
    printf "%s%-8s %-6s %-18s %-16s %-17s %-6s %-7s\n", head, "runs", "ok", "reported failures", "false successes",
      "needless failures", "stops", "crashes"
    printf "%s%-8d %-6d %-18d %-16d %-17d %-6d %-7d\n", row, runs, count["ok"], count["reported-failure"],
      count["false-success"], count["needless-failure"], count["stop"], count["crash"]
    done = chains ? chains : runs
    if (done < expected) printf "missing: %d of %d seeds did not report (a worker died)\n", expected - done, expected
    printf "false successes:%s\n", seeds("false-success")
    printf "needless failures:%s\n", seeds("needless-failure")
    printf "crashes:%s\n", seeds("crash")
    if (!chains) printf "stops:%s\n", seeds("stop")
  }' "$log"
echo "details: $log"
