// The library's drawing of a log's track: the movement-based simplification into a 100 × 60 view box,
// the thumbnail payload, its storage in saved-log metadata, and the library summary that carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kLibraryThumbnailContract = "BrightwakeLibraryThumbnailPayload";
inline constexpr std::string_view kThumbnailAlgorithm = "movement_lod_v1";
// Every caller draws at most this many points.
inline constexpr std::uint64_t kLibraryThumbnailPoints = 200;
// A smaller requested maximum is raised to this.
inline constexpr std::uint64_t kMinThumbnailPoints = 12;

inline constexpr std::string_view kThumbnailInsufficientPoints = "insufficient_location_points";
inline constexpr std::string_view kThumbnailInvalidPoints = "invalid_normalized_points";
inline constexpr std::string_view kThumbnailMissingMetadata = "missing_or_obsolete_metadata";

// View-box points ("X,Y" tokens) and the latitudes/longitudes of the same simplified track; both
// empty, or both with at least two tokens.
struct ThumbnailTrack {
  std::string points;
  std::string lat_lon;
};

struct LibraryThumbnailPayload {
  std::string contractName{kLibraryThumbnailContract};
  std::uint32_t contractVersion = 1;
  std::uint32_t schemaVersion = 1;
  std::string algorithm{kThumbnailAlgorithm};
  std::uint64_t maxPoints = kMinThumbnailPoints;
  std::uint64_t pointCount = 0;
  double viewBoxWidth = 100;
  double viewBoxHeight = 60;
  std::string points;
  std::optional<std::string> emptyReason;  // present exactly when points is empty
  std::string source;                       // "rebuilt", "embedded" or "empty"

  bool operator==(const LibraryThumbnailPayload&) const = default;
  static const json::RecordSpec& json_record();
};

// What the library lists for one saved log.
struct LibrarySummary {
  std::uint32_t rows = 0;
  std::optional<double> firstTs;  // Unix milliseconds
  std::optional<double> lastTs;
  std::optional<double> firstLat;  // degrees
  std::optional<double> firstLon;
  std::string thumbPoints;
  std::string thumbLatLon;
  LibraryThumbnailPayload thumbnail;
  std::uint64_t importedValueNames = 0;  // the number of importedValueKeys
  std::vector<std::string> importedValueKeys;

  bool operator==(const LibrarySummary&) const = default;
  static const json::RecordSpec& json_record();
};

// Row of a little-endian f64 column; NaN beyond its end.
double f64_column_at(ByteSpan bytes, std::uint64_t row);
// A position counts for the track when both coordinates are finite and in range and it is not the
// 0,0 that devices write before their first fix.
bool usable_track_fix(double lat, double lon);

ThumbnailTrack simplify_thumbnail_track(const Kf2ColumnarRecord& log, std::uint64_t max_points);
// The same over the core columns alone, for logs held in another record.
ThumbnailTrack simplify_thumbnail_track(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                        std::uint64_t max_points);
LibraryThumbnailPayload build_library_thumbnail(const ThumbnailTrack& track, std::uint64_t max_points,
                                                std::string_view source);
LibraryThumbnailPayload rebuild_library_thumbnail(const Kf2ColumnarRecord& log, std::uint64_t max_points);
LibraryThumbnailPayload rebuild_library_thumbnail(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                                  std::uint64_t max_points);
LibraryThumbnailPayload empty_library_thumbnail(std::uint64_t max_points, std::string_view reason,
                                                std::string_view source);
// The thumbnail stored in the metadata, when it was made under the current rule and maximum.
std::optional<LibraryThumbnailPayload> embedded_library_thumbnail(const Kf2MetaOnly& meta, std::uint64_t max_points);
// Stores the payload under the thumbnail keys of a metadata object; anything else is left alone.
void apply_thumbnail_metadata(json::Value& meta, const LibraryThumbnailPayload& payload, std::string_view lat_lon);
// Number of "X,Y" tokens when every one lies in the view box; none for an empty or invalid text.
std::optional<std::uint64_t> count_normalized_points(std::string_view text);

// The summary of a stored record: its schema columns as keys and its stored thumbnail (else an empty one).
LibrarySummary library_summary_from_kf2_meta(const Kf2MetaOnly& meta);

json::Value track_thumbnail_to_value(const LibraryThumbnailPayload& payload);
json::Value library_summary_to_value(const LibrarySummary& summary);

}  // namespace bw::core
