#!/usr/bin/env bash
# The export documents of a session with two boats, through the brightwake command line only, each
# page photographed by headless Chromium: two synthetic logs generated, imported, attached to one
# session, projected, given wind, maneuvers and legs, then exported (race, values, maneuvers list and
# summary, segments, XY correlations) and rendered.
#
#   examples/export-document-screenshot.sh OUTDIR
#
# OUTDIR receives, per window, WINDOW.html, WINDOW.csv and WINDOW.png. BRIGHTWAKE names the
# executable (default: build/brightwake of this checkout); CHROMIUM the browser (default: chromium);
# GEN_LOGS the log generator (default: ../shared/tools/gen-logs.py beside the checkout). Needs jq and
# python3.
# Not part of the test suite: it needs a browser.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 1 ]; then
  sed -n '7p' "$0" | sed 's/^# *//' >&2
  exit 2
fi
out="$1"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
bw="${BRIGHTWAKE:-$here/../build/brightwake}"
chromium="${CHROMIUM:-chromium}"
gen_logs="${GEN_LOGS:-$here/../../shared/tools/gen-logs.py}"
wind=220  # the generator's true wind direction
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export BRIGHTWAKE_DATA_DIR="$work/data"

# Two boats on the same course for 40 minutes at 1 Hz, the second 30 s behind the first.
python3 "$gen_logs" "$work/fleet" 0.67 1 --boats 2 >/dev/null

for boat in boat0 boat1; do
  python3 - "$work/fleet/$boat/track.gpx" >"$work/$boat.import.json" <<'EOF'
import json, os, sys
data = open(sys.argv[1], "rb").read()
print(json.dumps({"request": {"providerId": "gpx", "fileName": os.path.basename(os.path.dirname(sys.argv[1])) + ".gpx", "bytes": list(data)}}))
EOF
  "$bw" invoke parse_import_source_native --args-file "$work/$boat.import.json" --out "$work/$boat.imported.json"
  jq -c .bytes "$work/$boat.imported.json" |
    python3 -c 'import json, sys; sys.stdout.buffer.write(bytes(json.load(sys.stdin)))' >"$work/$boat.kf2"
  "$bw" invoke write_kf2_cache_entry_binary --body-file "$work/$boat.kf2" \
    --header "x-brightwake-cache-entry:$boat.kf2" >/dev/null
done

coproc BW { exec "$bw" batch; }
bw_pid=$BW_PID  # bash unsets BW_PID once it reaps the coprocess
script_name=export-document-screenshot
. "$here/batch-session.sh"

send "$(jq -c '{command: "core_session_load_snapshot", args: {snapshotJson: tojson}}' "$here/empty-session.json")"
handles=()
for boat in boat0 boat1; do
  send "$(jq -nc --arg b "$boat" '{command: "core_session_attach_kf2_v4_cache_entry_packed",
    args: {entryName: ($b + ".kf2"), logId: $b}}')"
  handles+=("$(jq -r .logHandle <<<"$value")")
done
all="$(printf '%s\n' "${handles[@]}" | jq -sc .)"

send "$(jq -nc --argjson h "$all" '{command: "core_session_apply_mutation", args: {requestJson: ({
  contractName: "BrightwakeCoreSessionMutationRequest", contractVersion: 1, command: "finalizeOpenProjection",
  key: "", logHandles: $h} | tojson)}}')"
send "$(jq -nc --argjson h "$all" --argjson w "$wind" '{command: "core_session_recompute_wind", args: {requestJson: ({
  contractName: "BrightwakeWindRecomputeRequest", contractVersion: 1, logHandles: $h, windDeg: $w} | tojson)}}')"
send "$(jq -nc --argjson h "$all" --argjson w "$wind" --argjson rev "$(model_revision)" '{
  command: "core_session_recompute_maneuvers_v1_json", args: {requestJson: ({
  contractName: "BrightwakeManeuverRecomputeRequest", contractVersion: 1, reason: "export", logHandles: $h,
  windDeg: $w, datasetKey: "export", windKey: ($w | tostring), generation: 1, updatedAtMs: 0,
  expectedModelRevision: $rev} | tojson)}}')"
send "$(jq -nc --argjson h "$all" --argjson w "$wind" '{command: "core_session_calculate_legs", args: {requestJson: ({
  contractName: "BrightwakeLegCalculationRequest", contractVersion: 1, reason: "export", logHandles: $h,
  windDeg: $w} | tojson)}}')"

# export WINDOW_ID WINDOW_REQUEST OPTIONS: the document's html and csv go to OUTDIR.
export_window() {
  local id="$1" request="$2" options="$3"
  send "$(jq -nc --arg id "$id" --argjson r "$request" --argjson o "$options" '{
    command: "core_session_build_export_document", args: {requestJson: ({
    contractName: "BrightwakeExportDocumentRequest", contractVersion: 1, windowId: $id, windowRequest: $r,
    options: $o, headerLines: ["Two boats, synthetic race", "Wind 220 degrees"]} | tojson)}}')"
  jq -r .html <<<"$value" >"$out/$id.html"
  jq -r .csv <<<"$value" >"$out/$id.csv"
  echo "$id: $(jq -r '.title' <<<"$value"), sections $(jq -c '[.sections[] | "\(.id) (\(.rows | length) rows)"]' <<<"$value")"
}
colors='{"boatColorsByLogId":{"boat0":"#d62728","boat1":"#1f77b4"}}'
export_window race "$(jq -nc --argjson w "$wind" '{contractName: "BrightwakeRaceWindowRequest", contractVersion: 2,
  metricKeys: ["vmg", "sog"], windDegrees: $w}')" "$colors"
export_window values '{"contractName":"BrightwakeValuesWindowRequest","contractVersion":3}' "$colors"
export_window maneuvers-list '{"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,
  "allowedTypeIds":["tack","gybe"],"activeType":"tack"}' "$colors"
# The summary aggregates the ticked maneuvers: every tack of the list, as the page ticks them.
maneuvers='{"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,"allowedTypeIds":["tack","gybe"],"activeType":"tack"}'
send "$(jq -nc --argjson r "$maneuvers" '{command: "core_session_build_maneuvers_window_payload", args: {requestJson: ($r | tojson)}}')"
export_window maneuvers-summary "$(jq -c --argjson m "$maneuvers" '$m + {selectedEventIds: [.detailRows[].eventId]}' <<<"$value")" \
  "$colors"
export_window segments '{"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,"metricKey":"sog",
  "mode":"max","durationSeconds":[10,60],"sort":["duration",10000,"desc"]}' "$colors"
export_window xy-correlations '{"contractName":"BrightwakeXyWindowRequest","contractVersion":2,"xMetricKey":"sog","yMetricKey":"vmg"}' \
  '{"boatColorsByLogId":{"boat0":"#d62728","boat1":"#1f77b4"},"showOverallCorrelation":true,"showBoatCorrelation":true}'

eval "exec ${BW[1]}>&-"
wait "$bw_pid"

for page in "$out"/*.html; do
  "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1200,1400 \
    --screenshot="${page%.html}.png" "file://$page" >/dev/null 2>&1
  echo "screenshot ${page%.html}.png"
done
