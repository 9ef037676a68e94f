#!/usr/bin/env python3
"""The HTTP door under siege on loopback: tokenless clients sending huge heads, tokenless
connections held idle or with part of a head (renewed before the head deadline), event streams
held open for the whole siege, and token-bearing clients sending valid near-ceiling writes, while a
probe process loads the empty session and checks each answer of a normal command that carries a
body and its time, and the server's resident memory is sampled from /proc. Before the siege, slow
bodies (a byte a second) and then bodies sent just above the floor (80 KiB/s) are held, each
renewed as soon as it is answered, beside a command with a body called every 100 ms and a valid
250 MiB write. Every loop is bounded by
the siege's length; it stops by itself. Run through bench/front_door_siege.sh, which starts and
stops the server.

  front_door_siege.py PID PORT TOKEN SNAPSHOT [--seconds S] [--head-clients N] [--body-clients N]
                      [--idle N] [--partial N] [--streams N] [--slow-bodies N]
  front_door_siege.py --probe PORT TOKEN SNAPSHOT SECONDS   (the probe process; prints its findings)
"""
import argparse
import json
import resource
import socket
import subprocess
import sys
import threading
import time

MIB = 1 << 20
HEAD_BYTES = 300 * 1000 * 1000  # each tokenless client's head
BODY_BYTES = 250 * MIB  # each token-bearing client's body
ENTRY_NAME = "siege.kf2"  # every write replaces the same entry, so the data folder holds one
WRITE_MS = "longest write (ms)"  # from a written body's last byte to its answer
PROBE_CALLS = 200
RENEW_EVERY_S = 9.0  # the held connections are replaced before the head deadline (10 s)
RSS_LIMIT_KB = 600 * 1000
# A probe's answer beyond the wait for the one write ahead of it: synchronous commands run one at
# a time on the command thread, and a 250 MiB write holds it while the entry is written and flushed.
PROBE_LIMIT_MS = 50.0
RETURN_LIMIT_S = 2.0
RETURN_MARGIN_KB = 64 * 1024  # resident within this of the quiet server counts as returned


def connect(port, timeout=30.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def status_line(s):
    data = b""
    try:
        while b"\r\n" not in data and len(data) < 4096:
            piece = s.recv(4096)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    return data.split(b"\r\n", 1)[0].decode("latin-1")


def attempt(port, head, piece, pieces, until, timeout, tally, lock):
    """One connection: the head, then up to `pieces` pieces while the door takes them; the answer
    (its status line, or "closed") is counted. Gives the answer and the seconds it took after the
    last piece."""
    answer = "closed"
    waited = 0.0
    try:
        s = connect(port, timeout)
        s.sendall(head)
        try:
            for _ in range(pieces):
                if time.monotonic() >= until:
                    break
                s.sendall(piece)
        except OSError:
            pass
        sent = time.monotonic()
        answer = status_line(s) or "closed"
        waited = time.monotonic() - sent
        s.close()
    except OSError:
        pass
    with lock:
        tally[answer] = tally.get(answer, 0) + 1
    return answer, waited


def head_client(port, until, tally, lock):
    head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Fill: " % port
    fill = b"a" * MIB
    while time.monotonic() < until:
        attempt(port, head, fill, HEAD_BYTES // MIB, until, 30.0, tally, lock)
        time.sleep(0.05)


def body_client(port, token, until, tally, lock):
    # A valid write: its entry name comes with it, so the door reads it whole and the library saves it.
    head = ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Bearer %s\r\nContent-Type: application/octet-stream\r\n"
            "X-Brightwake-Cache-Entry: %s\r\nContent-Length: %d\r\n\r\n"
            % (port, token, ENTRY_NAME, BODY_BYTES)).encode()
    piece = b"x" * MIB
    while time.monotonic() < until:
        answer, waited = attempt(port, head, piece, BODY_BYTES // MIB, float("inf"), 60.0, tally, lock)
        if answer.startswith("HTTP/1.1 200"):
            with lock:
                tally[WRITE_MS] = max(tally.get(WRITE_MS, 0.0), waited * 1000.0)


def call(port, token, command, body=b""):
    """One command on a connection of its own: (status line, reply body, milliseconds)."""
    request = ("POST /ipc/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Bearer %s\r\n"
               "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
               % (command, port, token, len(body))).encode() + body
    start = time.monotonic()
    data = b""
    try:
        s = connect(port, timeout=10.0)
        s.sendall(request)
        # The door closes each connection after its one answer.
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
        s.close()
    except OSError:
        pass
    elapsed = (time.monotonic() - start) * 1000.0
    head, _, reply = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0].decode("latin-1") or "failed", reply, elapsed


def reply_value(reply):
    """The reply's JSON; these commands answer their document as a JSON string."""
    try:
        value = json.loads(reply)
        return json.loads(value) if isinstance(value, str) else value
    except ValueError:
        return None


def probe(port, token, snapshot, seconds):
    """Loads the session, then calls core_session_info PROBE_CALLS times spread over the siege;
    each call counts as answered when it is 200 with the session's info."""
    with open(snapshot) as f:
        load_body = json.dumps({"snapshotJson": f.read()}).encode()
    status, reply, _ = call(port, token, "core_session_load_snapshot", load_body)
    expected = None
    loaded = reply_value(reply) if status.startswith("HTTP/1.1 200") else None
    if isinstance(loaded, dict):
        expected = loaded.get("sessionInfo")
    latencies, statuses, wrong = [], {}, 0
    interval = seconds / PROBE_CALLS
    start = time.monotonic()
    for i in range(PROBE_CALLS):
        time.sleep(max(0.0, start + i * interval - time.monotonic()))
        # An argument object, so each call takes the door's way for a command with a body.
        status, reply, elapsed = call(port, token, "core_session_info", b"{}")
        latencies.append(elapsed)
        statuses[status] = statuses.get(status, 0) + 1
        answer = reply_value(reply)
        if not status.startswith("HTTP/1.1 200") or expected is None or answer != expected:
            wrong += 1
    print(json.dumps({"loaded": expected is not None, "latencies_ms": latencies, "statuses": statuses,
                      "wrong": wrong}))


def holder(port, token, idle, partial, streams, until, tally, lock):
    """Holds `streams` event streams open until the siege ends (a stream has no deadline), and
    `idle` connections that send nothing and `partial` that send part of a tokenless head, these
    replaced by fresh ones every RENEW_EVERY_S seconds."""
    opened = []
    events = b"GET /events?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (token.encode(), port)
    for _ in range(streams):
        try:
            s = connect(port, 30.0)
            s.sendall(events)
            answer = status_line(s) or "closed"
            opened.append(s)
        except OSError:
            answer = "not connected"
        with lock:
            tally["streams " + answer] = tally.get("streams " + answer, 0) + 1
    head = b"POST /ipc/core_session_info HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Part: " % port
    held = []
    while time.monotonic() < until:
        fresh = []
        for i in range(idle + partial):
            try:
                s = connect(port, 30.0)
                if i >= idle:
                    s.sendall(head)
                fresh.append(s)
            except OSError:
                with lock:
                    tally["not connected"] = tally.get("not connected", 0) + 1
        for s in held:
            s.close()
        held = fresh
        with lock:
            tally["held"] = max(tally.get("held", 0), len(held))
        time.sleep(max(0.0, min(RENEW_EVERY_S, until - time.monotonic())))
    for s in held + opened:
        s.close()


SLOW_BODY_BYTES = 100000  # announced by each slow client, which sends it a byte a second
# Each floor-rate client sends just above the door's floor (64 KiB/s) a body long enough to last
# past the whole-body limit (60 s).
FLOOR_RATE = 80 * 1024
FLOOR_BODY_BYTES = FLOOR_RATE * 64
HOLD_S = 12.0
WRITE_HOLD_S = 4.0  # the last seconds of the hold, for the write
TICK_S = 0.1
SMALL_LIMIT_S = 1.0  # every command with a small body is answered within this beside the held bodies


def held_bodies(port, token, count, length, rate, until, answers):
    """Holds `count` token-bearing bodies of `length` bytes sent at `rate` bytes a second until
    `until`, opening a new one whenever one is answered or closed; counts the answers."""
    head = ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Bearer %s\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: %d\r\n\r\n" % (port, token, length)).encode()
    start = time.monotonic()
    held = []  # [socket, bytes sent]

    def open_one():
        try:
            s = connect(port, 30.0)
            s.sendall(head)
            s.setblocking(False)
            held.append([s, 0, time.monotonic()])
        except OSError:
            answers["not connected"] = answers.get("not connected", 0) + 1

    for _ in range(count):
        open_one()
    while time.monotonic() < until:
        for entry in list(held):
            s, sent, opened = entry
            try:
                data = s.recv(4096)
                answer = data.split(b"\r\n", 1)[0].decode("latin-1") if data else "closed"
            except BlockingIOError:
                due = min(length, int((time.monotonic() - opened) * rate) + 1)
                try:
                    if due > sent:
                        entry[1] += s.send(b"x" * (due - sent))
                    continue
                except BlockingIOError:
                    continue
                except OSError:
                    answer = "closed"
            except OSError:
                answer = "closed"
            answers[answer] = answers.get(answer, 0) + 1
            s.close()
            held.remove(entry)
            open_one()
        time.sleep(TICK_S)
    for entry in held:
        entry[0].close()
    return time.monotonic() - start


def held_phase(port, token, label, count, length, rate):
    """`count` bodies held and renewed for HOLD_S seconds, while incoming_log_batches with an
    argument body is called every 100 ms, and then one valid 250 MiB write is sent (apart from the
    calls, which would wait for it on the command thread). Prints what came of each; gives whether
    every call was answered 200 within SMALL_LIMIT_S and the write 200."""
    until = time.monotonic() + HOLD_S
    answers = {}
    holder_thread = threading.Thread(target=held_bodies, args=(port, token, count, length, rate, until, answers))
    holder_thread.start()
    written = {}

    calls_until = until - WRITE_HOLD_S

    def write():
        time.sleep(max(0.0, calls_until - time.monotonic()))
        start = time.monotonic()
        answer, _ = attempt(port, write_head(port, token), b"x" * MIB, BODY_BYTES // MIB, float("inf"), 60.0, {},
                            threading.Lock())
        written["answer"], written["s"] = answer, time.monotonic() - start

    writer = threading.Thread(target=write)
    writer.start()
    statuses, latencies = {}, []
    while time.monotonic() < calls_until:
        status, _, ms = call(port, token, "incoming_log_batches", b"{}")
        statuses[status] = statuses.get(status, 0) + 1
        latencies.append(ms)
        time.sleep(0.1)
    writer.join()
    holder_thread.join()
    latencies.sort()
    answered = statuses.get("HTTP/1.1 200 OK", 0)
    print("%d %s bodies held and renewed for %.0f s (%d bytes announced, %d bytes a second): their answers %s; "
          "incoming_log_batches with a body over the first %.0f s: %d of %d answered 200, within %.1f / %.1f / %.1f "
          "ms (min / median / max), %s; then a valid 250 MiB write answered %s after %.2f s"
          % (count, label, HOLD_S, length, rate, answers, HOLD_S - WRITE_HOLD_S, answered, len(latencies), latencies[0],
             latencies[len(latencies) // 2], latencies[-1], statuses, written.get("answer"), written.get("s", 0)))
    return answered == len(latencies) and latencies[-1] <= SMALL_LIMIT_S * 1000 and \
        str(written.get("answer")).startswith("HTTP/1.1 200")


def write_head(port, token):
    return ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Bearer %s\r\nContent-Type: application/octet-stream\r\n"
            "X-Brightwake-Cache-Entry: %s\r\nContent-Length: %d\r\n\r\n"
            % (port, token, ENTRY_NAME, BODY_BYTES)).encode()


def slow_phase(port, token, count):
    """Slow bodies first: `count` renewed as they go, sent a byte a second, then `count` sent just
    above the floor; gives whether the door stayed served beside each."""
    slow_ok = held_phase(port, token, "slow", count, SLOW_BODY_BYTES, 1)
    floor_ok = held_phase(port, token, "floor-rate", count, FLOOR_BODY_BYTES, FLOOR_RATE)
    return slow_ok and floor_ok


def resident_kb(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                key, value = line.split(":")
                values[key] = int(value.split()[0])
    return values["VmRSS"], values["VmHWM"]


def main():
    # Every held connection is a descriptor of this process.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if len(sys.argv) > 1 and sys.argv[1] == "--probe":
        probe(int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("port", type=int)
    parser.add_argument("token")
    parser.add_argument("snapshot")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--head-clients", type=int, default=128)
    parser.add_argument("--body-clients", type=int, default=8)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--partial", type=int, default=128)
    parser.add_argument("--streams", type=int, default=128)
    parser.add_argument("--slow-bodies", type=int, default=128)
    args = parser.parse_args()

    slow_ok = slow_phase(args.port, args.token, args.slow_bodies) if args.slow_bodies > 0 else True

    quiet_kb, _ = resident_kb(args.pid)
    until = time.monotonic() + args.seconds
    heads, bodies, holds, lock = {}, {}, {}, threading.Lock()
    clients = [threading.Thread(target=holder, args=(args.port, args.token, args.idle, args.partial, args.streams,
                                                     until, holds, lock))]
    clients[0].start()
    # The probe starts once the streams and the first held connections are in.
    while clients[0].is_alive() and holds.get("held", 0) == 0:
        time.sleep(0.02)
    probe_process = subprocess.Popen([sys.executable, __file__, "--probe", str(args.port), args.token,
                                      args.snapshot, str(until - time.monotonic())],
                                     stdout=subprocess.PIPE, text=True)
    clients += [threading.Thread(target=head_client, args=(args.port, until, heads, lock))
                for _ in range(args.head_clients)]
    clients += [threading.Thread(target=body_client, args=(args.port, args.token, until, bodies, lock))
                for _ in range(args.body_clients)]
    for c in clients[1:]:
        c.start()
    peak_kb = quiet_kb
    while any(c.is_alive() for c in clients):
        peak_kb = max(peak_kb, resident_kb(args.pid)[0])
        time.sleep(0.02)
    for c in clients:
        c.join()
    closed_at = time.monotonic()
    returned_after = None
    while time.monotonic() - closed_at < 10.0:
        rss, hwm = resident_kb(args.pid)
        if rss <= quiet_kb + RETURN_MARGIN_KB:
            returned_after = time.monotonic() - closed_at
            break
        time.sleep(0.02)
    rss, hwm = resident_kb(args.pid)
    probed = json.loads(probe_process.communicate()[0])
    latencies = sorted(probed["latencies_ms"])
    worst = latencies[-1] if latencies else float("inf")
    median = latencies[len(latencies) // 2] if latencies else float("inf")
    answered = probed["loaded"] and probed["wrong"] == 0 and len(latencies) == PROBE_CALLS and \
        holds.get("streams HTTP/1.1 200 OK", 0) == args.streams
    write_ms = bodies.pop(WRITE_MS, 0.0)
    probe_limit_ms = PROBE_LIMIT_MS + write_ms
    ok = slow_ok and hwm <= RSS_LIMIT_KB and worst <= probe_limit_ms and answered and returned_after is not None and \
        returned_after <= RETURN_LIMIT_S
    print("siege: %.0f s, %d head clients (300 MB heads), %d body clients (valid 250 MiB writes), %d event "
          "streams held open, %d idle and %d partial-head connections renewed every %.0f s"
          % (args.seconds, args.head_clients, args.body_clients, args.streams, args.idle, args.partial,
             RENEW_EVERY_S))
    print("resident: quiet %d MB, peak sampled %d MB, high-water mark %d MB (limit %d MB)"
          % (quiet_kb // 1000, peak_kb // 1000, hwm // 1000, RSS_LIMIT_KB // 1000))
    print("returned within %d MB of quiet: %s after the clients closed (limit %.0f s); now %d MB"
          % (RETURN_MARGIN_KB // 1000, "never" if returned_after is None else "%.2f s" % returned_after,
             RETURN_LIMIT_S, rss // 1000))
    print("core_session_info on the loaded empty session: %d calls, median %.1f ms, worst %.1f ms (limit %.0f ms "
          "+ the longest write, %.0f ms), answers %s, %d not the session's info%s"
          % (len(latencies), median, worst, PROBE_LIMIT_MS, write_ms, probed["statuses"], probed["wrong"],
             "" if probed["loaded"] else " (the session did not load)"))
    print("held connections: %s" % holds)
    print("head answers: %s" % heads)
    print("body answers: %s" % bodies)
    print("result: %s" % ("pass" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
