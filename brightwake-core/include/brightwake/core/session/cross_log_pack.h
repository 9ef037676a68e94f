// The session side of the cross-log comparison: each log's inputs read in place for the recompute
// or packed into one shared byte buffer for a request, the kernel's packed outputs checked and read
// back, and the mutation requests that carry the results into one atomic batch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/cross_log/packed_request.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// A race start this far (ms) outside a log's recorded times still counts as in its window.
inline constexpr double kRaceStartWindowMs = 3600000.0;

// Every row's value of the metric, NaN where the row has none; "cross_log_source_missing" without a column.
Result<std::vector<double>, SessionDiagnostic> read_crosslog_source_column(const ResidentLog& log, std::string_view key);
// The column as "float64" values appended to `pack`.
Result<crosslog::CrossLogInputColumnRef, SessionDiagnostic> pack_crosslog_float_column(const ResidentLog& log,
                                                                                 std::string_view key,
                                                                                 std::vector<std::uint8_t>& pack);
// The rows where the value changes and the values there; none when the key resolves to no column
// or no row has a value.
std::optional<crosslog::StepSeries> cross_log_change_series(const ResidentLog& log, std::string_view key);
// The rows where the value changes ("<key>:idx", int32) and the values ("<key>:val", float64); none
// when the key resolves to no column or no row has a value.
std::optional<crosslog::CrossLogSeriesRef> pack_crosslog_change_series(const ResidentLog& log, std::string_view key,
                                                                        std::vector<std::uint8_t>& pack);
// One resident log as a kernel entry: ts, x, y, updistabs, the leg and leg-kind series, the race
// test and the race start when it lies within an hour of the log's times.
Result<crosslog::CurrentLegEntryRequest, SessionDiagnostic> pack_current_leg_entry(const ResidentLog& log,
                                                                                   std::vector<std::uint8_t>& pack);
// One resident log as the kernel reads it, its dense columns viewed where they lie: `held` keeps
// alive the rows it reads, first those of ts, x and y in that order (a column not stored as plain
// f64 values is copied there); the bytes read are added to `input_bytes`.
Result<crosslog::CrossLogEntry, SessionDiagnostic> resident_cross_log_entry(const ResidentLog& log,
                                                                           std::vector<ColumnRows>& held,
                                                                           std::uint64_t& input_bytes);
// The log's race start when it lies within an hour of the log's times.
std::optional<double> race_start_in_window(const ResidentLog& log);
// Not a SailGP CSV, and a race type other than empty or "none" (trimmed, ASCII case-insensitive).
bool is_race_log(const ResidentLog& log);

struct CrossLogOutputDescriptor {
  std::string scalar_type;
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t length = 0;
};
// In the order vmc, toturn, currentlegsailed, dtl, ttl, leader, rank.
inline constexpr std::array<std::string_view, 7> kCrossLogOutputNames = {"vmc", "toturn", "currentlegsailed", "dtl",
                                                                         "ttl", "leader", "rank"};
using CrossLogOutputs = std::array<std::vector<float>, 7>;
Result<CrossLogOutputs, SessionDiagnostic> decode_cross_log_outputs(
    std::span<const std::uint8_t> output, std::span<const CrossLogOutputDescriptor, 7> descriptors);

// A "BrightwakeCoreSessionMutationRequest" version 1 with only the column fields present.
CoreSessionMutationRequest build_mutation_request(std::uint64_t handle, std::string_view command, std::string_view key,
                                                  std::optional<std::vector<std::optional<float>>> values,
                                                  std::optional<std::vector<std::int32_t>> indexes,
                                                  std::optional<std::vector<double>> timestamps,
                                                  std::optional<json::Value> subset_metadata);
// "setDerivedColumn" with the values and nothing else.
CoreSessionMutationRequest set_derived_column_request(std::uint64_t handle, std::string_view key,
                                                      std::vector<std::optional<float>> values);
// "setSubsetSeries" of the rows where the value changes, or the deletion of the series when none;
// the number of rows with a value.
std::uint64_t append_change_series_mutation(std::vector<CoreSessionMutationRequest>& requests,
                                            const ResidentLog& log, std::uint64_t handle, std::string_view key,
                                            std::span<const std::optional<float>> values,
                                            std::span<const double> timestamps);
// The same over a float column, NaN where a row has no value (a finite value is a value).
std::uint64_t append_change_series_mutation(std::vector<CoreSessionMutationRequest>& requests,
                                            const ResidentLog& log, std::uint64_t handle, std::string_view key,
                                            std::span<const float> values, std::span<const double> timestamps);
// "deleteDerivedColumn" or "deleteSubsetSeries" when the log holds that column; nothing otherwise.
void append_delete_if_present(std::vector<CoreSessionMutationRequest>& requests, const ResidentLog& log,
                              std::uint64_t handle, ColumnKind kind, std::string_view key);

std::pair<std::string, std::uint64_t> named_count(std::string_view key, std::span<const std::uint64_t> counts);
// The text trimmed, every character but ASCII letters, digits and '_' as '-', outer '-' removed;
// "settled" when nothing is left.
std::string cross_log_transaction_label(std::string_view text);

}  // namespace bw::core
