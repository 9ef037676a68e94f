#!/usr/bin/env python3
"""Logs through the command surface, end to end through the real executable.

bench/command_surface.py [--brightwake build/brightwake] [--before OLD_BINARY] [--runs 3]
                         [--gen-logs ../shared/tools/gen-logs.py] [--work DIR]

Prints, for a generated 3-hour 10 Hz GPX track: the import command (`invoke --args-file`) beside
`gpsbabel -t -i gpx -f FILE -o unicsv -F /dev/null`; the columnar encode command on a 108,000-row,
30-column request and the open preparation of the entry it wrote; the same import over the loopback
HTTP door. Times are medians of --runs, memory is the peak resident set (/usr/bin/time -v). With
--before, the same commands run with an older executable in the same run, for today's figures.
"""
import argparse, http.client, json, os, re, shutil, statistics, struct, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(cmd, env=None, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident kilobytes of one run."""
    start = time.perf_counter()
    run = subprocess.run(["/usr/bin/time", "-v"] + cmd, env=env, stdout=stdout, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), run.stderr[-2000:]))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return seconds, rss


def median_run(cmd, runs, env=None):
    results = [timed(cmd, env) for _ in range(runs)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f)  # the default separators, as a page or a script would send them
    return os.path.getsize(path)


def encode_request(rows, columns):
    """A columnar encode request: core columns and `columns` float32 value columns as byte lists."""
    ts = struct.pack("<%dd" % rows, *(1.75e12 + 100.0 * i for i in range(rows)))
    lat = struct.pack("<%dd" % rows, *(43.3 + 1e-6 * i for i in range(rows)))
    lon = struct.pack("<%dd" % rows, *(5.3 + 1e-6 * i for i in range(rows)))
    values = []
    for c in range(columns):
        col = struct.pack("<%df" % rows, *((i % 997) * 0.01 + c for i in range(rows)))
        values.append({"key": "value_%02d" % c, "type": "float32", "bytes": list(col), "length": rows})
    return {"request": {"rowCount": rows, "schemaColumns": [v["key"] for v in values], "storageModeByKey": {},
                        "meta": {"logName": "Bench", "teamName": "Bench"},
                        "coreColumns": {"ts": list(ts), "lat": list(lat), "lon": list(lon)},
                        "valueColumns": values, "changeSeries": []}}


def serve_time(binary, env, request_path, runs):
    """Median seconds of the import request over the loopback HTTP door of one serving process."""
    proc = subprocess.Popen([binary, "serve"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        origin = token = None
        while origin is None or token is None:
            line = proc.stdout.readline()
            if not line:
                sys.exit("serve did not start")
            if line.startswith("brightwake: serving "):
                origin = line.split()[2].rstrip("/")
            elif line.startswith("brightwake: token "):
                token = line.split()[2]
        host, port = origin.replace("http://", "").split(":")
        with open(request_path, "rb") as f:
            body = f.read()
        times = []
        for _ in range(runs):
            conn = http.client.HTTPConnection(host, int(port), timeout=600)
            start = time.perf_counter()
            conn.request("POST", "/ipc/parse_import_source_native", body=body,
                         headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
            reply = conn.getresponse()
            reply.read()
            times.append(time.perf_counter() - start)
            conn.close()
            if reply.status != 200:
                sys.exit("HTTP import answered %d" % reply.status)
        return statistics.median(times)
    finally:
        proc.terminate()
        proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--brightwake", default=os.path.join(ROOT, "build", "brightwake"))
    ap.add_argument("--before", help="an older executable measured in the same run")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--gen-logs", default=os.path.join(ROOT, "..", "shared", "tools", "gen-logs.py"))
    ap.add_argument("--work", help="folder for the generated inputs (kept); default a temporary one")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="bw-command-bench-")
    os.makedirs(work, exist_ok=True)
    gpx = os.path.join(work, "logs", "track.gpx")
    if not os.path.exists(gpx):
        subprocess.run([sys.executable, args.gen_logs, os.path.join(work, "logs"), "3", "10"], check=True)
    import_json = os.path.join(work, "import.json")
    with open(gpx, "rb") as f:
        import_size = write_json(import_json, {"request": {"providerId": "gpx", "fileName": "track.gpx",
                                                           "bytes": list(f.read())}})
    encode_json = os.path.join(work, "encode.json")
    encode_size = write_json(encode_json, encode_request(108000, 30))

    binaries = [("now", args.brightwake)] + ([("before", args.before)] if args.before else [])
    print("machine shared with other builds (load %.1f): compare ratios of one run, not absolute times"
          % os.getloadavg()[0])
    print("import request %.1f MB, encode request %.1f MB" % (import_size / 1e6, encode_size / 1e6))
    babel_s, babel_kb = median_run(["gpsbabel", "-t", "-i", "gpx", "-f", gpx, "-o", "unicsv", "-F", "/dev/null"],
                                   args.runs)
    print("%-44s %8.3f s %8.1f MB" % ("gpsbabel gpx -> unicsv", babel_s, babel_kb / 1e3))
    for label, binary in binaries:
        data = os.path.join(work, "data-" + label)
        shutil.rmtree(data, ignore_errors=True)
        env = dict(os.environ, BRIGHTWAKE_DATA_DIR=data)
        out = os.path.join(work, "out-" + label)
        s, kb = median_run([binary, "invoke", "parse_import_source_native", "--args-file", import_json, "--out", out],
                           args.runs, env)
        print("%-44s %8.3f s %8.1f MB  gpsbabel/this %.1fx  peak/request %.2fx"
              % ("[%s] import (invoke --args-file)" % label, s, kb / 1e3, babel_s / s, kb * 1e3 / import_size))
        http_s = serve_time(binary, env, import_json, args.runs)
        print("%-44s %8.3f s              HTTP/invoke %.2fx" % ("[%s] import over the HTTP door" % label, http_s,
                                                                 http_s / s))
        encoded = os.path.join(work, "encoded-" + label + ".json")
        s, kb = median_run([binary, "invoke", "encode_kf2_columnar_bytes", "--args-file", encode_json, "--out", encoded],
                           args.runs, env)
        print("%-44s %8.3f s %8.1f MB  peak/request %.2fx"
              % ("[%s] encode 108000 x 30" % label, s, kb / 1e3, kb * 1e3 / encode_size))
        with open(encoded) as f:
            kf2 = bytes(json.load(f)["bytes"])
        kf2_path = os.path.join(work, "bench-" + label + ".kf2")
        with open(kf2_path, "wb") as f:
            f.write(kf2)
        subprocess.run([binary, "invoke", "write_kf2_cache_entry_binary", "--body-file", kf2_path, "--header",
                        "x-brightwake-cache-entry:bench.kf2"], env=env, check=True, stdout=subprocess.DEVNULL)
        opened = os.path.join(work, "opened-" + label + ".json")
        s, kb = median_run([binary, "invoke", "prepare_kf2_cache_entry_open_columnar_packed", "--args",
                            '{"entryName":"bench.kf2"}', "--out", opened], args.runs, env)
        print("%-44s %8.3f s %8.1f MB  peak/reply %.2fx"
              % ("[%s] open preparation of that entry" % label, s, kb / 1e3, kb * 1e3 / os.path.getsize(opened)))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


main()
