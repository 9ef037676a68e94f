// A decoded log described without opening it in a session: the open preparation the page needs before
// it opens the log from packed columns, and the library summary of a log decoded from an older layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kNativeOpenPrepStage = "native_open_prep";

struct Kf2OpenSummary {
  std::uint32_t openPointCount = 0;
  std::uint32_t rowCount = 0;
  std::optional<double> startTs;  // Unix milliseconds
  std::optional<double> endTs;
  std::optional<double> firstLat;  // first usable fix, degrees
  std::optional<double> firstLon;
  bool hasUsableCore = false;

  bool operator==(const Kf2OpenSummary&) const = default;
  static const json::RecordSpec& json_record();
};

// Byte counts of the record's columns; nothing is decoded to count them.
struct Kf2ColumnarMemory {
  std::uint32_t rowCount = 0;
  std::uint64_t valueColumns = 0;
  std::uint64_t changeSeries = 0;
  std::uint64_t coreBytes = 0;
  std::uint64_t denseValueBytes = 0;
  std::uint64_t denseChangeValueBytes = 0;
  std::uint64_t subsetBytes = 0;
  std::uint64_t totalTrackedBytes = 0;

  bool operator==(const Kf2ColumnarMemory&) const = default;
  static const json::RecordSpec& json_record();
};

struct Kf2OpenTiming {
  std::string stage;
  double durationMs = 0;

  bool operator==(const Kf2OpenTiming&) const = default;
  static const json::RecordSpec& json_record();
};

struct Kf2LatLon {
  std::optional<double> lat;
  std::optional<double> lon;

  bool operator==(const Kf2LatLon&) const = default;
  static const json::RecordSpec& json_record();
};

struct Kf2OpenPrep {
  std::string openShape = "columnar_open_ready";
  std::string parseMode = "columnar";
  std::vector<std::string> runtimeAvailableKeys;
  Kf2OpenSummary openSummary;
  Kf2ColumnarMemory columnarMemory;
  LibraryThumbnailPayload thumbnail;
  std::optional<Kf2LatLon> timezoneAnchor;
  std::optional<Kf2LatLon> projectionRef;
  std::vector<Kf2OpenTiming> timings;

  bool operator==(const Kf2OpenPrep&) const = default;
  static const json::RecordSpec& json_record();
};

Kf2OpenSummary summarize_columnar_core(const Kf2ColumnarRecord& record);
// `duration_ms` goes into the one timing entry; a caller that measures the call sets it afterwards.
Kf2OpenPrep prepare_columnar_open(const Kf2ColumnarRecord& record, double duration_ms);
// The same with the memory figures of the whole record given: the record then needs only its rows,
// schema and core columns (as where the columns went straight into a packed block).
Kf2OpenPrep prepare_columnar_open(const Kf2ColumnarRecord& record, const Kf2ColumnarMemory& memory,
                                  double duration_ms);
LibrarySummary columnar_library_summary(const Kf2ColumnarRecord& record);

json::Value kf2_open_prep_to_value(const Kf2OpenPrep& prep);

}  // namespace bw::core
