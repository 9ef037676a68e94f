// The packed cross-log request: every input column of every log in one byte buffer, each log an
// entry of byte ranges into it; the checks and decoding that turn an entry back into columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core::crosslog {

struct CrossLogByteRange {
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogByteRange&) const = default;
};

struct CrossLogInputColumnRef {
  std::optional<std::string> key;  // a label only
  std::string type;
  CrossLogByteRange bytes;
  std::uint64_t length = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogInputColumnRef&) const = default;
};

struct CrossLogSeriesRef {
  CrossLogInputColumnRef idx;
  CrossLogInputColumnRef val;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogSeriesRef&) const = default;
};

struct CurrentLegEntryRequest {
  std::string log_id;
  std::uint64_t length = 0;
  CrossLogInputColumnRef ts;
  CrossLogInputColumnRef x;
  CrossLogInputColumnRef y;
  CrossLogInputColumnRef updistabs;
  std::optional<CrossLogSeriesRef> leg_series;
  std::optional<CrossLogSeriesRef> leg_kind_series;
  bool is_race_log = false;
  std::optional<double> race_start_time;

  static const json::RecordSpec& json_record();
  bool operator==(const CurrentLegEntryRequest&) const = default;
};

// The most entries (logs) one request compares, far beyond any fleet a page opens: a longer list is
// refused as it is read, before its surplus is built (reading alone would take seconds).
inline constexpr std::size_t kMaxCrossLogEntries = 30'000;

struct CrossLogDerivedPackedRequest {
  std::vector<std::uint8_t> packed_bytes;
  std::vector<CurrentLegEntryRequest> entries;
  std::vector<std::string> open_log_ids;
  std::optional<std::vector<std::string>> cross_log_open_log_ids;
  std::optional<double> max_gap_ms;
  bool detailed_profiling = false;

  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogDerivedPackedRequest&) const = default;
};

enum class PackedScalarType : std::uint8_t { f64, f32, i32 };
// The type names a column may give, two for each type in the order above; any letter case is taken.
inline constexpr std::array<std::string_view, 6> kPackedScalarTypeNames = {"f64", "float64", "f32",
                                                                           "float32", "i32", "int32"};
std::optional<PackedScalarType> parse_packed_scalar_type(std::string_view name);
std::uint64_t scalar_width(PackedScalarType type);

// Nothing, or the message of the first check the column fails for `required` values.
Status check_current_leg_packed_range(std::uint64_t payload_length, const CrossLogInputColumnRef& column,
                                      std::uint64_t required, std::string_view label);
Result<std::vector<double>> decode_current_leg_column(std::span<const std::uint8_t> payload,
                                                      const CrossLogInputColumnRef& column, std::uint64_t count,
                                                      std::string_view label);
Result<std::optional<StepSeries>> decode_current_leg_series(std::span<const std::uint8_t> payload,
                                                            const std::optional<CrossLogSeriesRef>& series,
                                                            std::uint64_t row_count, std::string_view label);
// Nothing, or the refusal of a request from the page whose entries, their leg and kind series, the
// outputs its listed logs ask for or the logs it compares (each as often as named) hold more than
// kMaxRowsPerRead rows (or series points) in all: known from the request alone, so it is checked
// before anything is decoded.
Status check_current_leg_request_rows(const CrossLogDerivedPackedRequest& request);
// Its dense columns may view `payload`, which must outlive the entry.
Result<CrossLogEntry> decode_current_leg_entry(const CurrentLegEntryRequest& entry,
                                               std::span<const std::uint8_t> payload);

}  // namespace bw::core::crosslog
