// Helpers the window builders share: the bearing reference of a metric, the column a window reads
// for a metric with windward or leg-wise variants or SailGP aliases, and percentiles.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// The log's bearing source entry for candidate key A, else B (keys compared normalised). A log with
// bearing source metadata answers only from it; one without gets the older VKX heading entry.
std::optional<BearingSourceValue> find_bearing_source_value(const ResidentLog& log, std::string_view key_a,
                                                            std::string_view key_b);

// "true", "magnetic" or "unknown" from the known bearing keys, candidate A first.
std::string_view parse_bearing_reference(std::string_view key_a, std::string_view key_b);

// The heading keys a window looks for when none is given, in order of preference.
inline constexpr std::array<std::string_view, 9> kHeadingCandidateKeys = {
    "hdg_true", "heading_true", "heading_true_deg", "hdt", "hdg", "hdg_mag", "heading_deg", "heading", "magnetic_heading"};
// The heading column a window reads: the given key (never COG, SOG or a wind direction) or the
// first of the candidate keys the log has.
const ResidentColumn* resolve_compass_heading_column(const ResidentLog& log, std::optional<std::string_view> key);

// Linear interpolation between the ranks of an ascending list; the percent is clamped to 0..100.
std::optional<double> interpolated_percentile(std::span<const double> ascending, double percent);

// True for a log of SailGP origin (its CSV flag, an Influx source, a SailGP file source or any SailGP text).
bool is_sailgp_log(const LogMetadata& metadata);

// Runs `work(i, state)` for every i below `count` on the executor's parts, with a `State` each part
// makes once for the items it runs (buffers one item leaves for the next): the logs of a window are
// independent, and their order is kept by the caller writing into slot i. Each part takes the next
// item not yet taken, so a part whose core is busy with other work takes fewer.
template <class State, class Work>
void run_window_items_with(Executor& executor, std::size_t count, const Work& work) {
  const std::size_t parts = parts_worth(executor, count, count);
  std::atomic<std::size_t> next{0};
  run_parts(executor, parts, [&](std::size_t) {
    State state;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i, state);
  });
}
// The same with nothing kept from item to item: `work(i)`.
template <class Work>
void run_window_items(Executor& executor, std::size_t count, const Work& work) {
  struct None {};
  run_window_items_with<None>(executor, count, [&](std::size_t i, None&) { work(i); });
}

struct WindowMetricColumn {
  std::string key;  // the key actually read
  const ResidentColumn* column = nullptr;
};
// The column a window reads for a metric: its windward or leg-wise variant when the point mode asks
// for one and the log has it, the metric itself, or on a SailGP log its speed aliases.
std::optional<WindowMetricColumn> resolve_window_range_scope(const ResidentLog& log, std::string_view metric_key,
                                                             std::string_view point_mode);

// Short labels of the session's team names, unique in the fleet and between `min_chars` and
// `max_chars` characters, by display team name ("Unnamed" for a log without one). Every open log
// counts, shown or not, so a boat keeps its label when another is hidden.
std::map<std::string, std::string> team_name_abbreviations(const ResidentSession& session, std::uint64_t min_chars,
                                                           std::uint64_t max_chars);

}  // namespace bw::core
