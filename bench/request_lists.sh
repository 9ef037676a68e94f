#!/usr/bin/env bash
# Every list a request can carry, sent 200,000 entries long through `brightwake batch` on the
# walk-through's session, answered by the optimised build: the test's cases, one shard at a time so
# the answers have the machine to themselves. Prints the slowest answers and the largest memory
# growth, every valid list's figures, and passes when every answer took at most a second within the
# test's peak bound (the test itself bounds each answer's CPU time, which load does not change).
#   bench/request_lists.sh [BRIGHTWAKE] [TESTS]
# BRIGHTWAKE defaults to build-bench/brightwake (./scripts/bench builds it), TESTS to
# build/app_tests (./scripts/test builds it). BW_LIST_ONLY=TEXT[|TEXT...] keeps the lists whose place holds one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bw="$(realpath "${1:-build-bench/brightwake}")"
tests="${2:-build/app_tests}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shard in 0 1 2 3 4 5 6 7; do
  BW_LIST_EXECUTABLE="$bw" BW_LIST_REPORT="$report" "$tests" \
    --gtest_filter="Commands/RequestLists.every_long_list_is_answered_in_linear_work_and_bounded_memory/$shard" \
    --gtest_brief=1 >/dev/null || echo "shard $shard: the test failed (run it alone to see why)"
done
python3 - "$report" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1]) if line.strip()]
cpu = {r[0]: float(r[5]) for r in rows if len(r) > 5}
rows = [(r[0], float(r[1]), float(r[2]), int(r[3]), int(r[4])) for r in rows]
print(f"{len(rows)} long lists")
over = [r for r in rows if r[1] > 1000]
print("slowest answers (every one over a second, and at least eight):")
for where, ms, short_ms, size, grown in sorted(rows, key=lambda r: -r[1])[:max(8, len(over))]:
    print(f"  {ms:7.0f} ms  (short twin {short_ms:5.1f} ms, CPU {cpu.get(where, 0):5.0f} ms)  {size / 1e6:6.1f} MB request  {where}")
print("largest memory growth for the request's size:")
for where, ms, short_ms, size, grown in sorted(rows, key=lambda r: -r[4] / r[3])[:5]:
    print(f"  {grown / size:5.1f} x  {grown / 2**20:6.0f} MiB for {size / 1e6:6.1f} MB  {where}")
valid = [r for r in rows if "[valid]" in r[0]]
# The test's peak bound: 64 MiB plus 40 times the request.
heavy = [r for r in rows if r[4] > (64 << 20) + 40 * r[3]]
print(f"valid lists (the example's entry repeated, ids varied): {len(valid)}, slowest first:")
for where, ms, short_ms, size, grown in sorted(valid, key=lambda r: -r[1]):
    print(f"  {ms:7.0f} ms  (short twin {short_ms:5.1f} ms)  {size / 1e6:6.1f} MB request  {grown / 2**20:6.0f} MiB  {where}")
print(f"over a second: {len(over)}, over the peak bound: {len(heavy)}")
for where, ms, short_ms, size, grown in heavy:
    print(f"  {grown / 2**20:6.0f} MiB for {size / 1e6:6.1f} MB  {where}")
sys.exit(1 if over or heavy else 0)
PY
