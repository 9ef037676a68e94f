#!/usr/bin/env bash
# The FIT import beside the published FIT SDK's decoder (@garmin/fitsdk on Node), on the same file:
# whole processes with hyperfine (brightwake's import command to a saved log against one SDK decode),
# then the SDK's warm decode in process (the in-process peer of BM_FitLargestSample_*).
#   bench/fit_side_by_side.sh SDK_DIR [FILE.fit] [BRIGHTWAKE]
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
node bench/fit_sdk_decode.mjs "$sdk" "$file" 60
