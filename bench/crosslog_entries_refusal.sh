#!/usr/bin/env bash
# A cross-log request of N one-row entries over one set of packed columns (the long-list test's
# entry, ids varied), read by `brightwake batch` from a file: past the list's bound of 30,000 it is
# refused with the list's whole length. Prints each run's wall time and the whole process's peak.
#   bench/crosslog_entries_refusal.sh [BRIGHTWAKE] [N] [RUNS]
# BRIGHTWAKE defaults to build/brightwake, N to 200000, RUNS to 5; BRIGHTWAKE_CPUS=LIST pins the
# process (taskset -c LIST).
set -euo pipefail
cd "$(dirname "$0")/.."
bw="$(realpath "${1:-build/brightwake}")"
entries="${2:-200000}"
runs="${3:-5}"
line="$(mktemp)"
trap 'rm -f "$line"' EXIT
python3 - "$entries" >"$line" <<'EOF'
import struct, sys
n = int(sys.argv[1])
values = ([float(i + 1) for i in range(2300)] + [float(i) for i in range(2300)] +
          [float(i % 50) for i in range(2300)] + [float(2300 - i) for i in range(2300)])
packed = ",".join(str(b) for b in struct.pack("<%dd" % len(values), *values))
entry = ('{"logId":"b%d","length":1,"raceStartTime":1750507200000,'
         '"ts":{"type":"f64","bytes":{"offset":0,"byteLength":8},"length":1},'
         '"x":{"type":"f64","bytes":{"offset":8,"byteLength":8},"length":1},'
         '"y":{"type":"f64","bytes":{"offset":16,"byteLength":8},"length":1},'
         '"updistabs":{"type":"f64","bytes":{"offset":24,"byteLength":8},"length":1}}')
sys.stdout.write('{"command":"compute_crosslog_derived_packed","args":{"request":{"packedBytes":[%s],'
                 '"entries":[%s],"openLogIds":["b0"]}}}\n' % (packed, ",".join(entry % i for i in range(n))))
EOF
pin=()
[ -z "${BRIGHTWAKE_CPUS:-}" ] || pin=(taskset -c "$BRIGHTWAKE_CPUS")
echo "$entries entries, $(($(stat -c %s "$line") / 1000000)) MB line, load $(cut -d' ' -f1 /proc/loadavg)"
for _ in $(seq "$runs"); do
  reply="$(mktemp)"
  /usr/bin/time -f "%e s, peak %M KiB" "${pin[@]}" "$bw" batch <"$line" 2>&1 >"$reply" | grep -v "takes named arguments"
  cut -c1-160 "$reply"
  rm -f "$reply"
done
