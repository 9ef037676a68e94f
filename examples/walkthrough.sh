#!/usr/bin/env bash
# From a log file to its wind, its tacks and gybes with their times, and its legs, through the
# brightwake command line only: import, save to the library, load an empty session, attach, project,
# wind, maneuvers, events, legs.
#
#   examples/walkthrough.sh FILE PROVIDER [WIND_DEG]
#
# PROVIDER is an import provider id ("gpx", "nmea", "fit", "vkx", "expedition-csv" ...). WIND_DEG is
# the direction the wind comes from, in degrees; without it the wind the import estimated is used,
# unless the estimate says it is ambiguous.
# BRIGHTWAKE names the executable (default: build/brightwake of this checkout); BRIGHTWAKE_DATA_DIR the
# data folder (default: a new temporary folder, removed at the end). Needs jq and python3.
# The last three lines are the counts: "tacks N", "gybes N", "legs N".
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 2 ]; then
  sed -n '6,10p' "$0" | sed 's/^# *//' >&2
  exit 2
fi
file="$1" provider="$2" wind="${3:-}"
bw="${BRIGHTWAKE:-$here/../build/brightwake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export BRIGHTWAKE_DATA_DIR="${BRIGHTWAKE_DATA_DIR:-$work/data}"

# 1. Import: the file's bytes go to the importer, which answers the saved log (KF2 bytes) and its
#    metadata. Arguments travel as JSON, bytes as a list of numbers.
python3 - "$file" "$provider" >"$work/import.json" <<'EOF'
import json, os, sys
path, provider = sys.argv[1:3]
data = open(path, "rb").read()
print(json.dumps({"request": {"providerId": provider, "fileName": os.path.basename(path), "bytes": list(data)}}))
EOF
"$bw" invoke parse_import_source_native --args-file "$work/import.json" --out "$work/imported.json"
jq -c .bytes "$work/imported.json" | python3 -c 'import json, sys; sys.stdout.buffer.write(bytes(json.load(sys.stdin)))' \
  >"$work/walkthrough.kf2"
echo "imported $(jq -r '.summary.rows' "$work/imported.json") rows of $(basename "$file")"

# 2. Save it to the library (the "kf2-cache" folder of the data folder) under an entry name.
"$bw" invoke write_kf2_cache_entry_binary --body-file "$work/walkthrough.kf2" \
  --header "x-brightwake-cache-entry:walkthrough.kf2" >/dev/null

# The wind: given, or the one the import estimated from the track, with how it told the wind's end of
# its axis ("method") and how sure it is ("confidence", 0 to 1). An estimate that could not tell the
# ends apart ("ambiguous_default") is no wind to count tacks by: the wind has to be given.
if [ -z "$wind" ]; then
  wind="$(jq -r '.meta.headerTwd // empty' "$work/imported.json")"
  if [ -z "$wind" ]; then
    echo "walkthrough: the import saved no wind direction; give WIND_DEG" >&2
    exit 2
  fi
  method="$(jq -r '.meta.windProvenance.method // "unknown"' "$work/imported.json")"
  confidence="$(jq -r '.meta.windProvenance.confidence // empty | . * 100 | round / 100' "$work/imported.json")"
  echo "the import's wind estimate: $wind degrees (method $method, confidence ${confidence:-unknown})"
  if [ "$method" = ambiguous_default ]; then
    echo "walkthrough: the estimate cannot tell which end of its axis the wind comes from; give WIND_DEG" >&2
    exit 2
  fi
fi

# 3. The session lives in one process: one `brightwake batch` takes a request a line and answers a line.
coproc BW { exec "$bw" batch; }
bw_pid=$BW_PID  # bash unsets BW_PID once it reaps the coprocess
script_name=walkthrough
. "$here/batch-session.sh"

# An empty session: a snapshot without logs.
send "$(jq -c '{command: "core_session_load_snapshot", args: {snapshotJson: tojson}}' "$here/empty-session.json")"

# 4. Attach the saved log; its columns come from the library entry.
send '{"command":"core_session_attach_kf2_v4_cache_entry_packed","args":{"entryName":"walkthrough.kf2","logId":"boat"}}'
handle="$(jq -r .logHandle <<<"$value")"

# 5. Project its positions into the session's local frame (metres east and north of a common origin):
#    wind, maneuvers and legs read them and refuse a log that is not projected.
send "$(jq -nc --argjson h "$handle" '{command: "core_session_apply_mutation", args: {requestJson: ({
  contractName: "BrightwakeCoreSessionMutationRequest", contractVersion: 1, command: "finalizeOpenProjection",
  key: "", logHandles: [$h]} | tojson)}}')"

# 6. Wind: the derived wind columns (true wind angle, VMG, distance to windward ...).
send "$(jq -nc --argjson h "$handle" --argjson w "$wind" '{command: "core_session_recompute_wind", args: {requestJson: ({
  contractName: "BrightwakeWindRecomputeRequest", contractVersion: 1, logHandles: [$h], windDeg: $w} | tojson)}}')"
echo "wind from $wind degrees: $(jq -r '.logs[0].outputKeys | join(", ")' <<<"$value")"

# 7. Maneuvers: detected and committed to the log; the receipt counts them by type.
send "$(jq -nc --argjson h "$handle" --argjson w "$wind" --argjson rev "$(model_revision)" '{
  command: "core_session_recompute_maneuvers_v1_json", args: {requestJson: ({
  contractName: "BrightwakeManeuverRecomputeRequest", contractVersion: 1, reason: "walkthrough", logHandles: [$h],
  windDeg: $w, datasetKey: "walkthrough", windKey: ($w | tostring), generation: 1, updatedAtMs: 0,
  expectedModelRevision: $rev} | tojson)}}')"
summary="$(jq -c '.summaries[0]' <<<"$value")"
tacks="$(jq -r '.eventCounts.tack // 0' <<<"$summary")"
gybes="$(jq -r '.eventCounts.gybe // 0' <<<"$summary")"

# 8. Events: the tacks and gybes with their times, read as a packed command whose body is given as JSON.
send "$(jq -nc --argjson h "$handle" --argjson s "$summary" '{command: "core_session_read_maneuver_detail_v1_packed",
  bodyJson: {contractName: "BrightwakeManeuverDetailReadRequest", contractVersion: 1, logHandle: $h,
  residentIdentity: $s.residentIdentity, maneuverRevision: $s.maneuverRevision, kind: "events",
  types: ["tack", "gybe"], offset: 0, limit: 0}}')"
jq -r '.items[] | "\(.type) at \(.eventTs / 1000 | floor | todate)"' <<<"$value"

# 9. Legs: the log cut into upwind and downwind legs by the wind.
send "$(jq -nc --argjson h "$handle" --argjson w "$wind" '{command: "core_session_calculate_legs", args: {requestJson: ({
  contractName: "BrightwakeLegCalculationRequest", contractVersion: 1, reason: "walkthrough", logHandles: [$h],
  windDeg: $w} | tojson)}}')"
jq -r '.outputs[0].legs[] | "leg \(.legNo) \(.kind) from \(.startTsMs / 1000 | floor | todate) to \(.endTsMs / 1000 | floor | todate)"' <<<"$value"
legs="$(jq -r '.outputs[0].legCount' <<<"$value")"

eval "exec ${BW[1]}>&-"  # end of the requests: the batch ends
wait "$bw_pid"
echo "tacks $tacks"
echo "gybes $gybes"
echo "legs $legs"
