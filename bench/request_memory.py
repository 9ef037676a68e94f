#!/usr/bin/env python3
"""Peak memory of two commands whose requests carry many items, end to end through `brightwake batch`.

bench/request_memory.py [--brightwake build/brightwake] [--before OLD_BINARY] [--events 200000]
                        [--entries 30000] [--work DIR]

Prints, for each request, the whole process's peak resident set (/usr/bin/time -v), per item and
beside what an item carries (its share of the request line and of the reply):
- a legacy Events migration (`core_session_apply_lines_request`, action "migrate_legacy") of
  --events events, each with one origin, on the walk-through's empty session;
- a cross-log kernel request (`compute_crosslog_derived_packed`) of --entries logs of 4 rows that
  share their times (so the kernel's own work stays small and the request dominates).
With --before, the same lines run with an older executable in the same run.
"""
import argparse, json, os, re, struct, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def migration_lines(events):
    listed = [{"id": "ev-%06d" % i, "type": ["port_end", "stbd_end", "start_time"][i % 3], "tsMs": 1750507289000 + i * 1000,
               "lat": 50.1 + i * 1e-6, "lon": -1.2 - i * 1e-6, "source": "vakaros",
               "origins": [{"team": "Boat %d" % (i % 60), "provider": "vkx", "logId": "log-%d" % (i % 60)}]}
              for i in range(events)]
    request = {"contractName": "BrightwakeLinesRequest", "contractVersion": 1, "action": "migrate_legacy",
               "contextId": "page:m", "nowMs": 1750600000000,
               "legacyState": {"events": listed, "activeEventIdByType": {"port_end": "ev-000000"}}}
    with open(os.path.join(ROOT, "examples", "empty-session.json")) as f:
        snapshot = f.read()
    return [{"command": "core_session_load_snapshot", "args": {"snapshotJson": snapshot}},
            {"command": "core_session_apply_lines_request",
             "args": {"requestJson": json.dumps(request, separators=(",", ":"))}}]


def crosslog_lines(entries, rows=4):
    packed = bytearray()

    def column(values):
        offset = len(packed)
        packed.extend(struct.pack("<%dd" % len(values), *values))
        return {"type": "f64", "bytes": {"offset": offset, "byteLength": 8 * len(values)}, "length": len(values)}

    listed, ids = [], []
    for e in range(entries):
        ids.append("log-%05d" % e)
        listed.append({"logId": ids[-1], "length": rows, "ts": column([1.75e12 + 1000.0 * r for r in range(rows)]),
                       "x": column([e + r * 1.0 for r in range(rows)]), "y": column([r * 2.0 for r in range(rows)]),
                       "updistabs": column([1000.0 - r * 10 - e * 1e-3 for r in range(rows)])})
    return [{"command": "compute_crosslog_derived_packed",
             "args": {"request": {"packedBytes": list(packed), "entries": listed, "openLogIds": ids}}}]


def peak(binary, script, work):
    """Peak resident kilobytes of one batch run, and the bytes of its last reply line."""
    env = dict(os.environ, BRIGHTWAKE_DATA_DIR=os.path.join(work, "data"))
    with open(script) as stdin, open(os.path.join(work, "replies.jsonl"), "w") as stdout:
        run = subprocess.run(["/usr/bin/time", "-v", binary, "batch"], stdin=stdin, stdout=stdout,
                             stderr=subprocess.PIPE, text=True, env=env)
    if run.returncode != 0:
        sys.exit("failed: %s batch\n%s" % (binary, run.stderr[-2000:]))
    with open(os.path.join(work, "replies.jsonl")) as f:
        replies = f.read().splitlines()
    if '"ok":false' in replies[-1][:20]:
        sys.exit("refused: %s" % replies[-1][:300])
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1)), len(replies[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brightwake", default=os.path.join(ROOT, "build", "brightwake"))
    parser.add_argument("--before")
    parser.add_argument("--events", type=int, default=200000)
    parser.add_argument("--entries", type=int, default=30000)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="bw-request-memory-")
    cases = [("legacy migration", "event", args.events, migration_lines(args.events)),
             ("cross-log request", "entry", args.entries, crosslog_lines(args.entries))]
    for name, item, count, lines in cases:
        script = os.path.join(work, "script.jsonl")
        with open(script, "w") as f:
            for line in lines:
                f.write(json.dumps(line, separators=(",", ":")) + "\n")
        request = len(json.dumps(lines[-1], separators=(",", ":")))
        for label, binary in [("before", args.before), ("now", args.brightwake)]:
            if binary is None:
                continue
            kb, reply = peak(binary, script, work)
            print("%-18s %-6s peak %7.1f MB: %5.0f B per %s (the request line %.0f B and the reply %.0f B per %s)" %
                  (name, label, kb / 1024, kb * 1024 / count, item, request / count, reply / count, item))


if __name__ == "__main__":
    main()
