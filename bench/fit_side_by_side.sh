#!/usr/bin/env bash
# The FIT import beside the published FIT SDK's decoder (@garmin/fitsdk on Node), on the same file:
# whole processes with hyperfine (brightwake's import command to a saved log against one SDK decode),
# the import's peak memory and the saved log's size by part, then the SDK's warm decode in process (the
# in-process peer of BM_FitLargestSample_*). Pinned to cores with taskset in front, as
#   taskset -c 0,1 bench/fit_side_by_side.sh SDK_DIR [FILE.fit] [BRIGHTWAKE]
# SDK_DIR holds node_modules/@garmin/fitsdk (npm install @garmin/fitsdk there); FILE defaults to the
# largest shared sample, BRIGHTWAKE to build-bench/brightwake (optimised).
set -euo pipefail
cd "$(dirname "$0")/.."
sdk="$1/node_modules/@garmin/fitsdk/src/index.js"
file="${2:-../shared/testdata/fit/2019-02-17-062644-ELEMNT-297E-195-0.fit}"
bw="${3:-build-bench/brightwake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$file" >"$work/args.json" <<'PY'
import json, os, sys
data = open(sys.argv[1], "rb").read()
print(json.dumps({"request": {"providerId": "fit", "fileName": os.path.basename(sys.argv[1]), "bytes": list(data)}}))
PY
export BRIGHTWAKE_DATA_DIR="$work/data"
hyperfine --warmup 3 --runs 30 \
  "$bw invoke parse_import_source_native --args-file $work/args.json --out /dev/null" \
  "node bench/fit_sdk_decode.mjs $sdk $file 0"
/usr/bin/time -f "peak memory: %M KiB" "$bw" invoke parse_import_source_native --args-file "$work/args.json" \
  --out "$work/reply.json"
python3 - "$file" "$work/reply.json" <<'PY'
import json, os, struct, sys
fit = os.path.getsize(sys.argv[1])
log = bytes(json.load(open(sys.argv[2]))["bytes"])
# Section directory entries of the saved log: kind, ..., offset, length (sections 4 metadata, 6 columns).
sections = {}
for i in range(struct.unpack_from("<I", log, 56)[0]):
    kind, offset, length = struct.unpack_from("<I", log, 256 + 96 * i)[0], *struct.unpack_from("<QQ", log, 256 + 96 * i + 24)
    sections[kind] = length
print(f"FIT {fit} bytes; saved log {len(log)} bytes, {len(log) / fit:.2f} per FIT byte: "
      f"metadata {sections[4] / fit:.2f}, column data {sections[6] / fit:.2f}")
PY
node bench/fit_sdk_decode.mjs "$sdk" "$file" 60
