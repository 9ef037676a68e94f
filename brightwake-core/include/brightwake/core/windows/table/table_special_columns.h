// The table window's special columns: metric keys answered from a boat's race result rather than
// from a value column, and which costly race results a request needs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace bw::core {

// `RaceTableSpecialValues`, one optional value per special key.
struct RaceTableSpecialValues {
  std::optional<double> time;        // "!Time"
  std::optional<double> start_rank;  // "!StartRank"
  std::optional<double> net_rank;    // "!NetRank"
  std::optional<double> end_rank;    // "!EndRank"
  std::optional<double> distance;    // "!Dist"
  std::optional<double> progress;    // "!Progress"
  std::optional<double> vmg;         // "vmg"
  std::optional<double> maneuvers;   // "!Mans"
};

struct NotSpecialColumn {};
// A special key: its value, absent when the boat has none.
using SpecialColumnValue = std::variant<NotSpecialColumn, std::optional<double>>;

// Keys compared byte for byte ("!time" is not special).
SpecialColumnValue table_special_column_value(const RaceTableSpecialValues& values, std::string_view key);

struct SpecialColumnRequest {
  bool time = false;
  bool distance = false;
  bool maneuvers = false;
  bool ranks = false;  // any of "!NetRank", "!EndRank", "!StartRank"
  bool pass_through = false;
  bool operator==(const SpecialColumnRequest&) const = default;
};

// "!Progress" and "vmg" need no costly race result.
SpecialColumnRequest requested_special_columns(std::span<const std::string> metric_keys, bool pass_through);

}  // namespace bw::core
