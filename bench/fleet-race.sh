#!/usr/bin/env bash
# The fleet walk (examples/fleet-race.sh) on a big fleet, pinned to two cores, timing the commands'
# own work apart from the shell, jq and python3 that shape their requests:
#   bench/fleet-race.sh [BRIGHTWAKE] [FORMAT]
# BRIGHTWAKE defaults to build-bench/brightwake (the optimised build of docs/performance.md), FORMAT
# to sailgp-csv. The fleet is 10 boats, 10 samples a second, 4 laps: 69 minutes of recording, 41,600
# rows a boat (../shared/tools/gen-fleet.py; BW_BENCH_FLEET names a fleet already written).
# BW_BENCH_CORES (default 0,1) the cores. Prints the imports' time (each `brightwake invoke`, process
# and all), the session's time (the walk's batch requests replayed at once through one `brightwake
# batch`) and their sum. BW_BENCH_KEEP keeps the work folder (requests, replies, library).
set -euo pipefail
cd "$(dirname "$0")/.."
bw="$(realpath "${1:-build-bench/brightwake}")"
format="${2:-sailgp-csv}"
cores="${BW_BENCH_CORES:-0,1}"
work="$(mktemp -d)"
trap '[ -n "${BW_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
fleet="${BW_BENCH_FLEET:-}"
if [ -z "$fleet" ]; then
  fleet="$work/fleet"
  python3 ../shared/tools/gen-fleet.py "$fleet" --boats 10 --hz 10 --laps 4 >/dev/null
fi

# Each invoke timed from its start to its end; the batch passed through.
cat >"$work/timed-brightwake" <<EOF
#!/usr/bin/env bash
if [ "\$1" = invoke ]; then
  start=\$(date +%s%N)
  "$bw" "\$@"
  status=\$?
  echo "\$2 \$(( (\$(date +%s%N) - start) / 1000000 ))" >>"$work/invokes.txt"
  exit \$status
fi
exec "$bw" "\$@"
EOF
chmod +x "$work/timed-brightwake"

export BRIGHTWAKE_DATA_DIR="$work/data"
BRIGHTWAKE="$work/timed-brightwake" FLEET_RACE_REQUESTS="$work/requests.jsonl" \
  taskset -c "$cores" examples/fleet-race.sh "$fleet" "$format" >"$work/summary.txt"
# The session's requests again, read as fast as the batch takes them (the same library, the same
# answers: the cut entries are written again with the same bytes).
start=$(date +%s%N)
taskset -c "$cores" "$bw" batch <"$work/requests.jsonl" >"$work/replies.jsonl"
session_ms=$(( ($(date +%s%N) - start) / 1000000 ))
refused="$(jq -c 'select(.ok != true)' "$work/replies.jsonl" | head -3)"
[ -z "$refused" ] || { echo "bench/fleet-race.sh: the replay was refused: $refused" >&2; exit 1; }

boats="$(jq '.boats | length' "$fleet/course.json")"
rows="$(head -1 "$work/summary.txt")"
imports_ms="$(awk '{ s += $2 } END { print s }' "$work/invokes.txt")"
echo "fleet: $boats boats, $format; $rows"
echo "cores: $cores (load $(cut -d' ' -f1-3 /proc/loadavg))"
awk '{ n[$1]++; s[$1] += $2 } END { for (c in n) printf "  %-40s %3d calls %6d ms\n", c, n[c], s[c] }' "$work/invokes.txt" | sort
echo "imports: $imports_ms ms"
echo "session ($(wc -l <"$work/requests.jsonl") batch requests): $session_ms ms"
echo "commands in all: $((imports_ms + session_ms)) ms"
