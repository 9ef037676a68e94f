// Field tables of the video window's request and payload.
#include "brightwake/core/windows/video/video_window_records.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Binds the JSON keys of the video window's request and payload types to their C++ members. Each
// json_record builds its table in a function-local static on the first call, which C++ makes
// thread-safe, and later calls return a reference to the same object. Larger records have members
// of the smaller record types, such as the association with its file reference and sync anchor.
// The key strings are the outside contract: a member can be renamed freely, but changing a string
// changes the JSON. Markers such as defaulted() and omit_when_absent() set apart the keys that are
// not treated like the rest.
const json::RecordSpec& VideoHostFileRef::json_record() {
  using R = VideoHostFileRef;
  static const json::RecordSpec record_spec("VideoHostFileRef",
                                            {
                                                field("relativePath", &R::relative_path),
                                                field("name", &R::name),
                                                field("size", &R::size),
                                                field("lastModifiedMs", &R::last_modified_ms),
                                            });
  return record_spec;
}

// The two times belong together: the first counts from the start of the media, the second is on
// the session clock. validate_video_window_request wants both finite and the media time not
// negative.
const json::RecordSpec& VideoSyncAnchor::json_record() {
  using R = VideoSyncAnchor;
  static const json::RecordSpec record_spec("VideoSyncAnchor", {
                                                                   field("mediaTimeMs", &R::media_time_ms),
                                                                   field("sessionTsMs", &R::session_ts_ms),
                                                               });
  return record_spec;
}

// The members marked defaulted() are the ones the resolving code can do without. With no
// captureTimestampMs the recorded start is used, with no timestampReference a capture time counts
// as the start, and with no syncAnchor the offset applies. The unmarked members have no such
// fallback there.
const json::RecordSpec& VideoMediaAssociation::json_record() {
  using R = VideoMediaAssociation;
  static const json::RecordSpec record_spec("VideoMediaAssociation",
                                            {
                                                field("id", &R::id),
                                                field("laneId", &R::lane_id),
                                                field("kind", &R::kind),
                                                field("fileRef", &R::file_ref),
                                                field("recordedStartTsMs", &R::recorded_start_ts_ms),
                                                field("durationMs", &R::duration_ms),
                                                field("captureTimestampMs", &R::capture_timestamp_ms).defaulted(),
                                                field("timestampReference", &R::timestamp_reference).defaulted(),
                                                field("captureMetadataSource", &R::capture_metadata_source).defaulted(),
                                                field("offsetMs", &R::offset_ms).defaulted(),
                                                field("syncAnchor", &R::sync_anchor).defaulted(),
                                            });
  return record_spec;
}

// Both ends are marked defaulted(), yet resolve_video_analysis_range rejects a range that lacks
// either one, with a message naming the key. The mode has no marker, and "fixed" is the one value
// accepted there.
const json::RecordSpec& VideoAnalysisRangeRequest::json_record() {
  using R = VideoAnalysisRangeRequest;
  static const json::RecordSpec record_spec("VideoAnalysisRangeRequest",
                                            {
                                                field("mode", &R::mode),
                                                field("fromTsMs", &R::from_ts_ms).defaulted(),
                                                field("toTsMs", &R::to_ts_ms).defaulted(),
                                            });
  return record_spec;
}

// One request type serves both contract versions. The lane builder does not read workspace or
// playback, so a change to those two keys does not affect its payload. Unlike the other tables
// here, this one is finished with count_skipped_nesting(), which is why it is built as an
// expression and then stored; keep that call when adding fields.
const json::RecordSpec& VideoWindowRequest::json_record() {
  using R = VideoWindowRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("VideoWindowRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("requestId", &R::request_id),
                                                field("associations", &R::associations).defaulted(),
                                                field("analysisRange", &R::analysis_range).defaulted(),
                                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                field("windAngleDeg", &R::wind_angle_deg).defaulted(),
                                                field("workspace", &R::workspace).defaulted(),
                                                field("playback", &R::playback).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

// Neither end carries omit_when_absent(), unlike the optional members of the resolved association.
// compute_video_timeline fills both or neither, so a reader can expect the two to be present or
// empty together.
const json::RecordSpec& VideoTimeline::json_record() {
  using R = VideoTimeline;
  static const json::RecordSpec record_spec("VideoTimeline", {
                                                                 field("fromTsMs", &R::from_ts_ms),
                                                                 field("toTsMs", &R::to_ts_ms),
                                                             });
  return record_spec;
}

// Carries the request's association on to the answer with the computed placement added.
// effectiveOffsetMs takes the place of the request's offsetMs, because an anchor may have
// overridden it, and mappedEndTsMs is the mapped start plus the duration. sequenceIndex restarts
// at 0 in each lane. gapBeforeMs has no omit marker even though the first item of a lane is given
// no gap, whereas the optional capture and anchor keys do have one.
const json::RecordSpec& VideoResolvedAssociation::json_record() {
  using R = VideoResolvedAssociation;
  static const json::RecordSpec record_spec(
      "VideoResolvedAssociation", {
                                      field("id", &R::id),
                                      field("laneId", &R::lane_id),
                                      field("kind", &R::kind),
                                      field("fileRef", &R::file_ref),
                                      field("recordedStartTsMs", &R::recorded_start_ts_ms),
                                      field("durationMs", &R::duration_ms),
                                      field("captureTimestampMs", &R::capture_timestamp_ms).omit_when_absent(),
                                      field("timestampReference", &R::timestamp_reference).omit_when_absent(),
                                      field("captureMetadataSource", &R::capture_metadata_source).omit_when_absent(),
                                      field("syncAnchor", &R::sync_anchor).omit_when_absent(),
                                      field("effectiveOffsetMs", &R::effective_offset_ms),
                                      field("mappedStartTsMs", &R::mapped_start_ts_ms),
                                      field("mappedEndTsMs", &R::mapped_end_ts_ms),
                                      field("sequenceIndex", &R::sequence_index),
                                      field("gapBeforeMs", &R::gap_before_ms),
                                  });
  return record_spec;
}

// timestampMs holds the unrounded time, while the id ends in the rounded one, so an event at
// 1000.4 has an id ending in 1000. Take the time from timestampMs and do not parse it out of the
// id.
const json::RecordSpec& VideoTimelineEvent::json_record() {
  using R = VideoTimelineEvent;
  static const json::RecordSpec record_spec("VideoTimelineEvent", {
                                                                      field("id", &R::id),
                                                                      field("category", &R::category),
                                                                      field("subtype", &R::subtype),
                                                                      field("timestampMs", &R::timestamp_ms),
                                                                      field("logId", &R::log_id),
                                                                      field("label", &R::label),
                                                                  });
  return record_spec;
}

// A row is made only for a boat with a finite distance, so meters is a real number, but
// timeFromStartSec can be empty when the start window had no finite line time for that boat.
const json::RecordSpec& VideoHullDistance::json_record() {
  using R = VideoHullDistance;
  static const json::RecordSpec record_spec("VideoHullDistance", {
                                                                     field("logId", &R::log_id),
                                                                     field("meters", &R::meters),
                                                                     field("timeFromStartSec", &R::time_from_start_sec),
                                                                 });
  return record_spec;
}

// hullDistances follows the order of the start window's rows, which were requested by ascending
// distance at the gun. It can be empty while startTimeMs is set, when no boat has a usable
// distance.
const json::RecordSpec& VideoRaceStart::json_record() {
  using R = VideoRaceStart;
  static const json::RecordSpec record_spec("VideoRaceStart", {
                                                                  field("startTimeMs", &R::start_time_ms),
                                                                  field("hullDistances", &R::hull_distances),
                                                              });
  return record_spec;
}

// Uses the same keys as VideoAnalysisRangeRequest, but here both ends are filled in, clamped to
// the timeline when there is one, and ordered so that from is not after to. Keep the two types
// apart: the request may lack an end, the resolved range does not.
const json::RecordSpec& VideoAnalysisRange::json_record() {
  using R = VideoAnalysisRange;
  static const json::RecordSpec record_spec("VideoAnalysisRange", {
                                                                      field("mode", &R::mode),
                                                                      field("fromTsMs", &R::from_ts_ms),
                                                                      field("toTsMs", &R::to_ts_ms),
                                                                  });
  return record_spec;
}

// raceStart, analysisRange and mediaWorkspace are omitted when absent. The lane builder leaves
// raceStart empty when no gun is found, sets analysisRange only when the request asked for one,
// and does not set mediaWorkspace. It does not assign contractName or diagnostics either, so in
// the lane form those carry the struct's initial values. contractVersion and requestId repeat the
// request's, which lets a caller match the answer to what it asked.
const json::RecordSpec& BrightwakeVideoWindowPayload::json_record() {
  using R = BrightwakeVideoWindowPayload;
  static const json::RecordSpec record_spec("BrightwakeVideoWindowPayload",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("requestId", &R::request_id),
                                                field("modelRevision", &R::model_revision),
                                                field("selectionRevision", &R::selection_revision),
                                                field("fleetRoleRevision", &R::fleet_role_revision),
                                                field("timeline", &R::timeline),
                                                field("associations", &R::associations),
                                                field("events", &R::events),
                                                field("raceStart", &R::race_start).omit_when_absent(),
                                                field("analysisRange", &R::analysis_range).omit_when_absent(),
                                                field("diagnostics", &R::diagnostics),
                                                field("mediaWorkspace", &R::media_workspace).omit_when_absent(),
                                            });
  return record_spec;
}

}  // namespace bw::core
