// The media workspace form of the video window.
#include "brightwake/core/windows/video/media_workspace_form.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/windows/video/media_workspace.h"
#include "brightwake/core/windows/video/video_timeline_events.h"
#include "brightwake/core/windows/video/video_window_payload.h"

namespace bw::core {

namespace {

// Keys that locate a sample rather than measure the boat.
constexpr std::string_view kNonMetricKeys[] = {"ts", "lat", "lon", "logid", "logseq"};

// Results of one pass over the open logs. The logs, intervals and spans have one entry per log
// with a usable time range, in the same order; metric_keys is a sorted union and can include keys
// from a log without such a range.
struct LogSpans {
  json::Array logs;
  json::Array intervals;
  std::vector<MediaLogSpan> spans;
  std::set<std::string, std::less<>> metric_keys;
};

// Whether each value key of the log holds data, loading deferred columns first.
Status add_metric_presence(ResidentSession& session, const ResidentLog& log, std::set<std::string, std::less<>>& keys) {
  // Deferred columns are gathered first and loaded in one call. Checking for data straight away
  // would miss keys whose values are not in memory yet.
  std::vector<ValueColumnRequest> deferred;
  for (const std::string& key : log.value_keys) {
    if (std::find(std::begin(kNonMetricKeys), std::end(kNonMetricKeys), key) != std::end(kNonMetricKeys)) continue;
    const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
    if (column != nullptr && !column->resident()) deferred.push_back({log.handle, key, std::nullopt});
  }
  if (!deferred.empty()) BW_TRY_STATUS(hydrate_value_columns(session, deferred));
  // Loading may change the session, so the log is fetched again by its handle and the reference
  // passed in is not used after this point. The handle must still name an open log.
  const ResidentLog& loaded = *session.log_for_handle(log.handle);
  for (const std::string& key : loaded.value_keys) {
    if (std::find(std::begin(kNonMetricKeys), std::end(kNonMetricKeys), key) != std::end(kNonMetricKeys)) continue;
    const ResidentColumn* column = resolve_value_column(loaded, key, std::nullopt);
    // The finite range is computed once per buffer and kept with the column.
    if (column != nullptr && column->resident() && column_value_range(*column)) keys.insert(key);
  }
  return {};
}

// Walks the logs in session order. A failure to load columns ends the whole collection with an
// error naming the log.
Result<LogSpans, CoreError> collect_log_spans(ResidentSession& session, const json::Value& workspace) {
  LogSpans out;
  const json::Value* choices = workspace.find("boatChoices");
  // The handles are copied because the loop body passes the session on for changes while it is
  // being walked.
  const std::vector<std::uint64_t> handles = session.log_order;
  for (std::uint64_t handle : handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    // Copied before columns are loaded, so the id stays usable for the error and the entries below
    // even if the log object changes.
    const std::string log_id = log->log_id;
    if (const Status presence = add_metric_presence(session, *log, out.metric_keys); !presence) {
      return fail(CoreError{core_error_with_detail("video_metric_presence", presence.error(), log_id)});
    }
    // Fetched again for the same reason as inside add_metric_presence: the earlier pointer may not
    // outlast the loading.
    log = session.log_for_handle(handle);
    const ResidentColumn* ts = resolve_value_column(*log, "ts", std::nullopt);
    // A log with no rows or no time range is left out of the three lists, though its metric keys
    // have already been counted.
    const auto range = ts != nullptr && log->length > 0 ? column_value_range(*ts) : std::nullopt;
    if (!range) continue;
    const json::Value* choice = choices != nullptr ? choices->find(log_id) : nullptr;
    // A log without a boolean choice is selected, so a newly opened log takes part until it is
    // switched off.
    const bool selected = choice != nullptr && choice->is_bool() ? choice->as_bool() : true;
    out.intervals.push_back(json::make_object({{"logId", log_id}, {"fromTsMs", range->min}, {"toTsMs", range->max}}));
    out.logs.push_back(json::make_object({{"logId", log_id},
                                          {"residentIdentity", log->resident_identity},
                                          {"selected", selected},
                                          {"fromTsMs", range->min},
                                          {"toTsMs", range->max}}));
    // Spans are added for unselected logs too, so media overlap is measured against every log with
    // a time range.
    out.spans.push_back({range->min, range->max});
  }
  return out;
}

// Values of the wrong type leave the MediaPlayback defaults in place. Without a finite cursor no
// cursor is set, and then no video or audio becomes active.
MediaPlayback read_playback(const json::Value& playback) {
  MediaPlayback out;
  double cursor = 0;
  if (const json::Value* v = playback.find("cursorTsMs");
      v != nullptr && v->to_double(cursor) && std::isfinite(cursor)) {
    out.cursor_ts_ms = cursor;
  }
  const auto text = [&](std::string_view key, std::string& into) {
    if (const json::Value* v = playback.find(key); v != nullptr && v->is_string()) into = v->as_string();
  };
  text("videoGroup", out.video_group);
  text("audioGroup", out.audio_group);
  text("preferredVideoId", out.preferred_video_id);
  text("preferredAudioId", out.preferred_audio_id);
  return out;
}

// Gives an empty list when there is no reference or its log cannot be found; a leg for which no
// band can be made is skipped.
json::Array reference_leg_bands(const ResidentSession& session, const std::optional<std::string>& reference) {
  json::Array bands;
  if (!reference) return bands;
  const auto handle = log_handle_for_id(session, *reference);
  const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
  if (log == nullptr) return bands;
  const ResidentColumn* ts = resolve_value_column(*log, "ts", std::nullopt);
  for (const json::Value& leg : list_items_of(video_leg_list(*log))) {
    if (auto band = video_leg_band(ts, leg)) bands.push_back(std::move(*band));
  }
  return bands;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Repairs and checks the workspace, gathers the logs, then builds on the lane payload and narrows
// it to the selected logs. Any failure along the way is returned in place of a payload.
Result<BrightwakeVideoWindowPayload, CoreError> build_media_workspace_payload(ResidentSession& session,
                                                                              const VideoWindowRequest& request) {
  const json::Value ws = build_media_workspace(request.workspace ? *request.workspace : json::Value());
  // Checked before any log columns are loaded, so a bad workspace fails without that work.
  if (auto message = validate_media_workspace(ws))
    return fail(boxed_core_error_owned("video_workspace", std::move(*message)));
  auto collected = collect_log_spans(session, ws);
  if (!collected) return collected.failure();
  LogSpans& logs = *collected;
  const std::vector<std::string> selected = selected_log_ids(logs.logs);
  std::optional<std::string> reference;
  // The saved reference is honoured only while its log is selected. Otherwise the first selected
  // log takes over, and with none selected there is no reference.
  if (const json::Value* wanted = ws.find("referenceLogId");
      wanted != nullptr && wanted->is_string() && contains(selected, wanted->as_string())) {
    reference = wanted->as_string();
  } else if (!selected.empty()) {
    reference = selected.front();
  }

  // Every open log takes part: the workspace's boat choices replace the fleet roles.
  VideoWindowRequest lane = request;
  // The lane builder gets a copy of the request without media or workspace. The form's own version
  // is put back on the payload afterwards.
  lane.contract_version = kVideoLaneFormVersion;
  lane.associations.clear();
  lane.workspace.reset();
  lane.fleet_role_scope = default_fleet_role_scope();
  auto built = build_video_lane_payload(session, lane);
  if (!built) return built;
  BrightwakeVideoWindowPayload payload = std::move(built).value();
  payload.contract_version = kVideoMediaWorkspaceFormVersion;
  // Built again for the chosen reference log, replacing whatever the lane payload held.
  payload.race_start = build_video_race_start(session, lane, reference);
  // An event stays only if its log is selected and its switch is on. With "gybes" off, gybe events
  // go while tacks remain.
  std::erase_if(payload.events, [&](const VideoTimelineEvent& e) {
    return !contains(selected, e.log_id) || !timeline_event_enabled(ws, e.category, e.subtype);
  });
  // With no log selected there is no race start to show; otherwise only the hull distances of
  // selected logs are kept.
  if (selected.empty()) {
    payload.race_start.reset();
  } else if (payload.race_start) {
    std::erase_if(payload.race_start->hull_distances,
                  [&](const VideoHullDistance& d) { return !contains(selected, d.log_id); });
  }

  // Uses the same repaired workspace that is sent as the settings, so media times and settings
  // agree.
  json::Object state = build_media_state(ws, logs.spans, read_playback(request.playback));
  json::Array selected_ids;
  for (const std::string& id : selected) selected_ids.emplace_back(id);
  json::Array metric_keys;
  for (const std::string& key : logs.metric_keys) metric_keys.emplace_back(key);
  state.insert("settings", ws);
  // The lists are moved out here, after the selection and the media state have been worked out
  // from the collected logs.
  state.insert("logs", std::move(logs.logs));
  state.insert("intervals", std::move(logs.intervals));
  state.insert("selectedLogIds", std::move(selected_ids));
  state.insert("referenceLogId", reference ? json::Value(*reference) : json::Value());
  state.insert("legBands", reference_leg_bands(session, reference));
  state.insert("availableMetricKeys", std::move(metric_keys));
  state.insert("timelineEventChoices", timeline_event_options());
  // Read from a fresh default document, so it stays the standard list even when the workspace has
  // its own metric keys.
  state.insert("defaultMetricKeys", *default_media_workspace().find("selectedMetricKeys"));
  payload.media_workspace = json::Value(std::move(state));
  return payload;
}

}  // namespace bw::core
