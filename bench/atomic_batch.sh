#!/usr/bin/env bash
# An atomic mutation batch of N mutations (the describe example's finalizeOpenProjection, repeated) on
# the walk-through's session through `brightwake batch`: prints, for each N, the batch's answer time,
# the whole process's peak memory and how the batch ended.
#   bench/atomic_batch.sh [BRIGHTWAKE] [N...]
# BRIGHTWAKE defaults to build-bench/brightwake; N to 1000 4000 10000 10001 200000.
set -euo pipefail
cd "$(dirname "$0")/.."
bw="$(realpath "${1:-build-bench/brightwake}")"
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 4000 10000 10001 200000)
log="../shared/testdata/gpx/maxsail_2025-06-21-ESP29375-P02.gpx"
[ -f "$log" ] || { echo "atomic_batch: $log is absent" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export BRIGHTWAKE_DATA_DIR="$work/data"

python3 - "$log" >"$work/import.json" <<'EOF'
import json, sys
print(json.dumps({"request": {"providerId": "gpx", "fileName": "walkthrough.gpx", "bytes": list(open(sys.argv[1], "rb").read())}}))
EOF
"$bw" invoke parse_import_source_native --args-file "$work/import.json" --out "$work/imported.json"
jq -c .bytes "$work/imported.json" | python3 -c 'import json, sys; sys.stdout.buffer.write(bytes(json.load(sys.stdin)))' \
  >"$work/walkthrough.kf2"
"$bw" invoke write_kf2_cache_entry_binary --body-file "$work/walkthrough.kf2" \
  --header "x-brightwake-cache-entry:walkthrough.kf2" >/dev/null

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${counts[@]}"; do
  # The session loaded and the log attached (model revision 1), then the batch at that revision.
  python3 - "$n" examples/empty-session.json >"$work/lines.txt" <<'EOF'
import json, sys
n, snapshot = int(sys.argv[1]), open(sys.argv[2]).read()
mutation = {"contractName": "BrightwakeCoreSessionMutationRequest", "contractVersion": 1,
            "command": "finalizeOpenProjection", "key": "", "logHandles": [1]}
batch = {"contractName": "BrightwakeCoreSessionAtomicMutationBatchRequest", "contractVersion": 1,
         "transactionId": "bench", "expectedModelRevision": 1, "mutations": [mutation] * n}
print(json.dumps({"command": "core_session_load_snapshot", "args": {"snapshotJson": snapshot}}))
print(json.dumps({"command": "core_session_attach_kf2_v4_cache_entry_packed",
                  "args": {"entryName": "walkthrough.kf2", "logId": "boat"}}))
print(json.dumps({"command": "core_session_apply_atomic_mutation_batch", "args": {"requestJson": json.dumps(batch)}}))
EOF
  python3 - "$bw" "$work/lines.txt" "$n" <<'EOF'
import json, resource, subprocess, sys, time
bw, lines, n = sys.argv[1:4]
with open(lines, "rb") as f:
    request = f.read().split(b"\n")
proc = subprocess.Popen([bw, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
for line in request[:2]:
    proc.stdin.write(line + b"\n"); proc.stdin.flush(); proc.stdout.readline()
start = time.monotonic()
proc.stdin.write(request[2] + b"\n"); proc.stdin.flush()
reply = proc.stdout.readline()
took = time.monotonic() - start
proc.stdin.close(); proc.wait()
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
answer = json.loads(reply)
if answer["ok"]:
    result = json.loads(answer["value"])
    outcome = "committed" if result["committed"] else "not committed: " + str(result["failure"])
else:
    outcome = "refused: " + json.dumps(answer["error"].get("detail", answer["error"]))[:120]
print(f"{n} mutations: {took * 1000:.0f} ms, peak {peak:.0f} MiB, {len(reply) / 1e6:.1f} MB reply, {outcome}")
EOF
done
