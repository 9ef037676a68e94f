#!/usr/bin/env python3
"""Peak memory of one long JSON reply sent over HTTP by `brightwake serve`, beside `brightwake batch`.

bench/serve_reply_memory.py [--brightwake build/brightwake] [--before OLD_BINARY] [--accept-encoding CODINGS]

Two requests on the walk-through's session (the GPX log imported, saved, attached and projected):
- a value registry read of 200,000 queries of "sog" (`core_session_read_value_registry`, a 105 MB reply);
- 10,000 sailing class rows of "49er" (`core_session_resolve_sailing_classes`, a 70 MB reply).
For each, and each executable, prints the peak resident set of the serve process (/usr/bin/time -f %M)
and of a batch answering the same lines, the time the HTTP answer took, its framing header and the
sha256 of the reply (the same over HTTP as in the batch). --accept-encoding sends that header (a
browser sends "gzip, deflate, br"); without it none is sent, as curl does.
"""
import argparse, hashlib, http.client, json, os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOG = os.path.join(ROOT, "..", "shared", "testdata", "gpx", "maxsail_2025-06-21-ESP29375-P02.gpx")


def prepare(binary, data_dir, work):
    """The log imported and saved to the library, with one-shot commands (not measured)."""
    env = dict(os.environ, BRIGHTWAKE_DATA_DIR=data_dir)
    with open(LOG, "rb") as f:
        data = f.read()
    args = os.path.join(work, "import.json")
    with open(args, "w") as f:
        json.dump({"request": {"providerId": "gpx", "fileName": "walkthrough.gpx", "bytes": list(data)}}, f)
    imported = os.path.join(work, "imported.json")
    subprocess.run([binary, "invoke", "parse_import_source_native", "--args-file", args, "--out", imported],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    kf2 = os.path.join(work, "walkthrough.kf2")
    with open(imported) as f, open(kf2, "wb") as out:
        out.write(bytes(json.load(f)["bytes"]))
    subprocess.run([binary, "invoke", "write_kf2_cache_entry_binary", "--body-file", kf2,
                    "--header", "x-brightwake-cache-entry:walkthrough.kf2"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return env


def session_lines():
    with open(os.path.join(ROOT, "examples", "empty-session.json")) as f:
        snapshot = f.read()
    mutation = {"contractName": "BrightwakeCoreSessionMutationRequest", "contractVersion": 1,
                "command": "finalizeOpenProjection", "key": "", "logHandles": [1]}
    return [("core_session_load_snapshot", {"snapshotJson": snapshot}),
            ("core_session_attach_kf2_v4_cache_entry_packed", {"entryName": "walkthrough.kf2", "logId": "boat"}),
            ("core_session_apply_mutation", {"requestJson": json.dumps(mutation)})]


def cases():
    registry = {"contractName": "BrightwakeValueRegistryBatchReadRequest", "contractVersion": 1,
                "queries": [{"queryId": "q%d" % i, "key": "sog"} for i in range(200000)]}
    classes = {"contractName": "BrightwakeSailingClassResolveBatchRequest", "contractVersion": 1,
               "rows": [{"requestId": "r%d" % i, "sailingClass": "49er"} for i in range(10000)]}
    return [("value registry, 200,000 queries", "core_session_read_value_registry", registry),
            ("sailing classes, 10,000 rows", "core_session_resolve_sailing_classes", classes)]


def batch_peak(binary, env, work, lines):
    script = os.path.join(work, "script.jsonl")
    with open(script, "w") as f:
        for command, args in lines:
            f.write(json.dumps({"command": command, "args": args}, separators=(",", ":")) + "\n")
    out = os.path.join(work, "replies.jsonl")
    with open(script) as stdin, open(out, "w") as stdout:
        run = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "batch"], stdin=stdin, stdout=stdout,
                             stderr=subprocess.PIPE, text=True, env=env)
    with open(out, "rb") as f:
        last = f.read().splitlines()[-1]
    head = b'{"ok":true,"value":'
    if run.returncode != 0 or not last.startswith(head):
        sys.exit("batch failed: %s" % last[:300])
    return int(run.stderr.split()[-1]), last[len(head):-1]


def serve_peak(binary, env, lines, accept_encoding):
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", binary, "serve"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)
    port = token = None
    while token is None:
        line = proc.stdout.readline()
        if not line:
            sys.exit("serve ended: " + proc.stderr.read())
        if line.startswith("brightwake: serving http://127.0.0.1:"):
            port = int(line[37:].split("/")[0])
        if line.startswith("brightwake: token "):
            token = line[18:].strip()
    headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
    if accept_encoding:
        headers["Accept-Encoding"] = accept_encoding
    answer = None
    for command, args in lines:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        started = time.monotonic()
        connection.request("POST", "/ipc/" + command, body=json.dumps(args, separators=(",", ":")), headers=headers)
        response = connection.getresponse()
        body = response.read()
        elapsed = time.monotonic() - started
        connection.close()
        if response.status != 200:
            sys.exit("%s: %d %s" % (command, response.status, body[:300]))
        framing = [h for h in response.getheaders()
                   if h[0].lower() in ("content-length", "transfer-encoding", "content-encoding")]
        answer = (body, elapsed, framing)
    # /usr/bin/time passes no signal on: the stop goes to the serve process, its child.
    with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
        os.kill(int(f.read().split()[0]), 15)
    _, err = proc.communicate()
    return (int(err.split()[-1]),) + answer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brightwake", default=os.path.join(ROOT, "build", "brightwake"))
    parser.add_argument("--before")
    parser.add_argument("--accept-encoding")
    args = parser.parse_args()
    binaries = ([("before", args.before)] if args.before else []) + [("this", args.brightwake)]
    for name, command, request in cases():
        lines = session_lines() + [(command, {"requestJson": json.dumps(request, separators=(",", ":"))})]
        for label, binary in binaries:
            work = tempfile.mkdtemp(prefix="bw-serve-reply-")
            try:
                env = prepare(binary, os.path.join(work, "data"), work)
                batch_kb, batch_reply = batch_peak(binary, env, work, lines)
                serve_kb, body, elapsed, framing = serve_peak(binary, env, lines, args.accept_encoding)
            finally:
                shutil.rmtree(work, ignore_errors=True)
            compressed = any(h[0].lower() == "content-encoding" for h in framing)
            same = ("compressed" if compressed else
                    "the batch's bytes" if body == batch_reply else "NOT the batch's bytes")
            print("%s, %s: serve peak %.0f MiB (answered in %.0f ms, %s), batch peak %.0f MiB; reply %d bytes, "
                  "sha256 %s, %s" % (name, label, serve_kb / 1024, elapsed * 1000,
                                     ", ".join("%s: %s" % h for h in framing), batch_kb / 1024, len(body),
                                     hashlib.sha256(body).hexdigest()[:16], same))


if __name__ == "__main__":
    main()
