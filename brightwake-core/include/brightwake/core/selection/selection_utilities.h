// Small routines the selection kernels share: a selection key read at rows with its leg and race
// aliases, the polar angle source, rows by time range or sequence segments, leg texts and number text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/selection/selection_rows.h"
#include "brightwake/core/columns/column_rows.h"

namespace bw::core {

// The smallest minimum gap between two maneuvers, in seconds.
inline constexpr double kMinManeuverGapSec = 1;
inline constexpr double kMsPerSecond = 1000;

// Reads one selection key at rows: "ts"/"time"/"timestamp" read "ts", "race"/"race_number" the race
// number, "leg" the active leg key, then "trk_leg_num_unk", then "trk_leg_num"; any other key its column.
class SelectionValueReader {
 public:
  SelectionValueReader(const ResidentLog& log, std::string_view active_leg_key, std::string_view key);
  std::optional<double> at(std::uint64_t row) const;

 private:
  enum class Kind : std::uint8_t { column, race, leg };
  Kind kind_ = Kind::column;
  SelectionColumn first_, second_, third_;
  std::optional<RaceKeyReader> race_;
};

std::optional<double> selection_value_at_row(const ResidentLog& log, std::string_view active_leg_key,
                                             std::string_view key, std::uint64_t row);

// The polar angle source: the built-in angle, a signed wind angle column, or a heading column from
// which callers subtract the wind angle.
struct AngleSource {
  enum class Kind : std::uint8_t { builtin, metric, heading };
  Kind kind = Kind::builtin;
  std::string key;  // normalised; empty for the built-in angle
  bool operator==(const AngleSource&) const = default;
};
AngleSource parse_angle_source(std::string_view text);

// The signed angle of rows by an angle source, before normalisation: the built-in source takes
// wind - "cog", else "atw"; a heading source wind - heading.
class AngleSourceReader {
 public:
  AngleSourceReader(const ResidentLog& log, const AngleSource& source, double wind_deg);
  std::optional<double> at(std::uint64_t row) const;

 private:
  AngleSource::Kind kind_;
  double wind_deg_;
  SelectionColumn first_, second_;
};

// Maximal runs of rows whose "ts" lies within [from, to].
RowRanges rows_in_time_range(const ResidentLog& log, double from, double to);

// rows_in_time_range for many windows of one log: while the log's times never decrease, a window
// costs two binary searches and a walk over its own rows instead of a pass over the log.
class TimeRangeRows {
 public:
  explicit TimeRangeRows(const ResidentLog& log);
  RowRanges rows(double from, double to) const;
  // The "ts" value of a row when finite.
  std::optional<double> at(std::uint64_t row) const;

 private:
  ColumnRows ts_;                     // NaN where a row has no time; a dense f64 column is shared
  std::vector<std::uint64_t> timed_;  // rows with a time, ascending; only when some row has none
  bool ascending_ = true;             // the timed rows' times never decrease
  bool all_timed_ = true;             // every row has a time: the times are searched directly
};

// The primary text (else the fallback) equals the target, or both read as finite numbers that round
// to the same whole number.
bool leg_texts_match(std::optional<std::string_view> primary, std::optional<std::string_view> fallback,
                     std::string_view target);

// Inclusive range of sequence numbers with a kind label.
struct SequenceSegment {
  std::string label;
  std::int64_t first_seq = 0;
  std::int64_t last_seq = 0;
};
// Rows whose rounded "seq" lies within a segment of the label ("both" takes every segment).
RowRanges rows_in_sequence_segments(const ResidentLog& log, const std::vector<SequenceSegment>& segments,
                                    std::string_view label);

// "0" for zero of either sign, whole numbers without a point, others in shortest form.
std::string number_text(double value);

// Remainder by 360 with the sign of the angle, then into (-180, 180].
double normalize_signed_angle(double deg);

}  // namespace bw::core
