#!/usr/bin/env bash
# A fleet race from the boats' files to the race's answers, through the brightwake command line only:
# import every boat, save it to the library, attach the fleet, project, wind, legs and maneuvers, the
# start and finish lines and the guns, the race cut (saved to the library as one log per boat and
# race), then the start window, the race window, the table, the polar and the export document of the
# first race, and a short summary.
#
#   examples/fleet-race.sh FLEET_DIR [FORMAT]
#
# FLEET_DIR is a fleet written by gen-fleet.py (../shared/tools/ beside this checkout): course.json
# and one folder per boat. FORMAT picks the boats' files: sailgp-csv (default), gpx or nmea.
# BRIGHTWAKE names the executable (default: build/brightwake of this checkout); BRIGHTWAKE_DATA_DIR the
# data folder (default: a new temporary folder, removed at the end); FLEET_RACE_JSON a file to write
# the figures to, as JSON, beside the summary; FLEET_RACE_REQUESTS a file to keep the batch's requests
# in (bench/fleet-race.sh replays them). Needs jq and python3.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 1 ]; then
  sed -n '8,8p' "$0" | sed 's/^# *//' >&2
  exit 2
fi
fleet="$(cd "$1" && pwd)" format="${2:-sailgp-csv}"
case "$format" in sailgp-csv | gpx | nmea) ;; *) echo "fleet-race: FORMAT is sailgp-csv, gpx or nmea" >&2; exit 2 ;; esac
bw="${BRIGHTWAKE:-$here/../build/brightwake}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export BRIGHTWAKE_DATA_DIR="${BRIGHTWAKE_DATA_DIR:-$work/data}"
course="$fleet/course.json"
wind="$(jq -r .wind.twdMeanDeg "$course")"
teams=($(jq -r '.boats[].team' "$course"))

# The session lives in one process: one `brightwake batch` takes a request a line and answers a line.
if [ -n "${FLEET_RACE_REQUESTS:-}" ]; then
  coproc BW { tee "$FLEET_RACE_REQUESTS" | "$bw" batch; }  # every request kept, a line each
else
  coproc BW { exec "$bw" batch; }
fi
bw_pid=$BW_PID  # bash unsets BW_PID once it reaps the coprocess
script_name=fleet-race
. "$here/batch-session.sh"
# send_bytes REQUEST: a command that answers bytes; the batch gives them in base64, left in bytes.b64
# (too long for an argument). envelope_record: the record of a window answered as an envelope (magic,
# metadata length, body length, metadata JSON, body).
envelope_record() {
  python3 -c 'import base64, json, struct, sys
b = base64.b64decode(sys.stdin.read())
n = struct.unpack("<I", b[8:12])[0]
sys.stdout.write(b[16:16 + n].decode())' <"$work/bytes.b64"
}
send_bytes() {
  local reply
  printf '%s\n' "$1" >&"${BW[1]}"
  IFS= read -r reply <&"${BW[0]}" || { echo "$script_name: the batch ended" >&2; exit 1; }
  if [ "$(jq -r .ok <<<"$reply")" != true ]; then
    echo "$script_name: $(jq -r .command <<<"$1") refused: $(jq -c .error <<<"$reply")" >&2
    exit 1
  fi
  jq -r .bytesBase64 <<<"$reply" >"$work/bytes.b64"
}
request() {  # request COMMAND JSON: a session command whose argument is a JSON request text
  send "$(jq -nc --arg c "$1" --argjson r "$2" '{command: $c, args: {requestJson: ($r | tojson)}}')"
}

# 1. Import and save every boat: the file's bytes go to the importer (`brightwake invoke`), its saved
#    log (KF2 bytes) to the library under "<team>.kf2". A GPX or NMEA file that does not name its boat (NMEA names none, and
#    a GPX file is named after its file, here "track") gets its team in the library from the course's
#    list of boats.
for k in "${!teams[@]}"; do
  team="${teams[$k]}"
  case "$format" in
    sailgp-csv) file="$fleet/$(jq -r ".boats[$k].csv" "$course")" ;;
    gpx) file="$fleet/$(jq -r ".boats[$k].dir" "$course")/track.gpx" ;;
    nmea) file="$fleet/$(jq -r ".boats[$k].dir" "$course")/track.nmea" ;;
  esac
  python3 - "$file" "$format" >"$work/import.json" <<'EOF'
import json, os, sys
path, provider = sys.argv[1:3]
print(json.dumps({"request": {"providerId": provider, "fileName": os.path.basename(path), "bytes": list(open(path, "rb").read())}}))
EOF
  "$bw" invoke parse_import_source_native --args-file "$work/import.json" --out "$work/imported.json"
  jq -c .bytes "$work/imported.json" |
    python3 -c 'import base64, json, sys; sys.stdout.write(base64.b64encode(bytes(json.load(sys.stdin))).decode())' \
    >"$work/bytes.b64"
  send "$(jq -nc --rawfile b "$work/bytes.b64" --arg e "$team.kf2" '{command: "write_kf2_cache_entry_binary",
    bodyBase64: $b, headers: {"x-brightwake-cache-entry": $e}}')"
  if [ "$format" != sailgp-csv ] && [ "$(jq -r '.meta.teamName // ""' "$work/imported.json")" != "$team" ]; then
    send "$(jq -nc --arg e "$team.kf2" --arg t "$team" '{command: "rewrite_kf2_cache_entry_metadata",
      args: {entryName: $e, patchedMeta: {teamName: $t}}}')"
  fi
  jq -c --arg team "$team" '{team: $team, rows: .summary.rows, teamName: .meta.teamName,
    importWind: .meta.headerTwd, importWindMethod: .meta.windProvenance.method,
    importWindConfidence: .meta.windProvenance.confidence}' "$work/imported.json" >>"$work/imports.jsonl"
done
echo "imported ${#teams[@]} boats ($format), $(jq -s 'map(.rows) | add' "$work/imports.jsonl") rows"

# open_fleet SUFFIX: a new session (the last one released) holding every boat's library entry "<team>SUFFIX.kf2" (log id
# "<team>"), projected into the session's local frame; the handles are left in $hs.
open_fleet() {
  if [ -n "${hs:-}" ]; then send '{"command":"core_session_release"}'; fi
  send "$(jq -c '{command: "core_session_load_snapshot", args: {snapshotJson: tojson}}' "$here/empty-session.json")"
  local handles=() team
  for team in "${teams[@]}"; do
    send "$(jq -nc --arg e "$team$1.kf2" --arg t "$team" '{command: "core_session_attach_kf2_v4_cache_entry_packed",
      args: {entryName: $e, logId: $t}}')"
    handles+=("$(jq -r .logHandle <<<"$value")")
  done
  hs="$(printf '%s\n' "${handles[@]}" | jq -sc .)"
  request core_session_apply_mutation "$(jq -nc --argjson h "$hs" '{contractName: "BrightwakeCoreSessionMutationRequest",
    contractVersion: 1, command: "finalizeOpenProjection", key: "", logHandles: $h}')"
}
# The lines: both ends of the start and finish lines and every gun as line observations, each line end
# and the first gun then selected into its slot.
observations="$(jq -c '
  def obs($n; $kind; $side; $p): {contractName: "BrightwakeLineObservation", contractVersion: 1,
    id: ("00000000-0000-4000-8000-" + ("000000000000" + ($n | tostring))[-12:]), kind: $kind, tsMs: .recording.startMs,
    provider: "manual", sourceMode: "manual"} + (if $side then {side: $side, lat: $p.lat, lon: $p.lon} else {} end);
  [obs(1; "start_line_end"; "port"; .startLine.pin), obs(2; "start_line_end"; "starboard"; .startLine.committee),
   obs(3; "finish_line_end"; "port"; .finishLine.pin), obs(4; "finish_line_end"; "starboard"; .finishLine.committee)]
  + [.races | to_entries[] | obs(10 + .key; "start_signal"; null; null) + {tsMs: .value.gunMs}]' "$course")"
lines() { request core_session_apply_lines_request "$(jq -nc --argjson r "$1" \
  '{contractName: "BrightwakeLinesRequest", contractVersion: 1, contextId: "fleet-race"} + $r')"; }
set_lines() {
  lines "$(jq -nc --argjson o "$observations" '{action: "project", observations: $o}')"
  local slot
  for slot in startPort:0 startStarboard:1 finishPort:2 finishStarboard:3 startTime:4; do
    lines "$(jq -nc --argjson o "$observations" --arg s "${slot%%:*}" --argjson i "${slot##*:}" \
      '{action: "select", selectionSlot: $s, observationId: $o[$i].id, active: true}')"
  done
}

# 2. The day: the boats' whole recordings and the lines; the race cut takes each race from its gun
#    (less the prestart) to each boat's finish, cut from the saved log and saved to the library as
#    "<team>-race<N>.kf2", which carries the race's gun, lines and wind.
open_fleet ""
set_lines
race_count="$(jq -r .raceCount "$course")"
: >"$work/cuts.jsonl"
for ((race = 0; race < race_count; race++)); do
  request core_session_plan_race_cut "$(jq -c --argjson r "$race" '.races[$r] as $race | {
    contractName: "BrightwakeRaceCutPlanRequest", contractVersion: 1, reason: "fleet-race", startSource: "event",
    sliderStartTs: $race.gunMs, sliderEndTs: ($race.gunMs + 60000), prestartMinutes: 3, finishMethod: "finish_line",
    lineMode: "next", finishLine: {port: (.finishLine.pin | {lat, lon}), stbd: (.finishLine.committee | {lat, lon})}}' \
    "$course")"
  plan="$value"
  for team in "${teams[@]}"; do
    entry="$team-race$((race + 1)).kf2"
    cut="$(jq -c --arg t "$team" --argjson n "$((race + 1))" --argjson w "$wind" '. as $plan | .perLog[] |
      select(.logId == $t) | {contractName: "BrightwakeRaceCutSliceRequest", contractVersion: 1, fromTsMs: .startTs,
      toTsMs: .endTs, metadata: {title: ("Race " + ($n | tostring)), raceNumber: $n, raceType: "Fleet Race",
      raceStartTime: $plan.startTsSelected, startLine: $plan.resolvedStartLine, raceLines: $plan.raceLines,
      headerTwd: $w}}' <<<"$plan")"
    [ -n "$cut" ] || { echo "fleet-race: race $((race + 1)) has no cut for $team" >&2; exit 1; }
    send_bytes "$(jq -nc --arg e "$team.kf2" --argjson r "$cut" '{command: "core_session_cut_kf2_v4_cache_entry_packed",
      args: {entryName: $e, requestJson: ($r | tojson)}}')"
    send "$(jq -nc --rawfile b "$work/bytes.b64" --arg e "$entry" '{command: "write_kf2_cache_entry_binary",
      bodyBase64: ($b | rtrimstr("\n")),
      headers: {"x-brightwake-cache-entry": $e}}')"
    jq -c --arg t "$team" --arg e "$entry" --argjson n "$((race + 1))" --argjson p "$plan" \
      '{race: $n, team: $t, entry: $e, startTsSelected: $p.startTsSelected, fromTsMs, toTsMs}' <<<"$cut" \
      >>"$work/cuts.jsonl"
  done
done

# 3. The first race: its cut logs in a new session, the wind of the course, the legs and the maneuvers
#    of every boat, the lines again.
open_fleet -race1
request core_session_recompute_wind "$(jq -nc --argjson h "$hs" --argjson w "$wind" '{
  contractName: "BrightwakeWindRecomputeRequest", contractVersion: 1, logHandles: $h, windDeg: $w}')"
request core_session_calculate_legs "$(jq -nc --argjson h "$hs" --argjson w "$wind" '{
  contractName: "BrightwakeLegCalculationRequest", contractVersion: 1, reason: "fleet-race", logHandles: $h, windDeg: $w, offsetLegMode: "gate"}')"
printf '%s\n' "$value" >"$work/legs.json"
request core_session_recompute_maneuvers_v1_json "$(jq -nc --argjson h "$hs" --argjson w "$wind" \
  --argjson rev "$(model_revision)" '{contractName: "BrightwakeManeuverRecomputeRequest", contractVersion: 1,
  reason: "fleet-race", logHandles: $h, windDeg: $w, datasetKey: "fleet-race", windKey: ($w | tostring), generation: 1,
  updatedAtMs: 0, expectedModelRevision: $rev}')"
printf '%s\n' "$value" >"$work/maneuvers.json"
set_lines

# 4. Its windows, speeds in km/h.
gun="$(jq -r '.races[0].gunMs' "$course")"
send_bytes "$(jq -nc --argjson w "$wind" '{command: "core_session_prepare_start_window_payload_packed",
  args: {requestJson: ({contractName: "BrightwakeStartWindowRequest", contractVersion: 1, windAngleDeg: $w,
  speedUnit: "kmh"} | tojson)}}')"
envelope_record >"$work/start.json"
race_request="$(jq -nc --argjson w "$wind" --argjson g "$gun" '{contractName: "BrightwakeRaceWindowRequest",
  contractVersion: 2, metricKeys: ["sog"], windDegrees: $w, speedUnit: "kmh", progressRaceStartTs: $g}')"
request core_session_build_race_window_payload "$race_request"
printf '%s\n' "$value" >"$work/race.json"
request core_session_build_table_window_payload "$(jq -nc --argjson w "$wind" '{contractName: "BrightwakeTableWindowRequest",
  contractVersion: 2, metricKeys: ["sog"], aggregateMode: "avg", windDegrees: $w, speedUnit: "kmh"}')"
printf '%s\n' "$value" >"$work/table.json"
send_bytes "$(jq -nc --argjson w "$wind" '{command: "core_session_prepare_polar_window_payload_packed",
  args: {requestJson: ({contractName: "BrightwakePolarWindowRequest", contractVersion: 2, windAngleDeg: $w,
  targetDotsEnabled: true, speedUnit: "kmh"} | tojson)}}')"
envelope_record >"$work/polar.json"
request core_session_build_export_document "$(jq -nc --argjson r "$race_request" '{
  contractName: "BrightwakeExportDocumentRequest", contractVersion: 1, windowId: "race", windowRequest: $r}')"
printf '%s\n' "$value" >"$work/doc.json"

eval "exec ${BW[1]}>&-"  # end of the requests: the batch ends
wait "$bw_pid"

# 5. The figures, and a short summary of them. The ranks at the marks are the race window's race
# progress; when it has none (it counts marks from a first upwind leg, and the SailGP source legs make
# the first leg a reach), the boats are ranked by the time each ends its legs.
# The start window measures each boat's hull; the distance of its GPS position from the line is the
# signed distance of the gun point along the line's normal (positive behind the line).
figures="$(jq -n --slurpfile imports "$work/imports.jsonl" --slurpfile cuts "$work/cuts.jsonl" \
  --slurpfile legs "$work/legs.json" --slurpfile maneuvers "$work/maneuvers.json" --slurpfile start "$work/start.json" \
  --slurpfile race "$work/race.json" --slurpfile table "$work/table.json" --slurpfile polar "$work/polar.json" \
  --slurpfile doc "$work/doc.json" --arg format "$format" --argjson wind "$wind" '
  $legs[0] as $legs | $maneuvers[0] as $maneuvers | $start[0] as $start | $race[0] as $race | $table[0] as $table |
  $polar[0] as $polar | $doc[0] as $doc |
  ($start.reference.portLocal) as $p | ($start.reference.starboardLocal) as $s |
  (($p.x - $s.x) * ($p.x - $s.x) + ($p.y - $s.y) * ($p.y - $s.y) | sqrt) as $len |
  {format: $format, windDeg: $wind, imports: $imports, cuts: $cuts,
   legs: [$legs.outputs[] | {logId, sourceMode, legs: [.legs[] | {legNo, kind, startTsMs, endTsMs}]}],
   maneuvers: [$maneuvers.summaries[] | {logId, eventCounts}],
   start: {status: $start.status, gunMs: $start.reference.startTimeMs, unit: $start.valueFormatting.units,
     rows: [$start.rows[] | {rank, logId, teamName, lineDistAtGun, distanceBasis, headingAtGun, sogAtGun,
       valueAtGun, gpsDistAtGun: (if .gunPointLocal then
         ((.gunPointLocal.x - $s.x) * (-($p.y - $s.y)) + (.gunPointLocal.y - $s.y) * ($p.x - $s.x)) / $len
         else null end)}]},
   race: {names: [$race.logs[] | {logId, name, teamName}], summaryText: $race.summaryText,
     progress: $race.raceProgress.reportLogs},
   marks: ($race.raceProgress.reportLogs as $p | ($race.logs | map({(.logId): .teamName}) | add) as $names |
     if ($p.checkpoints | length) > 0 then
       [$p.checkpoints[] | .id as $id | {label: .label, source: "race progress", order: ([$p.boats[] | {logId,
         rank: (.passages[] | select(.checkpointId == $id) | .estimatedRank)} | select(.rank != null)] |
         sort_by(.rank) | map($names[.logId]))}]
     else
       [[$legs.outputs[].legs[] | select(.legNo >= 1) | .legNo] | unique | .[] as $n | {label: "end of leg \($n)",
         source: "legs", order: ([$legs.outputs[] | {logId, t: (.legs[] | select(.legNo == $n) | .endTsMs)}] |
         sort_by(.t) | map($names[.logId]))}]
     end),
   raceProgressDiagnostics: $race.raceProgress.reportLogs.diagnostics,
   table: {columns: [$table.columns[] | {key, units}], rows: [$table.rows[] | {logId, teamName,
     values: [.values[] | {key, value, displayValue}]}]},
   polar: {speedUnits: $polar.speedUnits, targetPointCount: $polar.targetPointCount,
     targetEligibleLogCount: $polar.targetEligibleLogCount, skippedTargetTwsPoints: $polar.skippedTargetTwsPoints, series: [$polar.series[] | {logId, teamName, targetPointCount}]},
   export: {title: $doc.title, sections: [$doc.sections[] | {id, title, rows: (.rows | length)}],
     csvBytes: ($doc.csv | length), htmlBytes: ($doc.html | length)}}')"
if [ -n "${FLEET_RACE_JSON:-}" ]; then printf '%s\n' "$figures" >"$FLEET_RACE_JSON"; fi
jq -r '
  def f1: . * 10 | round / 10;
  "wind from \(.windDeg) degrees; \(.cuts | map(.race) | unique | length) race(s) cut, \(.cuts | length) logs saved",
  "start, distance to the line at the gun (GPS position, hull):",
  (.start.rows[] | "  \(.rank). \(.teamName) \(.gpsDistAtGun | f1) m, \(.lineDistAtGun | f1) m"),
  "marks (\(.marks[0].source // "none")\(if .raceProgressDiagnostics != [] then ": " + (.raceProgressDiagnostics | join(" ")) else "" end)):",
  (.marks[] | "  \(.label): \(.order | join(" "))"),
  "table: \(.table.columns | map("\(.key) [\(.units)]") | join(", "))",
  (.table.rows[] | "  \(.teamName) \(.values | map(.displayValue) | join(" "))"),
  "polar: \(.polar.targetPointCount) target dots (\(.polar.speedUnits))\(if .polar.targetEligibleLogCount == 0
    then ": targets come only with SailGP CSV logs, and none of these \(.polar.series | length) is one" else "" end)",
  "export: \(.export.title), \(.export.sections | length) sections"' <<<"$figures"
