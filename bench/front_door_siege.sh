#!/usr/bin/env bash
# The HTTP door under siege (outside CI): serves on loopback with a private data folder. First 128
# token-bearing clients send a 100,000-byte body at a byte a second, each opening a new one as soon
# as it is answered, for 12 s, then 128 send 5 MiB bodies at 80 KiB/s (just above the floor) the
# same way; beside each, a command with a body is called every 100 ms and one valid 250 MiB write is
# sent: every call must be answered 200 within 1 s and the write 200. Then 128
# event streams stay open throughout, 128 tokenless clients send 300 MB heads, 1,000 tokenless
# connections stay idle and 128 hold part of a head (all renewed every 9 s, before the head
# deadline), and 8 token-bearing clients send valid 250 MiB writes (write_kf2_cache_entry_binary
# with its entry name) for a bounded time, while another process loads examples/empty-session.json
# and calls core_session_info with an argument body 200 times. Passes when every stream opens, the
# server stays under 600 MB resident, every call answers 200 with the session's info within 50 ms
# beyond the longest write (commands run one at a time, so a call may wait for the write ahead of
# it) and the memory returns within 2 s of the clients closing.
#   [SIEGE_SERVER_CPUS=0,1] bench/front_door_siege.sh [BRIGHTWAKE] [SECONDS]
# BRIGHTWAKE defaults to build/brightwake, SECONDS to 20; SIEGE_SERVER_CPUS pins the server (taskset)
# to those cores while the clients run on the others.
set -euo pipefail
cd "$(dirname "$0")/.."
bw="${1:-build/brightwake}"
seconds="${2:-20}"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
pin=()
[ -n "${SIEGE_SERVER_CPUS:-}" ] && pin=(taskset -c "$SIEGE_SERVER_CPUS")
BRIGHTWAKE_DATA_DIR="$work/data" XDG_RUNTIME_DIR="$work/runtime" "${pin[@]}" "$bw" serve >"$work/out" 2>"$work/err" &
server=$!
for _ in $(seq 100); do
  grep -q '^brightwake: token ' "$work/out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's|^brightwake: serving http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/out")
token=$(sed -n 's|^brightwake: token ||p' "$work/out")
[ -n "$port" ] && [ -n "$token" ] || { echo "the server did not start"; cat "$work/err"; exit 1; }
echo "cores: $(nproc) (server on ${SIEGE_SERVER_CPUS:-all of them}), load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/front_door_siege.py "$server" "$port" "$token" examples/empty-session.json --seconds "$seconds"
