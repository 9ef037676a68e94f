// The video window's lane form: media files on two camera lanes placed on the session clock.
#include "brightwake/core/windows/video/video_window_payload.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/core/windows/video/media_workspace_form.h"
#include "brightwake/core/windows/video/video_timeline_events.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Checks a video window request, places its media on the session clock and assembles the payload.
// build_video_window_payload picks the form by contract version; the lane form validates first,
// then computes the timeline, resolves the associations, asks the start window for the race start,
// clamps the analysis range to the timeline and adds the events. The visible logs under the
// request's fleet role scope drive the timeline, the events and the fallback start time, so these
// agree on which boats count. A failed validation or range ends the build with an error, while a
// missing race start just leaves that part empty.
bool finite(double x) { return std::isfinite(x); }

// The start of the recording on the camera's clock.
double camera_clock_start(const VideoMediaAssociation& a) {
  // Without a capture time the recorded start is used. With one, a reference of "end" means the
  // stamp was taken when recording stopped, so the duration is subtracted: a stamp of 9000 and a
  // duration of 2000 give 7000. An absent reference is treated as "start".
  if (!a.capture_timestamp_ms) return a.recorded_start_ts_ms;
  return a.timestamp_reference == "end" ? *a.capture_timestamp_ms - a.duration_ms : *a.capture_timestamp_ms;
}

}  // namespace

// Collects failures instead of stopping at the first, so one call can report several problems, and
// an empty result means the request passed. The same code can appear repeatedly, once for each
// association that breaks the rule.
CoreError validate_video_window_request(const VideoWindowRequest& request) {
  CoreError failures;
  const auto add = [&](std::string_view code, std::string_view message) {
    failures.push_back(core_error_with_detail(code, std::string(message)));
  };
  if (request.contract_name != kVideoWindowRequestContract ||
      (request.contract_version != kVideoLaneFormVersion &&
       request.contract_version != kVideoMediaWorkspaceFormVersion)) {
    add("video_contract", "Unsupported Video window contract");
  }
  if (const Status scope = validate_fleet_role_scope(request.fleet_role_scope); !scope) {
    add("video_fleet_roles", scope.error());
  }
  if (!finite(request.wind_angle_deg)) add("video_wind_angle", "Video wind angle must be finite");
  if (request.associations.size() > kVideoMaxAssociations) {
    add("video_media_count", "Video associations are limited to 10000 items");
  }
  // Ids are compared after trimming, so "a" and "a " count as duplicates. The set holds views that
  // own no text, so the request must stay alive and unchanged during the loop.
  std::set<std::string_view, std::less<>> seen_ids;
  for (const VideoMediaAssociation& a : request.associations) {
    const std::string_view id = trim(a.id);
    // The empty test comes first, so an empty id is reported without being inserted.
    if (id.empty() || !seen_ids.insert(id).second) {
      add("video_media_id", "Video association ids must be non-empty and unique");
    }
    if (a.lane_id != "camera-1" && a.lane_id != "camera-2")
      add("video_lane", "Video lane must be camera-1 or camera-2");
    if (a.kind != "video" && a.kind != "photo") add("video_media_kind", "Video media kind must be video or photo");
    if (trim(a.file_ref.name).empty() || !finite(a.file_ref.last_modified_ms)) {
      add("video_file_ref", "Video file references require a name and finite last-modified time");
    }
    if (!finite(a.recorded_start_ts_ms) || !finite(a.offset_ms) || !finite(a.duration_ms) || a.duration_ms < 0) {
      add("video_media_time", "Video media times must be finite and duration cannot be negative");
    }
    if (a.capture_timestamp_ms && !finite(*a.capture_timestamp_ms)) {
      add("video_capture_time", "Video capture timestamp must be finite");
    }
    if (a.timestamp_reference && *a.timestamp_reference != "start" && *a.timestamp_reference != "end") {
      add("video_timestamp_reference", "Video timestamp reference must be start or end");
    }
    // Written as a negated equality so that NaN is reported too; the comparison is false for it.
    if (a.kind == "photo" && !(a.duration_ms == 0)) add("video_photo_duration", "Photo duration must be zero");
    if (a.sync_anchor && (!finite(a.sync_anchor->media_time_ms) || a.sync_anchor->media_time_ms < 0 ||
                          !finite(a.sync_anchor->session_ts_ms))) {
      add("video_sync_anchor", "Video sync anchors require finite non-negative media time and finite session time");
    }
    // The offset is tested as the time it leads to, not as a length: a recorded start of 1000 with
    // an offset of 500 checks 1500. Absent optional times are entered as 0 so the table keeps a
    // fixed shape.
    const std::pair<std::string_view, double> times[] = {
        {"recordedStartTsMs", a.recorded_start_ts_ms},
        {"offsetMs", a.recorded_start_ts_ms + a.offset_ms},
        {"captureTimestampMs", a.capture_timestamp_ms.value_or(0)},
        {"syncAnchor.sessionTsMs", a.sync_anchor ? a.sync_anchor->session_ts_ms : 0}};
    for (const auto& [field, ts] : times) {
      if (beyond_page_clock(ts)) add(kTimeOutOfRangeCode, time_out_of_range_message(field));
    }
  }
  return failures;
}

// The result is the union of the visible logs' time ranges: 100 to 500 and 300 to 900 give 100 to
// 900. Both ends are set together, so either both are present or, when no log has a usable ts
// column, both are empty.
VideoTimeline compute_video_timeline(const ResidentSession& session, const FleetRoleScope& scope) {
  VideoTimeline timeline;
  for (const WindowLog& entry : visible_window_logs(session, scope)) {
    const ResidentColumn* ts = resolve_value_column(*entry.log, "ts", std::nullopt);
    if (ts == nullptr || entry.log->length == 0) continue;
    // The finite range is computed once per buffer and kept with the column.
    const auto range = column_value_range(*ts);
    if (!range) continue;
    timeline.from_ts_ms = timeline.from_ts_ms ? std::min(*timeline.from_ts_ms, range->min) : range->min;
    timeline.to_ts_ms = timeline.to_ts_ms ? std::max(*timeline.to_ts_ms, range->max) : range->max;
  }
  return timeline;
}

// Works out where each item falls on the session clock, then orders each lane by that position and
// numbers it from 0. The output lists one lane after the other, not one merged time order.
std::vector<VideoResolvedAssociation> resolve_video_associations(
    const std::vector<VideoMediaAssociation>& associations) {
  std::map<std::string, std::vector<VideoResolvedAssociation>> lanes;  // byte order of lane ids
  for (const VideoMediaAssociation& a : associations) {
    const double start = camera_clock_start(a);
    // An anchor says that a moment in the media equals a moment in the session, and it overrides
    // the request's offset. With a start of 1000, media time 200 and session time 5200 the offset
    // is 4000, so the item starts at 5000 and its media time 200 lands on 5200.
    const double offset =
        a.sync_anchor ? a.sync_anchor->session_ts_ms - start - a.sync_anchor->media_time_ms : a.offset_ms;
    VideoResolvedAssociation r;
    r.id = a.id;
    r.lane_id = a.lane_id;
    r.kind = a.kind;
    r.file_ref = a.file_ref;
    r.recorded_start_ts_ms = a.recorded_start_ts_ms;
    r.duration_ms = a.duration_ms;
    r.capture_timestamp_ms = a.capture_timestamp_ms;
    r.timestamp_reference = a.timestamp_reference;
    r.capture_metadata_source = a.capture_metadata_source;
    r.sync_anchor = a.sync_anchor;
    r.effective_offset_ms = offset;
    r.mapped_start_ts_ms = start + offset;
    r.mapped_end_ts_ms = r.mapped_start_ts_ms + a.duration_ms;
    lanes[a.lane_id].push_back(std::move(r));
  }
  std::vector<VideoResolvedAssociation> out;
  out.reserve(associations.size());
  for (auto& [lane, items] : lanes) {
    // Items with the same mapped start are ordered by id, so sequence numbers do not depend on the
    // request's order.
    std::sort(items.begin(), items.end(), [](const VideoResolvedAssociation& a, const VideoResolvedAssociation& b) {
      if (const int c = compare_total(a.mapped_start_ts_ms, b.mapped_start_ts_ms); c != 0) return c < 0;
      return a.id < b.id;
    });
    double running_end = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      VideoResolvedAssociation& item = items[i];
      item.sequence_index = i;
      // The first item of a lane has nothing before it, so its gap is not assigned; it only sets
      // the running end.
      if (i == 0) {
        running_end = item.mapped_end_ts_ms;
      } else {
        // The gap is measured from the furthest end so far, not from the previous item's end, and
        // it is negative on overlap. For items 0 to 100, 20 to 50 and one starting at 130, the
        // gaps are -80 and 30; using the second item's end would give 80.
        item.gap_before_ms = item.mapped_start_ts_ms - running_end;
        running_end = std::max(running_end, item.mapped_end_ts_ms);
      }
      // The move must come last, after the item's times have been read; running_end is a separate
      // copy and stays usable.
      out.push_back(std::move(item));
    }
  }
  return out;
}

Result<VideoAnalysisRange, std::string> resolve_video_analysis_range(const VideoAnalysisRangeRequest& range,
                                                                     const VideoTimeline& timeline) {
  if (range.mode != "fixed") return fail("Video range mode must be fixed");
  if (!range.from_ts_ms) return fail("Fixed Video range requires fromTsMs");
  if (!range.to_ts_ms) return fail("Fixed Video range requires toTsMs");
  double from = *range.from_ts_ms;
  double to = *range.to_ts_ms;
  // Equal ends are accepted, so a range may be a single instant.
  if (!finite(from) || !finite(to) || from > to) {
    return fail("Video analysis range must contain finite ordered timestamps");
  }
  // The two times are only clamped and ordered, never computed with: a span wider than any clock
  // comes back within the timeline, or as requested without one.
  if (timeline.from_ts_ms && timeline.to_ts_ms) {
    // A range that lies wholly outside the timeline collapses onto its nearer end: with a timeline
    // of 100 to 500, a request of 50 to 300 becomes 100 to 300 and one of 600 to 900 becomes 500
    // to 500.
    const auto clamp = [&](double x) { return std::min(std::max(x, *timeline.from_ts_ms), *timeline.to_ts_ms); };
    from = clamp(from);
    to = clamp(to);
  }
  return VideoAnalysisRange{range.mode, std::min(from, to), std::max(from, to)};
}

// Looks first at one reference log, the given id or else the scope's primary focus log. If there
// is no reference, or it cannot be found or has no race start, the earliest finite race start
// among the visible logs is taken, and the result is empty when none has one.
std::optional<double> video_fallback_start_time(const ResidentSession& session, const VideoWindowRequest& request,
                                                const std::optional<std::string>& reference_log_id) {
  const std::optional<std::string>& reference =
      reference_log_id ? reference_log_id : request.fleet_role_scope.primary_focus_log_id;
  if (reference) {
    if (const auto handle = log_handle_for_id(session, *reference)) {
      const ResidentLog* log = session.log_for_handle(*handle);
      if (log != nullptr && log->metadata.race_start_time) return log->metadata.race_start_time;
    }
  }
  std::optional<double> earliest;
  for (const WindowLog& entry : visible_window_logs(session, request.fleet_role_scope)) {
    const auto start = entry.log->metadata.race_start_time;
    // The finite test comes before the comparison, so a NaN or infinite start cannot become the
    // earliest.
    if (start && finite(*start) && (!earliest || total_order_less(*start, *earliest))) earliest = start;
  }
  return earliest;
}

std::optional<VideoRaceStart> build_video_race_start(ResidentSession& session, const VideoWindowRequest& request,
                                                     const std::optional<std::string>& reference_log_id) {
  // The gun and each boat's distance to the line at it, as the start window finds them.
  StartWindowRequest start;
  start.contract_name = "BrightwakeStartWindowRequest";
  start.contract_version = 1;
  start.wind_angle_deg = request.wind_angle_deg;
  start.fleet_role_scope = request.fleet_role_scope;
  start.value_metric_key = "sog";
  start.sort_key = "lineDistAtGun";
  start.sort_direction = "asc";
  start.speed_unit = "kn";
  start.bearing_reference = "true";
  // Only the reference and the ranked rows are read from the answer, so the path is asked for with
  // a zero-second span and a single point.
  start.path_from_gun_seconds = 0;
  start.path_to_gun_seconds = 0;
  start.max_path_points = 1;
  start.fallback_start_time_ms = video_fallback_start_time(session, request, reference_log_id);
  auto payload = build_start_window_payload(session, start);
  // A start window that fails or finds no gun is no failure here: there is simply no race start.
  if (!payload || !payload->reference) return std::nullopt;
  VideoRaceStart out;
  out.start_time_ms = payload->reference->start_time_ms;
  for (const StartRankRow& row : payload->rows) {
    // Presence alone decides the choice: the cog distance, then the hdg distance, then the plain
    // one. If the chosen value is not finite the boat is left out; the next candidate is not
    // tried.
    const std::optional<double> meters = row.line_dist_at_gun_cog   ? row.line_dist_at_gun_cog
                                         : row.line_dist_at_gun_hdg ? row.line_dist_at_gun_hdg
                                                                    : row.line_dist_at_gun;
    if (!meters || !std::isfinite(*meters)) continue;
    std::optional<double> from_start;
    // An unusable line time leaves this empty but keeps the boat, since its distance still holds.
    if (row.line_time_sec && std::isfinite(*row.line_time_sec)) from_start = row.line_time_sec;
    out.hull_distances.push_back({row.log_id, *meters, from_start});
  }
  return out;
}

Result<BrightwakeVideoWindowPayload, CoreError> build_video_lane_payload(ResidentSession& session,
                                                                         const VideoWindowRequest& request) {
  // This has to run first: the steps below use lane ids, times and durations without checking them
  // again.
  if (CoreError failures = validate_video_window_request(request); !failures.empty()) {
    return fail(std::move(failures));
  }
  BrightwakeVideoWindowPayload payload;
  payload.contract_version = request.contract_version;
  payload.request_id = request.request_id;
  payload.model_revision = session.revisions.model_revision;
  payload.selection_revision = session.revisions.selection_revision;
  payload.fleet_role_revision = request.fleet_role_scope.revision;
  payload.timeline = compute_video_timeline(session, request.fleet_role_scope);
  payload.associations = resolve_video_associations(request.associations);
  payload.race_start = build_video_race_start(session, request, std::nullopt);
  if (request.analysis_range) {
    // Needs payload.timeline, so the timeline must be computed before it. Unlike a missing race
    // start, a bad range fails the whole payload, with its message wrapped under the
    // video_analysis_range code.
    auto range = resolve_video_analysis_range(*request.analysis_range, payload.timeline);
    if (!range) return fail(boxed_core_error_owned("video_analysis_range", std::move(range).error()));
    payload.analysis_range = std::move(range).value();
  }
  payload.events = build_video_timeline_events(session, request.fleet_role_scope);
  return payload;
}

Result<BrightwakeVideoWindowPayload, CoreError> build_video_window_payload(ResidentSession& session,
                                                                           const VideoWindowRequest& request) {
  // Any version other than the media workspace one goes to the lane builder, whose validation
  // rejects versions it does not know. The lane validation is not run here for the workspace form.
  if (request.contract_version == kVideoMediaWorkspaceFormVersion)
    return build_media_workspace_payload(session, request);
  return build_video_lane_payload(session, request);
}

}  // namespace bw::core
