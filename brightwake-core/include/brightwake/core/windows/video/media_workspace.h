// The media workspace ("BrightwakeVideoMediaAssociations" version 2): the sources with their clock
// corrections, the media catalog and the video window's settings, handled as a JSON tree. Building
// repairs any value into a well-formed document (migrating version 1), validating names the first
// thing left to correct, and the timing rules place every media item on the logs' clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kMediaWorkspaceContract = "BrightwakeVideoMediaAssociations";
inline constexpr std::uint64_t kMediaWorkspaceVersion = 2;
// Media items a catalog may hold.
inline constexpr std::size_t kMediaCatalogLimit = 10000;
// Value keys the overlay shows at most.
inline constexpr std::size_t kMediaOverlayMetricLimit = 6;
// The group id of a media item whose source is gone.
inline constexpr std::string_view kUnassignedSource = "unassigned";

json::Value default_media_workspace();
// A version-2 document from any value; never fails.
json::Value build_media_workspace(const json::Value& input);
// The first thing to correct, or none when the document may be used.
std::optional<std::string> validate_media_workspace(const json::Value& workspace);

// The elements of a list value; nothing for any other value.
std::span<const json::Value> list_items_of(const json::Value* value);

// The recording's start on the camera's clock, or none.
std::optional<double> media_recorded_start(const json::Value& item);
// The offset of the first source whose id equals the group id (JSON equality); 0 without one.
double source_clock_correction(const json::Value& workspace, const json::Value* group_id);
// Recorded start + source correction + the item's own correction, or none.
std::optional<double> media_mapped_start(const json::Value& workspace, const json::Value& item);

// {key, label} of the four timeline switches: tacks, gybes, starts, legs.
json::Value timeline_event_options();
bool timeline_event_enabled(const json::Value& workspace, std::string_view kind, std::string_view maneuver_type);
// The logId of every log entry whose "selected" is true, in order.
std::vector<std::string> selected_log_ids(std::span<const json::Value> log_entries);

// One open log's time span, Unix ms.
struct MediaLogSpan {
  double from_ts_ms = 0;
  double to_ts_ms = 0;
};

// Writes mappedStartTsMs, mappedEndTsMs, firstOverlapTsMs and overlapsLogs into every item, in place.
json::Array annotate_media_timing(json::Array items, const json::Value& workspace,
                                  std::span<const MediaLogSpan> spans);

// Whether an annotated item of the kind and group filter ("auto" takes every source) plays at the
// cursor: its mapped span holds the cursor, the end excluded.
bool is_active_media_candidate(const json::Value& item, std::string_view kind, std::string_view group, double cursor);

// The id of the item of `kind` to play at the cursor, or none.
struct ActiveMediaChoice {
  std::string_view kind;
  std::string_view group;  // "auto" accepts every source
  std::string_view preferred_id;
  std::optional<double> cursor_ts_ms;
};
std::optional<std::string> choose_active_media(const json::Value& workspace, std::span<const json::Value> items,
                                               const ActiveMediaChoice& choice);

struct MediaPlayback {
  std::optional<double> cursor_ts_ms;
  std::string video_group = "auto";
  std::string audio_group = "camera";
  std::string preferred_video_id;
  std::string preferred_audio_id;
};
// {media, activeVideoId, activeAudioId} of a normalised workspace.
json::Object build_media_state(const json::Value& workspace, std::span<const MediaLogSpan> spans,
                               const MediaPlayback& playback);

}  // namespace bw::core
