// Saved wind: a log written without a wind of its own gets an estimated `headerTwd` with its
// provenance record, taken from its own speed, course and heel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A dense column of the log being written. Scalar type "f64"/"float64" reads 8-byte floats,
// "i64"/"int64" 8-byte signed integers, any other name 4-byte floats; little-endian, any alignment.
struct WrittenDenseColumn {
  std::string_view name;
  std::string_view scalar_type;
  ByteSpan data;
  std::uint64_t logical_rows = 0;
};

// A change-based column: the value of a change holds from its row until the next change.
struct WrittenChangeColumn {
  std::string_view name;
  std::span<const std::uint32_t> rows;
  std::span<const float> values;
};

// The saved-log writer's view of the log it writes; only `metadata` is changed.
struct WrittenLogView {
  json::Value* metadata = nullptr;
  std::uint32_t row_count = 0;
  std::span<const double> ts;  // milliseconds, one per row
  std::span<const WrittenDenseColumn> dense_columns;
  std::span<const WrittenChangeColumn> change_columns;
};

// Heel policy of a sailing class text, from the sailing class registry.
using SailingClassHeelPolicyFn = SwdHeelPolicy (*)(std::string_view sailing_class);

inline constexpr std::size_t kSavedWindMaxSamples = 7200;  // bounds the estimate of a long log
inline constexpr std::uint32_t kSavedWindMinRows = 20;

// The finite value of a named column at a row: first dense column of that name, else the first
// change-based one; none when absent or not finite.
std::optional<double> written_log_value_at(const WrittenLogView& log, std::string_view name, std::uint64_t row);

// True unless the log is a mark's log or its metadata already holds a finite `headerTwd`.
bool needs_saved_wind(const json::Value& metadata);

// Sets `headerTwd` and `windProvenance` when the log is eligible and the estimate has a direction;
// returns whether it did. Never fails; the metadata is untouched otherwise.
bool resolve_saved_wind(WrittenLogView& log, SailingClassHeelPolicyFn heel_policy_of_class);

}  // namespace bw::core
