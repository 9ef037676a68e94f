#!/usr/bin/env python3
"""Reads of many whole-log queries on the walk-through's session, through one `brightwake batch`.

bench/whole_log_reads.py [--brightwake build/brightwake] [--log GPX] [--counts 2000,4347,4348,40000,200000]

The log (by default the walk-through's, 2,300 rows) is imported, saved, attached and projected; then,
for each count, one request of that many queries, each of the whole log:
- `core_session_read_metrics`, "sog" over rows 0 to the log's length;
- `core_session_read_projection_sources_packed`, the core column "ts";
- `core_session_plan_location_cleanup`, a 10 m radius (all but 4 rows answered as removed).
Prints each answer's time, the request's and the reply's size, the growth of the process's peak
resident set over what it held before (/proc/PID/status, VmHWM after clear_refs) and whether it was
taken or refused (with the code), beside the bound the tests hold: 1 s, 64 MiB plus 40 times the
request.
"""
import argparse, base64, json, os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def compact(value):
    return json.dumps(value, separators=(",", ":"))


class Batch:
    def __init__(self, binary, work):
        env = dict(os.environ, BRIGHTWAKE_DATA_DIR=os.path.join(work, "data"))
        self.process = subprocess.Popen([binary, "batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)

    def send(self, line):
        start = time.monotonic()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline()
        return reply, time.monotonic() - start

    def expect_ok(self, line):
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
        before = self.status("VmRSS")
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as f:
            f.write("5")
        reply, took = self.send(line)
        return reply, took, max(0, self.status("VmHWM") - before)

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


def outcome(reply):
    if reply.startswith(b'{"ok":true'):
        return "taken"
    try:
        diagnostics = json.loads(reply)["error"].get("diagnostics") or [{}]
        return "refused " + str(diagnostics[0].get("code"))
    except (ValueError, KeyError):
        return "refused"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--brightwake", default=os.path.join(ROOT, "build", "brightwake"))
    parser.add_argument("--log", default=os.path.join(ROOT, "..", "shared", "testdata", "gpx",
                                                      "maxsail_2025-06-21-ESP29375-P02.gpx"))
    parser.add_argument("--counts", default="2000,4347,4348,40000,200000")
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    try:
        batch = Batch(args.brightwake, work)
        rows = walkthrough_session(batch, args.log)
        print("cores: %d, load: %s; the log: %d rows" % (os.cpu_count(), " ".join(open("/proc/loadavg").read().split()[:3]), rows))
        for n in [int(c) for c in args.counts.split(",")]:
            for name, line in lines(rows, n):
                reply, took, grown = batch.measured(line)
                bound = (64 << 20) + 40 * len(line)
                print("%-31s %7d queries  %8.1f ms  request %7.1f MB  reply %8.1f MB  peak +%5.0f MiB (bound %5.0f)  %s" % (
                    name, n, took * 1000, len(line) / 1e6, len(reply) / 1e6, grown / 2**20, bound / 2**20, outcome(reply)))
        batch.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
