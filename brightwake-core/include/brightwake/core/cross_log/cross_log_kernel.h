// The cross-log comparison: the boats of one race compared across their logs, giving every row of
// every listed log seven race metrics (toturn, currentlegsailed, vmc, dtl, ttl, leader, rank) as
// float32 columns packed into one payload, with a profile of the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/cross_log/fleet_timeline.h"
#include "brightwake/core/cross_log/packed_request.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core::crosslog {

// Gap tolerance when the request gives none, ms.
inline constexpr double kDefaultMaxGapMs = 60000;
inline constexpr std::string_view kKernelRevision = "crosslog_interpolated_progress_v3";
inline constexpr std::uint32_t kProfileSchemaVersion = 3;
inline constexpr std::string_view kSkipSingleOpenLog = "single-open-log";
inline constexpr std::string_view kSkipNoOverlap = "no-overlapping-time-ranges";

// The output keys in payload order.
inline constexpr std::array<std::string_view, 7> kOutputKeys = {"toturn", "currentlegsailed", "vmc", "dtl",
                                                                "ttl",    "leader",           "rank"};

// The output columns' one scalar type, named as the reply names it.
enum class PackedOutputType : std::uint8_t { float32 };
constexpr std::array<std::string_view, 1> json_names(PackedOutputType) { return {"float32"}; }

// One output column's place in the payload; held per column of every entry, so kept small.
struct PackedColumnRef {
  CrossLogByteRange bytes;
  std::uint32_t length = 0;
  PackedOutputType type = PackedOutputType::float32;  // after the length: no padding of its own

  static const json::RecordSpec& json_record();
  bool operator==(const PackedColumnRef&) const = default;
};

struct CrossLogOutputEntry {
  std::string log_id;
  std::uint32_t row_count = 0;
  PackedColumnRef toturn, currentlegsailed, vmc, dtl, ttl, leader, rank;

  // In kOutputKeys order.
  PackedColumnRef& column(std::size_t index);
  const PackedColumnRef& column(std::size_t index) const;
  static const json::RecordSpec& json_record();
  bool operator==(const CrossLogOutputEntry&) const = default;
};

struct CrossLogKernelProfile {
  bool timeline_cache_hit = false;
  std::uint64_t timeline_cache_retained_bytes = 0;
  std::uint32_t profile_schema_version = kProfileSchemaVersion;
  std::string profiling_mode = "summary";
  std::string kernel_revision{kKernelRevision};
  bool native = true;
  double core_ms = 0;
  double decode_entries_ms = 0, request_setup_ms = 0, align_fleet_ms = 0, current_leg_ms = 0,
         fleet_leg_lengths_ms = 0, output_init_ms = 0, overlap_check_ms = 0, sample_cache_ms = 0,
         driver_select_ms = 0, driver_loop_ms = 0;
  // Only with detailed profiling.
  std::optional<double> driver_resolve_ms, driver_sort_ms, driver_rank_ms, driver_leader_ms, driver_output_write_ms,
      driver_loop_accounted_ms, driver_loop_unattributed_ms;
  double ttl_sort_ms = 0, ttl_fill_ms = 0, output_pack_ms = 0;
  double core_accounted_ms = 0, core_unattributed_ms = 0;
  std::uint32_t open_logs = 0, total_samples = 0, driver_samples = 0, terminal_held_samples = 0,
                ttl_pending_samples = 0, ttl_reference_legs = 0, ttl_leader_samples = 0, ttl_written = 0,
                cache_samples = 0, temporal_range_skips = 0, temporal_gap_skips = 0, single_resolved_samples = 0,
                multi_resolved_samples = 0;
  bool has_temporal_overlap = false;
  std::string skip_reason;
  std::uint64_t input_bytes = 0;
  std::uint64_t returned_bytes = 0;

  // Keys "coreMs", "coreAccountedMs", "coreUnattributedMs".
  static const json::RecordSpec& json_record();
};

struct CrossLogKernelResult {
  std::vector<CrossLogOutputEntry> entries;
  Bytes payload;  // little-endian float32 columns, back to back
  std::string payload_encoding = "packed";
  std::string payload_kind = "crosslog-derived";
  CrossLogKernelProfile profile;
};

// The request is taken over: its packed bytes serve the run in place. `slot` is the session's
// timeline cache; the boats' work splits into parts on `executor`; the payload is written over
// `room` when its capacity suffices. The result or the first entry's decoding message.
Result<CrossLogKernelResult> compute_crosslog(CrossLogDerivedPackedRequest request, TimelineCacheSlot* slot,
                                              std::string_view cache_key, Executor& executor = sequential_executor(),
                                              Bytes room = {});

// Entries already read (their columns may view buffers that outlive the run) and the run's lists.
struct CrossLogRunInput {
  CrossLogEntryMap entries;
  std::vector<std::string> open_log_ids;  // empty: every entry, in map order
  std::optional<std::vector<std::string>> cross_log_open_log_ids;
  std::optional<double> max_gap_ms;
  bool detailed_profiling = false;
  std::uint64_t input_bytes = 0;  // for the profile
  double decode_entries_ms = 0;   // for the profile
};

// One listed log's seven columns, in kOutputKeys order.
struct CrossLogColumnOutput {
  std::string log_id;
  std::array<std::vector<float>, 7> columns;
};

struct CrossLogColumnsResult {
  std::vector<CrossLogColumnOutput> outputs;  // in listed order
  CrossLogKernelProfile profile;
};

// The kernel with its outputs left as columns, for callers that keep them as they are.
CrossLogColumnsResult compute_crosslog_columns(CrossLogRunInput input, TimelineCacheSlot* slot,
                                               std::string_view cache_key,
                                               Executor& executor = sequential_executor());

// Float columns written before and free to be written over: their pages are in memory already.
using CrossLogOutputRoom = std::vector<std::vector<float>>;

// The same, each output column written over a column of `room` whose capacity suffices, or fresh
// where none does; the room left over is freed before the run.
CrossLogColumnsResult compute_crosslog_columns(CrossLogRunInput input, TimelineCacheSlot* slot,
                                               std::string_view cache_key, Executor& executor,
                                               CrossLogOutputRoom room);

// The profile as the packed command answers it: the kernel's, with the whole run under "runMs",
// "runAccountedMs" and "runUnattributedMs".
struct CrossLogDerivedProfile : CrossLogKernelProfile {
  static const json::RecordSpec& json_record();
};

struct CrossLogDerivedPackedResponse {
  std::string transport_mode = "packed";
  std::string parse_mode = "crosslog-derived";
  std::vector<CrossLogOutputEntry> outputs;
  std::vector<std::uint8_t> packed_bytes;
  CrossLogDerivedProfile profile;

  static const json::RecordSpec& json_record();
};

// The kernel with no cache: nothing is reused or kept between calls.
Result<CrossLogDerivedPackedResponse> compute_crosslog_derived(CrossLogDerivedPackedRequest request,
                                                               Executor& executor = sequential_executor());

}  // namespace bw::core::crosslog
