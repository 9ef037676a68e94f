// The shared-day chooser: entries classified by how long and with how many boats they were sailed.
#include "brightwake/core/legs/shared_day/shared_day_chooser.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Boats that sailed together at least this long share a leg in a sustained way.
constexpr double kSustainedCoSailingMs = 180000;
// A larger group needs at least this many boats to make a smaller one its portion.
constexpr std::uint64_t kPortionGroupBoats = 3;
// Two episodes overlapping at least this long can be one the other's portion.
constexpr double kPortionOverlapMs = 60000;

double co_sailing_ms(const SharedDayEpisode& e) {
  double best = 0;
  for (std::size_t a = 0; a < e.memberships.size(); ++a) {
    for (std::size_t b = a + 1; b < e.memberships.size(); ++b) {
      const EpisodeMembership& x = e.memberships[a];
      const EpisodeMembership& y = e.memberships[b];
      if (x.log_id == y.log_id) continue;
      best = std::max(best, std::min(x.end_ts_ms, y.end_ts_ms) - std::max(x.start_ts_ms, y.start_ts_ms));
    }
  }
  return best;
}

void sort_and_merge(std::vector<SharedDayTimeSpan>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const SharedDayTimeSpan& a, const SharedDayTimeSpan& b) {
    return total_order_less(a.start_ts_ms, b.start_ts_ms);
  });
  std::vector<SharedDayTimeSpan> merged;
  for (const SharedDayTimeSpan& s : spans) {
    if (!merged.empty() && s.start_ts_ms <= merged.back().end_ts_ms) {
      merged.back().end_ts_ms = std::max(merged.back().end_ts_ms, s.end_ts_ms);
    } else {
      merged.push_back(s);
    }
  }
  spans = std::move(merged);
}

std::string boat_name(const ResidentLog& log) {
  if (!trim(log.metadata.team_name).empty()) return log.metadata.team_name;
  if (log.metadata.boat_number) return "Boat " + std::to_string(*log.metadata.boat_number);
  return log.log_id;
}

// The times of the stretches' first and last samples, within the recording.
std::vector<SharedDayTimeSpan> unclassified_spans(const ResidentLog& log, const SharedDayDetection& detection,
                                                  const std::vector<SharedDayTimeSpan>& recording) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  std::vector<SharedDayTimeSpan> spans;
  if (ts == nullptr) return spans;
  for (const UnclassifiedStretch& s : detection.unclassified) {
    if (s.end == 0) continue;
    const std::optional<double> start = value_at(*ts, s.start);
    const std::optional<double> end = value_at(*ts, s.end - 1);
    if (!start || !end || *end < *start) continue;
    spans.push_back({*start, *end});
  }
  sort_and_merge(spans);
  std::vector<SharedDayTimeSpan> pieces;
  for (const SharedDayTimeSpan& s : spans) {
    for (const SharedDayTimeSpan& r : recording) {
      const double from = std::max(s.start_ts_ms, r.start_ts_ms);
      const double to = std::min(s.end_ts_ms, r.end_ts_ms);
      if (to - from >= 0) pieces.push_back({from, to});
    }
  }
  sort_and_merge(pieces);
  return pieces;
}

}  // namespace

SharedDayChooser choose_shared_day(const ResidentSession& session, const std::vector<SharedDayEpisode>& episodes,
                                   const std::map<std::string, SharedDayDetection>& detections) {
  SharedDayChooser out;
  const std::size_t n = episodes.size();
  std::vector<double> co_sailing(n);
  std::vector<std::set<std::string_view>> legs_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    co_sailing[i] = co_sailing_ms(episodes[i]);
    for (const EpisodeMembership& m : episodes[i].memberships) legs_of[i].insert(m.physical_leg_id);
  }

  std::vector<std::size_t> by_coverage(n);
  std::iota(by_coverage.begin(), by_coverage.end(), 0);
  std::stable_sort(by_coverage.begin(), by_coverage.end(), [&](std::size_t a, std::size_t b) {
    return total_order_less(episodes[a].coverage_start_ts_ms, episodes[b].coverage_start_ts_ms);
  });
  std::vector<bool> portion(n, false);
  std::vector<std::size_t> active;
  auto is_larger_group = [&](std::size_t big, std::size_t small) {
    return co_sailing[big] >= kSustainedCoSailingMs && episodes[big].participant_count >= kPortionGroupBoats &&
           episodes[big].participant_count > episodes[small].participant_count;
  };
  for (std::size_t e : by_coverage) {
    const SharedDayEpisode& E = episodes[e];
    std::erase_if(active, [&](std::size_t f) { return episodes[f].coverage_end_ts_ms < E.coverage_start_ts_ms; });
    for (std::size_t f : active) {
      const SharedDayEpisode& F = episodes[f];
      const double overlap = std::min(E.coverage_end_ts_ms, F.coverage_end_ts_ms) -
                             std::max(E.coverage_start_ts_ms, F.coverage_start_ts_ms);
      const bool share_leg = std::any_of(legs_of[e].begin(), legs_of[e].end(),
                                         [&](std::string_view id) { return legs_of[f].contains(id); });
      if (E.kind != F.kind || !share_leg || !(overlap >= kPortionOverlapMs)) continue;
      if (is_larger_group(e, f)) portion[f] = true;
      if (is_larger_group(f, e)) portion[e] = true;
    }
    active.push_back(e);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const SharedDayEpisode& e = episodes[i];
    ChooserEntry entry;
    entry.id = e.id;
    entry.episode_id = e.id;
    entry.category = e.participant_count < 2            ? "solo"
                     : portion[i]                       ? "shared_portion"
                     : co_sailing[i] >= kSustainedCoSailingMs ? "sustained_shared"
                                                        : "short_shared";
    entry.kind = e.kind;
    entry.leg_no = e.leg_no;
    entry.participant_count = e.participant_count;
    entry.start_ts_ms = e.coverage_start_ts_ms;
    entry.end_ts_ms = e.coverage_end_ts_ms;
    entry.co_sailing_ms = co_sailing[i];
    out.entries.push_back(std::move(entry));
  }

  for (const auto& [log_id, detection] : detections) {
    const std::optional<std::uint64_t> handle = log_handle_for_id(session, log_id);
    const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
    if (log == nullptr) continue;
    ChooserBoat boat;
    boat.log_id = log_id;
    boat.name = boat_name(*log);
    boat.recording = detection.recording;
    sort_and_merge(boat.recording);
    for (const PhysicalLeg& leg : detection.physical_legs) {
      boat.physical_legs.push_back(
          {leg.id, leg.kind, leg.start_ts_ms, leg.end_ts_ms, leg.partial_start || leg.partial_end});
    }
    boat.unclassified = unclassified_spans(*log, detection, boat.recording);
    for (const SharedDayTimeSpan& s : boat.unclassified) {
      ChooserEntry entry;
      entry.id = log_scoped_id_prefix("day-context", log_id) + time_bits_hex(s.start_ts_ms) + ":" +
                 time_bits_hex(s.end_ts_ms);
      entry.category = "unclassified";
      entry.kind = "Unclassified";
      entry.participant_count = 1;
      entry.start_ts_ms = s.start_ts_ms;
      entry.end_ts_ms = s.end_ts_ms;
      entry.log_id = log_id;
      out.entries.push_back(std::move(entry));
    }
    for (const SharedDayTimeSpan& s : boat.recording) {
      if (!out.start_ts_ms || s.start_ts_ms < *out.start_ts_ms) out.start_ts_ms = s.start_ts_ms;
      if (!out.end_ts_ms || s.end_ts_ms > *out.end_ts_ms) out.end_ts_ms = s.end_ts_ms;
    }
    out.boats.push_back(std::move(boat));
  }

  std::stable_sort(out.entries.begin(), out.entries.end(), [](const ChooserEntry& a, const ChooserEntry& b) {
    if (const int c = compare_total(a.start_ts_ms, b.start_ts_ms); c != 0) return c < 0;
    return a.id < b.id;
  });
  for (const ChooserEntry& e : out.entries) {
    if (e.episode_id && e.participant_count >= 2) out.shared_order.push_back(e.id);
    out.activity_order.push_back(e.id);
  }
  return out;
}

}  // namespace bw::core
