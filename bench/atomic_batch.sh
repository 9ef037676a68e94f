#!/usr/bin/env bash
# An atomic mutation batch of N mutations (the describe example's finalizeOpenProjection, repeated) on
# the walk-through's session through `brightwake batch`: prints, for each N, the batch's answer time,
# the whole process's peak memory and how the batch ended.
#   bench/atomic_batch.sh [BRIGHTWAKE] [N...]
# BRIGHTWAKE defaults to build-bench/brightwake; N to 1000 4000 10000 10001 200000.
#   bench/atomic_batch.sh [BRIGHTWAKE] kinds [KIND...]
# sends instead every mutation kind, N times in one batch for N 2000 and 10000, each mutation with a
# key or log of its own where the kind adds one (a kind that takes something away first gets it by a
# batch of the adding kind; column writes carry the log's 2,300 rows, a multiscale level one point a
# row), each line with the request's size, the rate it was answered at and the process's peak memory;
# then 10000 setSubsetSeries on a log that already holds 10000 subset columns, 2000 against 8000
# column-adding mutations, and 10000 multiscale values (of two points) and wind-derived keys whose keys
# each sort before every key held, beside 10000 held; then 10000 projections of every log of a
# five-log fleet. Named kinds: only those (a projection kind on the fleet too), nothing after.
# BRIGHTWAKE_CPU=N runs the server alone on core N (taskset -c), the script on the others: the
# times then leave out the script's own work but for reading the reply line.
#   bench/atomic_batch.sh [BRIGHTWAKE] kinds-real [KIND...]
# the same with the log's own values in place of one repeated number: column writes carry its
# latitudes as written in the file, a multiscale level its times, longitudes and rows, a subset
# series the whole log's.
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
if [ "${counts[0]}" = kinds ] || [ "${counts[0]}" = kinds-real ]; then
  rows="$(jq -r '.summary.rows' "$work/imported.json")"
  python3 - "$bw" examples/empty-session.json "$rows" "${counts[0]}" "$log" "${counts[@]:1}" <<'EOF'
import calendar, fcntl, json, os, re, resource, subprocess, sys, time
bw, snapshot, rows, form, log_path, only = (sys.argv[1], open(sys.argv[2]).read(), int(sys.argv[3]), sys.argv[4],
                                            sys.argv[5], sys.argv[6:])
# BRIGHTWAKE_CPU pins the server alone (taskset -c), this script running beside it.
pinned = ["taskset", "-c", os.environ["BRIGHTWAKE_CPU"]] if os.environ.get("BRIGHTWAKE_CPU") else []
t0 = 1750507200000.0

def mutation(command, handle=1, **fields):
    m = {"contractName": "BrightwakeCoreSessionMutationRequest", "contractVersion": 1, "command": command, "key": ""}
    if handle is not None:
        m["logHandle"] = handle
    m.update(fields)
    return m

def lean_log(log_id):
    metadata = {"contractName": "BrightwakeLogMetadata", "contractVersion": 1, "logId": log_id, "logName": log_id,
                "eventName": "bench", "season": "2025", "teamName": "bench", "raceType": "WW/LW", "timeZone": "UTC",
                "sourceType": "file", "originalFileName": "bench.gpx", "kf2MetadataSignature": "",
                "sailingClass": "unknown", "comments": "", "isSailGpCsv": False, "sailGpSessionId": "",
                "sailGpConfigId": "", "sailGpVenue": "", "sailGpSessionType": "", "sailGpPerformancePolarId": "",
                "sailGpFrequency": "", "sailGpPolarNumber": "", "sailGpWingType": "", "sailGpBoardType": "",
                "sailGpRudderType": "", "sailGpTwsKmhBuckets": [], "sailGpTwsKmhBucketSummary": "",
                "loadMode": "full", "isOpen": True}
    return {"contractName": "BrightwakeLeanLogSnapshot", "contractVersion": 1, "logId": log_id, "length": 1,
            "metadata": metadata, "revisions": {"derivedRevision": 0, "projectionRevision": 0}, "createdAtMs": None, "valueKeys": [],
            "metricSources": [source(k) for k in core], "multiscale": [], "derivedGroups": [],
            "auxiliaryState": {"maneuverData": None, "annotations": []}, "buffers": [buffer(k, core[k]) for k in sorted(core)]}

# A one-row log: its core columns, each one element.
core = {"ts": "f64", "lat": "f64", "lon": "f64", "x": "f32", "y": "f32", "seq": "i32"}

def source(key):
    return {"contractName": "BrightwakeMetricSourceDescriptor", "contractVersion": 1, "key": key, "sourceKind": "core",
            "storageMode": "dense", "rowCount": 1, "sampleCount": 1, "buffers": {"values": f"core:{key}:values"},
            "metadata": None}

def buffer(key, scalar):
    width = 8 if scalar == "f64" else 4
    return {"contractName": "BrightwakePackedBuffer", "contractVersion": 1, "id": f"core:{key}:values",
            "scalarType": scalar, "byteOrder": "little", "length": 1, "byteLength": width, "ownership": "owned_copy",
            "encoding": "hex", "dataHex": "00" * width}

dense = [1.5] * rows
level = {"stride": 1, "length": 2, "source": "bench", "createdAtMs": t0, "timestamps": [t0, t0 + 1000],
         "values": [1.0, 2.0], "rowIndexes": [0, 1]}
# A level of every row of the log, a second apart.
full_level = {"stride": 1, "length": rows, "source": "bench", "createdAtMs": t0,
              "timestamps": [t0 + 1000 * i for i in range(rows)], "values": dense, "rowIndexes": list(range(rows))}
subset = {"values": [1.0, 2.0], "indexes": [0, 1], "timestamps": [t0, t0 + 1000]}
if form == "kinds-real":
    # The log's own numbers, as the file writes them (json.dumps gives a float's shortest form).
    text = open(log_path).read()
    points = re.findall(r'<trkpt lat="([^"]+)" lon="([^"]+)">.*?<time>([^<]+)</time>', text, re.S)[:rows]
    lats = [float(lat) for lat, _, _ in points]
    lons = [float(lon) for _, lon, _ in points]
    times = [calendar.timegm(time.strptime(t[:19], "%Y-%m-%dT%H:%M:%S")) * 1000.0 + float("0" + t[19:-1]) * 1000
             for _, _, t in points]
    dense = lats
    full_level = {"stride": 1, "length": len(points), "source": "bench", "createdAtMs": t0, "timestamps": times,
                  "values": lons, "rowIndexes": list(range(len(points)))}
    subset = {"values": lons, "indexes": list(range(len(points))), "timestamps": times}
one_log = {"logHandle": None, "logHandles": [1]}
# Each kind's i-th mutation; the kinds that take something away name what `given` puts in first.
kinds = {
    "closeLog": lambda i: mutation("closeLog", 2 + i),
    "removeLog": lambda i: mutation("removeLog", 2 + i),
    "upsertLog": lambda i: mutation("upsertLog", None, logSnapshot=lean_log(f"u{i}")),
    "clearLogs": lambda i: mutation("clearLogs", None),
    "updateMeta": lambda i: mutation("updateMeta", metadataPatch={"logName": f"n{i}"}),
    "shiftLogTime": lambda i: mutation("shiftLogTime", offsetMs=1000, expectedLength=rows, metadataSnapshot={}),
    "applyLocationCleanup": lambda i: mutation("applyLocationCleanup", expectedLength=rows - i, removedIndexes=[0]),
    "setValueColumn": lambda i: mutation("setValueColumn", key=f"v{i}", values=dense),
    "deleteValueColumn": lambda i: mutation("deleteValueColumn", key=f"v{i}"),
    "setDerivedColumn": lambda i: mutation("setDerivedColumn", key=f"d{i}", values=dense),
    "deleteDerivedColumn": lambda i: mutation("deleteDerivedColumn", key=f"d{i}"),
    "setSubsetSeries": lambda i: mutation("setSubsetSeries", key=f"s{i}", **subset),
    "deleteSubsetSeries": lambda i: mutation("deleteSubsetSeries", key=f"s{i}"),
    "setMultiscaleLevel": lambda i: mutation("setMultiscaleLevel", key=f"m{i}", levelId="l", updatedAtMs=t0,
                                             multiscaleLevel=full_level),
    "deleteMultiscaleLevel": lambda i: mutation("deleteMultiscaleLevel", key=f"m{i}", levelId="l", updatedAtMs=t0),
    "setManeuverData": lambda i: mutation("setManeuverData", maneuverData={"tacks": [i]}),
    "setWindAnnotations": lambda i: mutation("setWindAnnotations", windAnnotations=[{"key": "legList", "value": [i]}],
                                             windDerivedKeys=[f"w{i}"]),
    "recomputeCommonOrigin": lambda i: mutation("recomputeCommonOrigin", **one_log),
    "reprojectLogs": lambda i: mutation("reprojectLogs", **one_log),
    "finalizeOpenProjection": lambda i: mutation("finalizeOpenProjection", **one_log),
    "reconcileProjection": lambda i: mutation("reconcileProjection", **one_log),
}
given = {"closeLog": "upsertLog", "removeLog": "upsertLog", "deleteValueColumn": "setValueColumn",
         "deleteDerivedColumn": "setDerivedColumn", "deleteSubsetSeries": "setSubsetSeries",
         "deleteMultiscaleLevel": "setMultiscaleLevel"}

# A reply line's first bytes: enough for its outcome, which comes first in every answer.
HEAD_BYTES = 64 << 10

class Session:
    def __init__(self, boats=1):
        # Replies are read raw into one reused buffer: a line runs to a hundred megabytes, and reading
        # it into a bytes object of its own cost this script more than the server took to write it.
        self.proc = subprocess.Popen(pinned + [bw, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        try:  # a larger pipe: fewer reads and switches
            fcntl.fcntl(self.proc.stdout.fileno(), 1031, 1 << 20)  # F_SETPIPE_SZ
        except OSError:
            pass
        self.chunk = bytearray(1 << 20)
        self.send("core_session_load_snapshot", {"snapshotJson": snapshot})
        for b in range(boats):
            self.send("core_session_attach_kf2_v4_cache_entry_packed",
                      {"entryName": "walkthrough.kf2", "logId": "boat" if b == 0 else f"boat{b}"})

    def send(self, command, args):
        self.proc.stdin.write(json.dumps({"command": command, "args": args}).encode() + b"\n")
        self.proc.stdin.flush()
        start = time.monotonic()
        head, size = self.read_reply()
        # The answer's time ends with its line; reading the line's JSON here is the bench's own work.
        took = time.monotonic() - start
        if size <= HEAD_BYTES:
            return json.loads(head), took
        # A long answer by its head: whether it was taken and whether the batch committed.
        text = bytes(head)
        committed = b'\\"committed\\":true' in text
        return {"ok": text.startswith(b'{"ok":true'), "head": text, "committed": committed}, took

    def read_reply(self):
        """The reply line's first HEAD_BYTES and its length; the rest is read and let go."""
        view = memoryview(self.chunk)
        head = bytearray()
        size = 0
        while True:
            n = self.proc.stdout.readinto(view)
            if not n:
                return head, size
            end = self.chunk.find(b"\n", 0, n)
            got = n if end < 0 else end
            if len(head) < HEAD_BYTES:
                head += view[:min(got, HEAD_BYTES - len(head))]
            size += got
            if end >= 0:
                return head, size

    def batch(self, mutations):
        info, _ = self.send("core_session_info", {})
        revision = json.loads(info["value"])["revisions"]["modelRevision"]
        request = {"contractName": "BrightwakeCoreSessionAtomicMutationBatchRequest", "contractVersion": 1,
                   "transactionId": "bench", "expectedModelRevision": revision, "mutations": mutations}
        text = json.dumps(request)
        self.request_bytes = len(text)
        reply, took = self.send("core_session_apply_atomic_mutation_batch", {"requestJson": text})
        if "head" in reply:
            if not reply["ok"]:
                return took, "refused: " + reply["head"][:120].decode(errors="replace")
            return took, "committed" if reply["committed"] else "not committed: " + reply["head"][:200].decode(errors="replace")
        if not reply["ok"]:
            return took, "refused: " + json.dumps(reply["error"])[:120]
        result = json.loads(reply["value"])
        return took, "committed" if result["committed"] else "not committed: " + json.dumps(result["failure"])

    def peak_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM")) / 1024

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()

def run(label, n, make, first=None, first_n=None):
    session = Session()
    if first is not None:
        session.batch([first(i) for i in range(first_n or n)])
    took, outcome = session.batch([make(i) for i in range(n)])
    peak = session.peak_mib()
    session.close()
    size = session.request_bytes / 1e6
    print(f"{label} x{n}: {took * 1000:.0f} ms, {outcome} ({size:.1f} MB request, {size / took:.0f} MB/s, "
          f"peak {peak:.0f} MiB)", flush=True)
    return took

for name, make in kinds.items():
    if only and name not in only:
        continue
    for n in (2000, 10000):
        run(name, n, make, kinds.get(given.get(name)))
# The projections of every open log on a fleet of five (the walk-through's log five times), projected first.
fleet = {"logHandle": None, "logHandles": [1, 2, 3, 4, 5]}
for name in ("reprojectLogs", "finalizeOpenProjection", "reconcileProjection"):
    if only and name not in only:
        continue
    session = Session(boats=5)
    session.send("core_session_apply_mutation",
                 {"requestJson": json.dumps(mutation("finalizeOpenProjection", **fleet))})
    took, outcome = session.batch([mutation(name, **fleet)] * 10000)
    session.close()
    print(f"{name} of five logs x10000: {took * 1000:.0f} ms, {outcome}", flush=True)
if only:
    sys.exit()
# New keys on a log that already holds 10,000 subset columns.
run("setSubsetSeries on 10000 columns", 10000, lambda i: kinds["setSubsetSeries"](i + 10000),
    kinds["setSubsetSeries"], 10000)
for name in ("setSubsetSeries", "setValueColumn"):
    short, long = run(name, 2000, kinds[name]), run(name, 8000, kinds[name])
    print(f"{name}: 8000 take {long / short:.1f} times as long as 2000", flush=True)
# Keys that each sort before every key held (multiscale values, wind-derived keys), beside 10,000
# added first in order.
def annotation(key, i):
    return mutation("setWindAnnotations", windDerivedKeys=[key])
first_key = lambda i: f"a{99999 - i:05d}"
for label, make, held in (
        ("setMultiscaleLevel", lambda i: mutation("setMultiscaleLevel", key=first_key(i), levelId="l", updatedAtMs=t0,
                                                  multiscaleLevel=level), kinds["setMultiscaleLevel"]),
        ("setWindAnnotations", lambda i: annotation(first_key(i), i), lambda i: annotation(f"z{i:05d}", i))):
    run(f"{label}, keys each sorting first, beside 10000", 10000, make, held, 10000)
EOF
  exit
fi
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
