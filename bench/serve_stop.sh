#!/usr/bin/env bash
# How soon serve ends after a stop signal while a command waits on the library (outside CI): serves
# on loopback with a private data folder, writes one entry, then holds the library folder's lock
# from this script's side while a second write waits for it, sends SIGTERM and times the exit. Runs
# ROUNDS rounds; passes when every exit came within 2 s of its signal (the stop's 1.2 s grace and
# up to 0.5 s for the file writes under way, as docs/design.md says) and was clean.
#   bench/serve_stop.sh [BRIGHTWAKE] [ROUNDS]
# BRIGHTWAKE defaults to build/brightwake, ROUNDS to 5.
set -euo pipefail
cd "$(dirname "$0")/.."
bw="${1:-build/brightwake}"
rounds="${2:-5}"
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$bw" "$rounds" <<'PY'
import fcntl, os, shutil, signal, socket, subprocess, sys, tempfile, time

bw, rounds = sys.argv[1], int(sys.argv[2])
LIMIT_S = 2.0


def write(port, token, name, size):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    head = ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Bearer %s\r\nx-brightwake-cache-entry: %s\r\n"
            "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % (port, token, name, size))
    s.sendall(head.encode() + b"s" * size)
    return s


def one_round():
    work = tempfile.mkdtemp()
    try:
        os.mkdir(os.path.join(work, "runtime"), 0o700)
        env = dict(os.environ, BRIGHTWAKE_DATA_DIR=os.path.join(work, "data"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        server = subprocess.Popen([bw, "serve"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = token = None
        for line in server.stdout:
            if line.startswith("brightwake: serving http://127.0.0.1:"):
                port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))
            elif line.startswith("brightwake: token "):
                token = line.split()[-1]
                break
        first = write(port, token, "a.kf2", 100000)
        ok = first.recv(64).startswith(b"HTTP/1.1 200")
        first.close()
        folder = os.open(os.path.join(work, "data", "kf2-cache"), os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(folder, fcntl.LOCK_EX)
        waiting = write(port, token, "b.kf2", 100000)
        time.sleep(0.3)  # the write waits for the lock
        signalled = time.monotonic()
        server.send_signal(signal.SIGTERM)
        code = server.wait()
        took = time.monotonic() - signalled
        os.close(folder)
        waiting.close()
        return took, ok and code == 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


results = [one_round() for _ in range(rounds)]
times = sorted(t for t, _ in results)
clean = all(ok for _, ok in results)
print("serve's exit after SIGTERM with a write waiting on the library's lock, %d rounds: fastest %.2f s, "
      "median %.2f s, slowest %.2f s (limit %.1f s); %s" % (rounds, times[0], times[len(times) // 2], times[-1],
                                                            LIMIT_S, "all clean" if clean else "NOT ALL CLEAN"))
ok = clean and times[-1] <= LIMIT_S
print("result: %s" % ("pass" if ok else "FAIL"))
sys.exit(0 if ok else 1)
PY
