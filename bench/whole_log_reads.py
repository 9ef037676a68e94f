#!/usr/bin/env python3
"""Reads of many whole-log queries on the walk-through's session, through one `brightwake batch`.

bench/whole_log_reads.py [--brightwake build/brightwake] [--log GPX] [--counts 2000,4347,4348,40000,200000]
                         [--crosslog-counts 300,2000,4348,30000] [--repeated-counts 4347] [--detached-counts 4347]
                         [--lines-counts 2000,20000,200000] [--compared-counts N] [--series-counts N]
                         [--cpu N] [--lines-to DIR]

The log (by default the walk-through's, 2,300 rows) is imported, saved, attached and projected; then,
for each count, one request of that many queries, each of the whole log:
- `core_session_read_metrics`, "sog" over rows 0 to the log's length;
- `core_session_read_projection_sources_packed`, the core column "ts";
- `core_session_plan_location_cleanup`, a 10 m radius (all but 4 rows answered as removed);
- `core_session_aggregate_metrics`, the median of "sog" over rows 0 to the log's length;
- `core_session_analyze_log_integrity`, the log;
and, for each cross-log count, `compute_crosslog_derived_packed` with that many boats of the log's
length, every entry reading the same packed columns (a count past the bound in rows is refused at
once; one within it answers 28 bytes a row, so large taken counts are left out of the default); for
each repeated count, the same command with one entry, "boat", listed that many times in `openLogIds`;
for each detached count, `core_session_compute_crosslog_detached_packed` on the session's "boat"
listed that many times (the walk-through's log at the bound: 4,347 times 2,300 rows); for each
compared count, "boat" listed once and compared that many times (`crossLogOpenLogIds`); for each
series count, 100 entries of 10 rows whose leg and kind series hold that many points over one block; and,
for each lines count, `core_session_apply_lines_request` "extract_imported" of that many RaceSense
observations of the log, line ends and start signals in turn, a second apart.
Prints each answer's time, the request's and the reply's size, the growth of the process's peak
resident set over what it held before (/proc/PID/status, VmHWM after clear_refs) and whether it was
taken or refused (with the code), beside the bound the tests hold: 1 s, 64 MiB plus 40 times the
request.
"""
import argparse, base64, fcntl, json, os, shutil, struct, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def compact(value):
    return json.dumps(value, separators=(",", ":"))


class Batch:
    def __init__(self, binary, work, cpu=None):
        env = dict(os.environ, BRIGHTWAKE_DATA_DIR=os.path.join(work, "data"))
        pinned = ["taskset", "-c", cpu] if cpu else []  # taskset execs the binary: the pid stays its own
        self.process = subprocess.Popen(pinned + [binary, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env,
                                        bufsize=1 << 20)  # a reply line runs to hundreds of megabytes
        self.setup = []  # the lines the answers depend on, for --lines-to
        self.chunk = bytearray(1 << 20)
        try:  # a larger pipe: fewer reads and switches for a long reply
            fcntl.fcntl(self.process.stdout.fileno(), 1031, 1 << 20)  # F_SETPIPE_SZ
        except OSError:
            pass

    def send(self, line):
        start = time.monotonic()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        return reply, time.monotonic() - start

    def expect_ok(self, line):
        self.setup.append(line)
        reply, _ = self.send(line)
        if not reply.startswith(b'{"ok":true'):
            sys.exit("setup failed: %s" % reply[:300].decode(errors="replace"))
        return json.loads(reply)

    def status(self, name):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def measured(self, line):
        """The reply's first 64 KiB (all of a shorter one), its length, the time and the peak's growth."""
        before = self.status("VmRSS")
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as f:
            f.write("5")
        start = time.monotonic()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        head, size = self.read_reply()
        took = time.monotonic() - start
        return head, size, took, max(0, self.status("VmHWM") - before)

    def read_reply(self):
        # Straight from the pipe into one reused buffer, the rest let go after the head: reading a
        # reply of hundreds of megabytes into a bytes object cost this script more than the server
        # took to write it. (The buffered reader holds nothing here: each answer is one line.)
        raw = self.process.stdout.raw
        view = memoryview(self.chunk)
        head = bytearray()
        size = 0
        while True:
            n = raw.readinto(view)
            if not n:
                return bytes(head), size
            end = self.chunk.find(b"\n", 0, n)
            got = n if end < 0 else end + 1
            if len(head) < 64 << 10:
                head += view[:min(got, (64 << 10) - len(head))]
            size += got
            if end >= 0:
                return bytes(head), size

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def walkthrough_session(batch, log):
    data = open(log, "rb").read()
    imported = batch.expect_ok(compact({"command": "parse_import_source_native", "args": {"request": {
        "providerId": "gpx", "fileName": os.path.basename(log), "bytes": list(data)}}}))
    kf2 = bytes(imported["value"]["bytes"])
    batch.expect_ok(compact({"command": "write_kf2_cache_entry_binary", "bodyBase64": base64.b64encode(kf2).decode(),
                             "headers": {"x-brightwake-cache-entry": "walkthrough.kf2"}}))
    with open(os.path.join(ROOT, "examples", "empty-session.json")) as f:
        batch.expect_ok(compact({"command": "core_session_load_snapshot", "args": {"snapshotJson": f.read()}}))
    batch.expect_ok(compact({"command": "core_session_attach_kf2_v4_cache_entry_packed",
                             "args": {"entryName": "walkthrough.kf2", "logId": "boat"}}))
    batch.expect_ok(compact({"command": "core_session_apply_mutation", "args": {"requestJson": compact({
        "contractName": "BrightwakeCoreSessionMutationRequest", "contractVersion": 1,
        "command": "finalizeOpenProjection", "key": "", "logHandles": [1]})}}))
    return imported["value"]["summary"]["rows"]


def lines(rows, n):
    reads = [{"queryId": "q%d" % i, "logHandle": 1, "requestedKey": "sog",
              "spans": [{"startRow": 0, "endRowExclusive": rows}]} for i in range(n)]
    sources = [{"queryId": "q%d" % i, "logHandle": 1, "sourceKind": "core", "key": "ts"} for i in range(n)]
    plans = [{"queryId": "q%d" % i, "logHandle": 1, "thresholdKm": 0.01} for i in range(n)]
    yield "read_metrics", compact({"command": "core_session_read_metrics", "args": {"requestJson": compact({
        "contractName": "BrightwakeMetricBatchReadRequest", "contractVersion": 1, "queries": reads})}})
    yield "read_projection_sources_packed", compact({"command": "core_session_read_projection_sources_packed",
        "bodyJson": {"contractName": "BrightwakeCoreProjectionSourceBatchReadRequest", "contractVersion": 1,
                     "queries": sources}})
    yield "plan_location_cleanup", compact({"command": "core_session_plan_location_cleanup", "args": {"requestJson": compact({
        "contractName": "BrightwakeLocationCleanupPlanBatchRequest", "contractVersion": 1, "queries": plans})}})
    aggregates = [dict(read, mode="median", useAbsolute=False) for read in reads]
    yield "aggregate_metrics", compact({"command": "core_session_aggregate_metrics", "args": {"requestJson": compact({
        "contractName": "BrightwakeMetricAggregateBatchRequest", "contractVersion": 1, "queries": aggregates})}})
    checks = [{"queryId": "q%d" % i, "logHandle": 1, "ignoreLargeTimeGaps": False} for i in range(n)]
    yield "analyze_log_integrity", compact({"command": "core_session_analyze_log_integrity", "args": {"requestJson": compact({
        "contractName": "BrightwakeLogIntegrityBatchRequest", "contractVersion": 1, "queries": checks})}})


def crosslog_line(rows, n):
    columns = [float(i + 1) for i in range(rows)] + [float(i) for i in range(rows)] + \
              [float(i % 50) for i in range(rows)] + [float(rows - i) for i in range(rows)]
    packed = list(struct.pack("<%dd" % len(columns), *columns))

    def column(k):
        return {"type": "f64", "bytes": {"offset": k * rows * 8, "byteLength": rows * 8}, "length": rows}
    entries = [{"logId": "b%d" % i, "length": rows, "raceStartTime": 1750507200000, "ts": column(0), "x": column(1),
                "y": column(2), "updistabs": column(3)} for i in range(n)]
    return compact({"command": "compute_crosslog_derived_packed", "args": {"request": {
        "packedBytes": packed, "entries": entries, "openLogIds": []}}})


def crosslog_repeated_line(rows, n):
    """One entry, "boat", listed `n` times in `openLogIds`."""
    request = json.loads(crosslog_line(rows, 1))
    request["args"]["request"]["entries"][0]["logId"] = "boat"
    request["args"]["request"]["openLogIds"] = ["boat"] * n
    return compact(request)


def crosslog_compared_line(rows, n):
    """One entry, "boat", listed once in `openLogIds` and `n` times in `crossLogOpenLogIds`."""
    request = json.loads(crosslog_repeated_line(rows, 1))
    request["args"]["request"]["crossLogOpenLogIds"] = ["boat"] * n
    return compact(request)


def crosslog_series_line(n):
    """100 entries of 10 rows whose leg and kind series are `n` points each, over one shared block."""
    rows = 10
    columns = [float(i) for i in range(rows)] * 4 + [0.0] * n + [1.0] * n
    packed = list(struct.pack("<%dd" % len(columns), *columns))

    def column(offset, length):
        return {"type": "f64", "bytes": {"offset": offset, "byteLength": length * 8}, "length": length}
    series = {"idx": column(4 * rows * 8, n), "val": column((4 * rows + n) * 8, n)}
    entries = [{"logId": "b%d" % i, "length": rows, "ts": column(0, rows), "x": column(rows * 8, rows),
                "y": column(2 * rows * 8, rows), "updistabs": column(3 * rows * 8, rows),
                "legSeries": series, "legKindSeries": series} for i in range(100)]
    return compact({"command": "compute_crosslog_derived_packed", "args": {"request": {
        "packedBytes": packed, "entries": entries, "openLogIds": []}}})


def crosslog_detached_line(batch, rows, n):
    """The detached run on the session's "boat", listed `n` times in `openLogIds`, as a BWCL envelope."""
    inner = json.loads(crosslog_repeated_line(rows, n))["args"]["request"]
    packed = bytes(inner.pop("packedBytes"))
    info = json.loads(batch.expect_ok(compact({"command": "core_session_info", "args": {}}))["value"])
    log = batch.expect_ok(compact({"command": "core_session_read_projection_packed", "args": {}}))["value"]["logs"][0]
    directory = compact({"contractName": "BrightwakeCrossLogDetachedRequest", "contractVersion": 1, "requestId": 1,
                         "expectedRevisions": info["revisions"],
                         "expectedLogIdentities": {"boat": "session-1:resident-%d" % log["logHandle"]},
                         "expectedLogRevisions": {"boat": log["revisions"]}, "request": inner}).encode()
    envelope = b"BWCL" + struct.pack("<I", len(directory)) + directory + packed
    return compact({"command": "core_session_compute_crosslog_detached_packed",
                    "bodyBase64": base64.b64encode(envelope).decode(), "headers": {}})


def extract_imported_line(n):
    def observation(i):
        o = {"contractName": "BrightwakeLineObservation", "contractVersion": 1, "id": "00000000-0000-4000-8000-%012x" % i,
             "kind": "start_line_end" if i % 2 == 0 else "start_signal", "tsMs": 1750507289000 + 1000 * i,
             "provider": "vkx", "sourceMode": "racesense", "sourceLogId": "boat", "sourceAssetId": "a"}
        if i % 2 == 0:
            o.update({"side": "port" if i % 4 == 0 else "starboard", "lat": 39.4, "lon": -0.32})
        return o
    return compact({"command": "core_session_apply_lines_request", "args": {"requestJson": compact({
        "contractName": "BrightwakeLinesRequest", "contractVersion": 1, "action": "extract_imported",
        "observations": [observation(i) for i in range(n)]})}})


def outcome(reply):
    if reply.startswith(b'{"ok":true'):
        return "taken"
    try:
        error = json.loads(reply)["error"]
        if isinstance(error, str):  # a plain sentence, as the packed kernels refuse
            return "refused \"%s\"" % error[:48]
        diagnostics = error.get("diagnostics") or [{}]
        return "refused " + str(diagnostics[0].get("code"))
    except (ValueError, KeyError):
        return "refused"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brightwake", default=os.path.join(ROOT, "build", "brightwake"))
    parser.add_argument("--log", default=os.path.join(ROOT, "..", "shared", "testdata", "gpx",
                                                      "maxsail_2025-06-21-ESP29375-P02.gpx"))
    parser.add_argument("--counts", default="2000,4347,4348,40000,200000")
    parser.add_argument("--crosslog-counts", default="300,2000,4348,30000")
    parser.add_argument("--cpu", help="run brightwake on these cores only (taskset -c), this script beside them")
    parser.add_argument("--lines-to", help="keep the data folder in this folder and write each request there with "
                        "the set-up lines before it (NAME-N.lines; setup.lines alone), to time the server alone: "
                        "BRIGHTWAKE_DATA_DIR=DIR/data taskset -c N brightwake batch < FILE > /dev/null")
    parser.add_argument("--repeated-counts", default="4347")
    parser.add_argument("--detached-counts", default="4347")
    parser.add_argument("--compared-counts", default="", help="crossLogOpenLogIds \"boat\" this many times")
    parser.add_argument("--series-counts", default="", help="100 entries of 10 rows, series of this many points")
    parser.add_argument("--lines-counts", default="2000,20000,200000")
    args = parser.parse_args()
    work = args.lines_to or tempfile.mkdtemp()
    try:
        batch = Batch(args.brightwake, work, args.cpu)
        rows = walkthrough_session(batch, args.log)
        print("cores: %d, load: %s; the log: %d rows" % (os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3]), rows))
        requests = [(n, name, line) for n in [int(c) for c in args.counts.split(",") if c] for name, line in lines(rows, n)]
        requests += [(n, "crosslog_derived_packed", None) for n in [int(c) for c in args.crosslog_counts.split(",") if c]]
        requests += [(n, "crosslog_repeated_open", None) for n in [int(c) for c in args.repeated_counts.split(",") if c]]
        requests += [(n, "crosslog_detached_repeated", None) for n in [int(c) for c in args.detached_counts.split(",") if c]]
        requests += [(n, "crosslog_compared_repeated", None) for n in [int(c) for c in args.compared_counts.split(",") if c]]
        requests += [(n, "crosslog_long_series", None) for n in [int(c) for c in args.series_counts.split(",") if c]]
        requests += [(n, "lines_extract_imported", None) for n in [int(c) for c in args.lines_counts.split(",") if c]]
        for n, name, line in requests:
            if line is None:
                line = {"crosslog_derived_packed": lambda: crosslog_line(rows, n),
                        "crosslog_repeated_open": lambda: crosslog_repeated_line(rows, n),
                        "crosslog_detached_repeated": lambda: crosslog_detached_line(batch, rows, n),
                        "crosslog_compared_repeated": lambda: crosslog_compared_line(rows, n),
                        "crosslog_long_series": lambda: crosslog_series_line(n),
                        "lines_extract_imported": lambda: extract_imported_line(n)}[name]()
            if args.lines_to:
                with open(os.path.join(args.lines_to, "%s-%d.lines" % (name, n)), "w") as f:
                    f.write("\n".join(batch.setup + [line]) + "\n")
            reply, size, took, grown = batch.measured(line)
            bound = (64 << 20) + 40 * len(line)
            print("%-31s %7d queries  %8.1f ms  request %7.1f MB  reply %8.1f MB  peak +%5.0f MiB (bound %5.0f)  %s" % (
                name, n, took * 1000, len(line) / 1e6, size / 1e6, grown / 2**20, bound / 2**20, outcome(reply)))
        batch.close()
        if args.lines_to:
            with open(os.path.join(args.lines_to, "setup.lines"), "w") as f:
                f.write("\n".join(batch.setup) + "\n")
    finally:
        if not args.lines_to:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
