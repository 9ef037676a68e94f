// The table window's metric vocabulary: request key texts, the built-in columns of the synthetic
// race metrics, the text of one value in a column, and whether higher or lower values win.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"

namespace bw::core {

using table_export::TableWindowColumn;

// The synthetic keys; the leading "!" never survives value key normalisation.
inline constexpr std::string_view kTableTimeKey = "!Time";
inline constexpr std::string_view kTableDistanceKey = "!Dist";
inline constexpr std::string_view kTableManeuversKey = "!Mans";
inline constexpr std::string_view kTableProgressKey = "!Progress";
inline constexpr std::string_view kTableNetRankKey = "!NetRank";
inline constexpr std::string_view kTableEndRankKey = "!EndRank";
inline constexpr std::string_view kTableStartRankKey = "!StartRank";

// Trimmed and lower-cased, the synthetic aliases mapped ("!updist" is "!Progress"), any other text
// as `normalize_value_key` makes it. Empty for a text of white space.
std::string normalize_table_metric_key(std::string_view text);

bool is_synthetic_table_key(std::string_view key);
bool is_table_rank_key(std::string_view key);

// The column of a stored metric: label, abbreviation, units, digits and point mode from the
// session's value definition, in the requested speed unit.
TableWindowColumn metric_table_column(const ResidentSession& session, std::string_view key,
                                      std::string_view speed_unit);

// The built-in column of a synthetic key (byte for byte); none for any other key.
std::optional<TableWindowColumn> synthetic_table_column(std::string_view key);

// The cell text of a value: "-" when absent, not finite or beyond float range; ranks, integers,
// durations and signed counts by point mode; a few keys by their own rule; else fixed decimals.
std::string format_table_value(std::optional<double> value, const TableWindowColumn& column);

// "lower" or "higher": which values of the column are better, given the fleet's two flags.
std::string_view comparison_mode_of_column(const ResidentSession& session, std::string_view key,
                                           bool kind_minus_one_majority, bool same_leg_spread);

}  // namespace bw::core
