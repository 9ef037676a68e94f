#!/usr/bin/env python3
"""The HTTP door under siege on loopback: tokenless clients sending huge heads, tokenless
connections held idle or with part of a head (renewed before the head deadline), event streams
held open for the whole siege, and token-bearing clients sending valid near-ceiling writes, while a
probe process loads the empty session and checks each answer of a normal command that carries a
body and its time, and the server's resident memory is sampled from /proc. Before the siege, slow
bodies (16 bytes a second) hold the body slots beside a command with a body, and then beside a
valid 250 MiB write. Every loop is bounded by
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


SLOW_BODY_BYTES = 100000  # announced by each slow client, which then sends 16 bytes a second
SLOW_GIVE_UP_S = 30.0


def slow_bodies(port, token, count, then):
    """`count` token-bearing clients announce a body and send it at 16 bytes a second; `then()` runs
    once they are in. Gives then()'s result and the slow clients' answers with the seconds each took."""
    head = ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Bearer %s\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: %d\r\n\r\n" % (port, token, SLOW_BODY_BYTES)).encode()
    opened = []
    for _ in range(count):
        s = connect(port, 30.0)
        s.sendall(head)
        s.setblocking(False)
        opened.append(s)
    start = time.monotonic()
    answers, took, stop = {}, [], threading.Event()

    def trickle():
        open_ = list(opened)
        while open_ and time.monotonic() - start < SLOW_GIVE_UP_S and not stop.is_set():
            for s in list(open_):
                try:
                    data = s.recv(4096)
                    answer = data.split(b"\r\n", 1)[0].decode("latin-1") if data else "closed"
                except BlockingIOError:
                    try:
                        s.send(b"x" * 16)
                        continue
                    except OSError:
                        answer = "closed"
                except OSError:
                    answer = "closed"
                answers[answer] = answers.get(answer, 0) + 1
                took.append(time.monotonic() - start)
                open_.remove(s)
            time.sleep(1.0)
        for s in opened:
            s.close()

    trickler = threading.Thread(target=trickle)
    trickler.start()
    result = then(start)
    trickler.join()
    return result, answers, took


def command_beside_slow_bodies(port, token):
    """Calls incoming_log_batches with an argument body every 50 ms until it answers 200: the seconds
    that took and the refusals before."""
    def then(start):
        refused = 0
        while time.monotonic() - start < SLOW_GIVE_UP_S:
            status, _, _ = call(port, token, "incoming_log_batches", b"{}")
            if status.startswith("HTTP/1.1 200"):
                return time.monotonic() - start, refused
            refused += 1
            time.sleep(0.05)
        return None, refused
    return then


def write_beside_slow_bodies(port, token):
    """One valid 250 MiB write sent at once: its status line and the seconds to it."""
    def then(start):
        head = ("POST /ipc/write_kf2_cache_entry_binary HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                "Authorization: Bearer %s\r\nContent-Type: application/octet-stream\r\n"
                "X-Brightwake-Cache-Entry: %s\r\nContent-Length: %d\r\n\r\n"
                % (port, token, ENTRY_NAME, BODY_BYTES)).encode()
        answer, _ = attempt(port, head, b"x" * MIB, BODY_BYTES // MIB, float("inf"), 60.0, {}, threading.Lock())
        return answer, time.monotonic() - start
    return then


def slow_phase(port, token, count):
    """Slow bodies first: `count` of them beside a command with a body, then half as many beside a
    valid 250 MiB write. Prints what came of each; gives whether the door stayed served."""
    (answered_s, refused), answers, took = slow_bodies(port, token, count, command_beside_slow_bodies(port, token))
    print("%d slow bodies (%d bytes announced, 16 bytes a second): answered %s, after %.2f to %.2f s; "
          "incoming_log_batches with a body answered 200 after %s (%d refusals before)"
          % (count, SLOW_BODY_BYTES, answers, min(took, default=0), max(took, default=0),
             "never" if answered_s is None else "%.2f s" % answered_s, refused))
    ok = answered_s is not None and answers.get("HTTP/1.1 408 Request Timeout", 0) == count
    (written, write_s), answers, took = slow_bodies(port, token, count // 2, write_beside_slow_bodies(port, token))
    print("%d slow bodies beside one valid 250 MiB write: the write answered %s after %.2f s; the slow ones %s"
          % (count // 2, written, write_s, answers))
    return ok and written.startswith("HTTP/1.1 200") and \
        answers.get("HTTP/1.1 408 Request Timeout", 0) == count // 2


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
