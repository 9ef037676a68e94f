// SWD sources of the selection and the cached estimate.
#include "brightwake/core/session/swd_sources.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/hashes.h"
#include "brightwake/core/sailing_class/sailing_class_registry.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/wind/wind_source_column.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// Turns the selected row intervals of a session's logs into SWD samples and heel samples, and
// estimates a recommendation from them. Control runs in a fixed order: hydrate the source keys,
// snapshot the columns of each log, then read the rows from the snapshots alone. The snapshots
// serve twice, as input of the extraction and as the key that decides whether cached samples still
// hold. Two entry points extract on every call, while the cached estimate reads and replaces
// session.swd_cache, which holds one source and one result made from it.
constexpr std::array<std::string_view, 6> kSwdCourseKeys = {"cog", "gps_cog_deg", "heading_deg",
                                                         "heading", "hdg",       "hdgtrue"};
constexpr std::uint64_t kMaxBoat = 2147483647;
// These positions index the snapshot array, the cursors and the read block alike, and loops run
// over them as 0 to 3, so the values must stay dense and in step with arrays of four.
enum SourceRole : std::size_t { kRoleTs, kRoleSog, kCourse, kRoleHeel };
constexpr std::size_t kReadBlock = 512;  // rows read per column at a time

// The heel column, never a derived one: "heel", then "heel_deg", each resolved and then looked up
// as a value column.
const ResidentColumn* heel_column(const ResidentLog& log) {
  for (std::string_view key : {"heel", "heel_deg"}) {
    const ResidentColumn* c = resolve_value_column(log, key, std::nullopt);
    // A derived match is not final: the next step looks for a plain value column under the same
    // key before the loop moves on to "heel_deg".
    if (c != nullptr && c->kind != ColumnKind::derived) return c;
    c = find_column(log, ColumnKind::value, key);
    // The last key returns whatever was found, null included, so a log without a usable heel
    // column yields null here.
    if (c != nullptr || key == "heel_deg") return c;
  }
  return nullptr;
}

// The order of the key list is the priority: a log that has both "cog" and "heading" takes its
// course from "cog". Null means that none of the keys resolved.
const ResidentColumn* swd_course_column(const ResidentLog& log) {
  for (std::string_view key : kSwdCourseKeys) {
    if (const ResidentColumn* c = resolve_value_column(log, key, std::nullopt)) return c;
  }
  return nullptr;
}

// An absent column and a deferred one both give an empty snapshot; only the flag tells them apart.
// The flag is cleared and never set here, so one flag can gather the answer over many columns,
// provided the caller starts it at true.
std::optional<SwdColumnSnapshot> snapshot_of(const ResidentColumn* column, bool& all_resident) {
  if (column == nullptr) return std::nullopt;
  if (!column->resident()) {
    all_resident = false;
    return std::nullopt;
  }
  SwdColumnSnapshot s;
  s.key = column->key;
  // The positions matter: snapshot_source takes values from 0 and indexes from 1, the row count
  // before the sample count, and the storage mode from the second of the kinds.
  s.buffers = {column->values, column->indexes, column->timestamps};
  s.counts = {column->row_count, column->sample_count};
  s.kinds = {static_cast<std::uint8_t>(column->kind), static_cast<std::uint8_t>(column->storage_mode)};
  return s;
}

// The readable view of a snapshot; the snapshot keeps the buffers alive.
WindSourceColumn snapshot_source(const std::optional<SwdColumnSnapshot>& snapshot) {
  if (!snapshot) return {};
  // Rebuilds just enough of a column for the reader. Key, kind and timestamps stay unset, since
  // the time of a sample comes from the separate "ts" column.
  ResidentColumn column;
  column.values = snapshot->buffers[0];
  column.indexes = snapshot->buffers[1];
  column.row_count = snapshot->counts[0];
  column.sample_count = snapshot->counts[1];
  column.storage_mode = static_cast<StorageMode>(snapshot->kinds[1]);
  return resident_source_column(&column);
}

// Adds up the counts as the selection states them, not clipped to the log lengths, so the total
// can exceed the number of samples extracted later. It serves only as the row figure of the lookup
// timing.
std::uint64_t row_total(std::span<const SelectionLogIntervals> intervals_by_log) {
  std::uint64_t total = 0;
  for (const SelectionLogIntervals& log : intervals_by_log) {
    for (const SelectionInterval& i : log.intervals) total = bw::saturating_add_u64(total, i.count);
  }
  return total;
}

// Gathers the source keys of all selected logs into a single hydration request. It has to run
// before the snapshots are taken, because a column still deferred at that point is snapshotted as
// if it were absent.
Status hydrate_swd_keys(ResidentSession& session, std::span<const SelectionLogIntervals> intervals_by_log) {
  std::vector<ValueColumnRequest> loads;
  for (const SelectionLogIntervals& log : intervals_by_log) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, log.log_id);
    // An id without a handle is no error; its entry later yields a record with intervals only.
    if (!handle) continue;
    for (std::string_view key : kSwdSourceKeys) loads.push_back({*handle, std::string(key), std::nullopt});
  }
  return hydrate_value_columns(session, loads);
}

// One entry's record: its intervals always, its log's facts and columns when the log is resident.
void build_swd_log_inputs(const SelectionLogIntervals& entry, const ResidentSession& session, bool& all_resident,
                          SwdLogInput& input) {
  input.log_id = entry.log_id;
  input.intervals.reserve(entry.intervals.size());
  for (const SelectionInterval& interval : entry.intervals) {
    input.intervals.push_back({interval.start_index, interval.end_index_exclusive, interval.count});
  }
  const auto at = session.log_id_index.find(entry.log_id);
  const ResidentLog* log = at == session.log_id_index.end() ? nullptr : session.log_for_handle(at->second);
  // The early return leaves resident_identity unset, which is the mark extract_swd_sources uses to
  // skip the entry. It does not clear all_resident, which speaks of columns only.
  if (log == nullptr) return;
  input.resident_identity = log->resident_identity;
  input.sailing_class = log->metadata.sailing_class;
  input.length = log->length;
  const SwdColumns columns = resolve_swd_columns(*log);
  input.heel_policy = static_cast<std::uint8_t>(columns.heel_policy);
  input.columns = snapshot_swd_columns(columns, all_resident);
}

}  // namespace

// The pointers refer to columns inside the log, and any of the four may be null. The heel policy
// comes from the sailing class and is set even when there is no heel column.
SwdColumns resolve_swd_columns(const ResidentLog& log) {
  return {resolve_value_column(log, "ts", std::nullopt), resolve_value_column(log, "sog", std::nullopt),
          swd_course_column(log), heel_column(log), sailing_class_heel_policy(log.metadata.sailing_class)};
}

SwdColumnSnapshots snapshot_swd_columns(const SwdColumns& columns, bool& all_resident) {
  SwdColumnSnapshots out;
  out[kRoleTs] = snapshot_of(columns.ts, all_resident);
  out[kRoleSog] = snapshot_of(columns.sog, all_resident);
  out[kCourse] = snapshot_of(columns.course, all_resident);
  out[kRoleHeel] = snapshot_of(columns.heel, all_resident);
  return out;
}

// Keeps one record per selection entry, in the same order and also for logs that are not resident,
// because the position of a record becomes the boat number of its samples.
std::vector<SwdLogInput> collect_swd_log_inputs(std::span<const SelectionLogIntervals> intervals_by_log,
                                                const ResidentSession& session, bool& all_resident) {
  std::vector<SwdLogInput> out(intervals_by_log.size());
  for (std::size_t i = 0; i < intervals_by_log.size(); ++i) {
    build_swd_log_inputs(intervals_by_log[i], session, all_resident, out[i]);
  }
  return out;
}

// Works in two passes, first counting rows to reserve space, then reading. Both output vectors get
// one element per row in the same order, so element i of each describes the same row. A row is
// kept even if some of its columns are missing.
SwdSources extract_swd_sources(std::span<const SwdLogInput> inputs) {
  SwdSources out;
  std::uint64_t rows = 0;
  for (const SwdLogInput& input : inputs) {
    for (const auto& interval : input.intervals) {
      // Clips to the log length: interval 100 to 900 in a log of 600 rows counts 500, and one
      // starting at 700 counts none. The comparison below must come before the subtraction, which
      // would wrap for such an interval.
      const std::uint64_t end = std::min(interval[1], input.length);
      if (end > interval[0]) rows = bw::saturating_add_u64(rows, end - interval[0]);
    }
  }
  out.samples.reserve(rows);
  out.heel_samples.reserve(rows);
  // Four roles of 512 doubles take 16 KiB of stack, reused for every block of every log.
  std::array<std::array<double, kReadBlock>, 4> block;
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const SwdLogInput& input = inputs[k];
    if (input.resident_identity.empty()) continue;  // not resident
    // The boat number is the position in the selection, so a skipped log leaves a gap: with the
    // second of three logs not resident, the samples carry boats 0 and 2. The cap keeps the
    // narrowing to 32 bits in range.
    const auto boat = static_cast<std::int32_t>(std::min<std::uint64_t>(k, kMaxBoat));
    const auto policy = static_cast<SwdHeelPolicy>(input.heel_policy);
    std::array<SourceCursor, 4> cursors;
    for (std::size_t role = 0; role < cursors.size(); ++role) {
      cursors[role] = SourceCursor(snapshot_source(input.columns[role]));
    }
    for (const auto& interval : input.intervals) {
      const std::uint64_t end = std::min(interval[1], input.length);
      for (std::uint64_t first = interval[0]; first < end; first += kReadBlock) {
        // The last block is shorter: 1100 rows are read as 512, 512 and 76.
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, end - first));
        for (std::size_t role = 0; role < cursors.size(); ++role) cursors[role].read(first, count, block[role].data());
        for (std::size_t i = 0; i < count; ++i) {
          const double t = block[kRoleTs][i];
          out.samples.push_back({t, block[kRoleSog][i], block[kCourse][i], boat});
          out.heel_samples.push_back({t, block[kRoleHeel][i], boat, policy});
        }
      }
    }
  }
  return out;
}

// Hydration failure is wrapped into a coded core error. The residency flag is collected but not
// used, since nothing is cached on this path.
Result<SwdSources, CoreError> build_swd_sources(ResidentSession& session,
                                                std::span<const SelectionLogIntervals> intervals_by_log) {
  if (auto loaded = hydrate_swd_keys(session, intervals_by_log); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }
  bool all_resident = true;
  const std::vector<SwdLogInput> inputs =
      collect_swd_log_inputs(intervals_by_log, session, all_resident);
  return extract_swd_sources(inputs);
}

// Same path as build_swd_sources, but it passes the hydration failure on unwrapped and drops the
// heel samples.
Result<std::vector<SwdSample>> read_swd_fill_source(ResidentSession& session,
                                                    std::span<const SelectionLogIntervals> intervals_by_log) {
  if (auto loaded = hydrate_swd_keys(session, intervals_by_log); !loaded) return fail(std::move(loaded).error());
  bool all_resident = true;
  return extract_swd_sources(collect_swd_log_inputs(intervals_by_log, session, all_resident)).samples;
}

// Hashes the bit patterns of the doubles, so 0.0 and -0.0 give different fingerprints although
// they compare equal. Field order and the order of the two loops are part of the result; changing
// either changes every fingerprint.
std::string swd_source_fingerprint(std::span<const SwdSample> samples, std::span<const SwdHeelSample> heel_samples) {
  Fnv1a64 hash;
  // Widens through the signed 64-bit type, so a negative boat would be sign-extended: -1 becomes a
  // word with all bits set.
  const auto boat_word = [](std::int32_t boat) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(boat)); };
  for (const SwdSample& s : samples) {
    hash.update_u64_le(std::bit_cast<std::uint64_t>(s.ts));
    hash.update_u64_le(std::bit_cast<std::uint64_t>(s.speed));
    hash.update_u64_le(std::bit_cast<std::uint64_t>(s.course));
    hash.update_u64_le(boat_word(s.boat));
  }
  for (const SwdHeelSample& s : heel_samples) {
    hash.update_u64_le(std::bit_cast<std::uint64_t>(s.ts));
    hash.update_u64_le(std::bit_cast<std::uint64_t>(s.heel));
    hash.update_u64_le(boat_word(s.boat));
  }
  return fnv1a64_text(hash.value());
}

Result<BrightwakeSwdRecommendation, CoreError> estimate_swd_cached(
    ResidentSession& session, std::span<const SelectionLogIntervals> intervals_by_log, double anchor_deg,
    std::vector<CalculationTimingEntry>& timings) {
  if (auto loaded = hydrate_swd_keys(session, intervals_by_log); !loaded) {
    return fail(boxed_core_error_owned("kf2_v4_hydration_failed", std::move(loaded).error()));
  }
  // The clock starts after hydration, so loading time is not charged to the cache lookup.
  Clock::time_point stage = Clock::now();
  bool all_resident = true;
  std::vector<SwdLogInput> inputs = collect_swd_log_inputs(intervals_by_log, session, all_resident);
  const std::uint64_t selected_rows = row_total(intervals_by_log);
  std::shared_ptr<const SwdSourceEntry> source = session.swd_cache.source;
  // Residency, the model revision and every input (column identities included) must match.
  const bool hit = source && all_resident && source->revision == session.revisions.model_revision &&
                   source->log_inputs.size() == inputs.size() && swd_log_inputs_equal(source->log_inputs, inputs);
  timings.push_back(
      new_calculation_timing_entry("swd_cache_lookup", {}, std::nullopt, selected_rows, since_ms(stage), "exclusive"));
  // On a hit the inputs just collected are discarded, and the two skipped stages still get timing
  // entries, with zero duration.
  if (hit) {
    const std::uint64_t n = source->samples.size();
    timings.push_back(new_calculation_timing_entry("swd_source", {}, std::nullopt, n, 0, "cached"));
    timings.push_back(new_calculation_timing_entry("swd_fingerprint", {}, std::nullopt, n, 0, "cached"));
  } else {
    // Clears source and result together before rebuilding. A result left behind would otherwise be
    // matched below by its anchor alone and returned for samples it was not computed from.
    session.swd_cache = SwdCache{};
    stage = Clock::now();
    SwdSources sources = extract_swd_sources(inputs);
    const std::uint64_t n = sources.samples.size();
    timings.push_back(new_calculation_timing_entry("swd_source", {}, std::nullopt, n, since_ms(stage), "exclusive"));
    stage = Clock::now();
    std::string fingerprint = swd_source_fingerprint(sources.samples, sources.heel_samples);
    timings.push_back(
        new_calculation_timing_entry("swd_fingerprint", {}, std::nullopt, n, since_ms(stage), "exclusive"));
    stage = Clock::now();
    SwdSourceEntry entry{std::move(inputs), session.revisions.model_revision, std::move(sources.samples),
                         std::move(sources.heel_samples), std::move(fingerprint)};
    // The samples are used from the returned entry, whether or not the cache keeps it; the
    // residency flag goes along because a source with deferred columns can never produce a hit.
    source = store_swd_source(session.swd_cache, std::move(entry), all_resident);
    timings.push_back(
        new_calculation_timing_entry("swd_cache_store", {}, std::nullopt, n, since_ms(stage), "exclusive"));
  }

  const std::uint64_t n = source->samples.size();
  // Compares the anchor by its bits, so a NaN anchor matches the same NaN, while 0.0 and -0.0
  // count as different anchors.
  if (const auto& cached = session.swd_cache.result;
      cached && std::bit_cast<std::uint64_t>(cached->anchor_deg) == std::bit_cast<std::uint64_t>(anchor_deg)) {
    const std::string_view text(reinterpret_cast<const char*>(cached->payload.data()), cached->payload.size());
    // A payload that cannot be read back is not an error: control falls through and the estimate
    // is computed again.
    if (auto recommendation = json::read_contract_from_text<BrightwakeSwdRecommendation>(text)) {
      timings.push_back(new_calculation_timing_entry("swd_estimate", {}, std::nullopt, n, 0, "cached"));
      return std::move(recommendation).value();
    }
  }
  stage = Clock::now();
  BrightwakeSwdRecommendation recommendation = recommend_swd(source->samples, source->heel_samples, true, anchor_deg);
  // Must be set before the recommendation is serialized below, so that a cached answer carries the
  // same fingerprint as the first one.
  recommendation.diagnostics.source_fingerprint = source->fingerprint;
  timings.push_back(new_calculation_timing_entry("swd_estimate", {}, std::nullopt, n, since_ms(stage), "exclusive"));
  stage = Clock::now();
  // Stores the result only when the cache holds this very entry, which keeps a result from being
  // paired with a different source or with none.
  if (session.swd_cache.source == source) {
    const std::string text = json::write_contract_compact(recommendation);
    store_swd_result(session.swd_cache, SwdRecommendation{anchor_deg, Bytes(text.begin(), text.end()), {}, {}, {}});
  }
  timings.push_back(new_calculation_timing_entry("swd_cache_store", {}, std::nullopt, n, since_ms(stage), "exclusive"));
  return recommendation;
}

}  // namespace bw::core
