// Shared-day preparation: detections (cached by source fingerprint), the sweep that pairs legs of
// different boats, greedy episodes seeded by the best-supported legs, and one-boat episodes for
// the rest.
#include "brightwake/core/legs/shared_day/shared_day_preparation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <set>
#include <string_view>

#include "brightwake/core/legs/shared_day/physical_legs.h"
#include "brightwake/core/legs/shared_day/shared_day_chooser.h"
#include "brightwake/core/legs/shared_day/shared_day_matching.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::array<std::string_view, 5> kCanonicalKeys = {"ts", "x", "y", "lat", "lon"};
constexpr std::array<std::string_view, 3> kFingerprintKeys = {"ts", "lat", "lon"};
// A member leg lasting more than this many times the seed joins with the seed's time only.
constexpr double kClipFactor = 1.5;
// Added to the seed's end so that the member's sample at that time is kept.
constexpr double kClipEndSlackMs = 0.001;

bool takes_part(const ResidentLog& log) {
  const std::string race_type = ascii_lower(trim(log.metadata.race_type));
  return (race_type.empty() || race_type == "none") && !log.metadata.is_sail_gp_csv;
}

SharedDaySource shared_day_source_of(const ResidentLog& log, const LegCalculationRequest& request,
                          const std::array<const ResidentColumn*, kFingerprintKeys.size()>& columns) {
  SharedDaySource source;
  source.fingerprint = log.log_id + ":" + std::to_string(log.length) + ":" +
                       std::to_string(std::bit_cast<std::uint64_t>(request.wind_deg)) + ":" +
                       std::to_string(std::bit_cast<std::uint64_t>(request.min_leg_dist_m));
  for (const ResidentColumn* column : columns) {
    source.fingerprint += '|';
    bool first = true;
    for (const TypedBuffer& buffer : {column->values, column->indexes, column->timestamps}) {
      if (!buffer) continue;
      if (!first) source.fingerprint += ':';
      first = false;
      source.fingerprint += std::to_string(reinterpret_cast<std::uintptr_t>(buffer.get()));
      source.storage.push_back(buffer);
    }
  }
  return source;
}

bool same_source_storage(const SharedDaySource& a, const SharedDaySource& b) {
  if (a.fingerprint != b.fingerprint || a.storage.size() != b.storage.size()) return false;
  for (std::size_t i = 0; i < a.storage.size(); ++i) {
    if (a.storage[i].owner_before(b.storage[i]) || b.storage[i].owner_before(a.storage[i])) return false;
  }
  return true;
}

struct ClaimedSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The member's samples from the seed's start up to (not including) the first at its end + slack.
std::pair<std::uint64_t, std::uint64_t> clip_to_seed(const PhysicalLeg& member, const PhysicalLeg& seed,
                                                     const ResidentColumn& ts) {
  auto first_at_or_after = [&](double t) {
    std::uint64_t lo = member.start_index, hi = member.end_index;
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (value_at(ts, mid).value_or(NAN) < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return {first_at_or_after(seed.start_ts_ms), first_at_or_after(seed.end_ts_ms + kClipEndSlackMs)};
}

SharedDayEpisode one_boat_episode(EpisodeMembership membership, const PhysicalLeg& leg) {
  SharedDayEpisode e;
  e.id = log_scoped_id_prefix("day", leg.log_id) + time_bits_hex(membership.start_ts_ms) + ":" + leg.kind + ":" +
         time_bits_hex(membership.end_ts_ms);
  e.kind = leg.kind;
  e.start_ts_ms = e.coverage_start_ts_ms = membership.start_ts_ms;
  e.end_ts_ms = e.coverage_end_ts_ms = membership.end_ts_ms;
  e.participant_count = 1;
  e.memberships.push_back(std::move(membership));
  return e;
}

}  // namespace

bool same_shared_day_outcome(const SharedDayLegState& a, const SharedDayLegState& b) {
  return a.built_with_shared_day_legs == b.built_with_shared_day_legs &&
         a.projection.episodes == b.projection.episodes && a.projection.detections == b.projection.detections;
}

Result<SharedDayLegState, CoreError> prepare_shared_day_legs(const ResidentSession& session,
                                                             const LegCalculationRequest& request,
                                                             const std::vector<std::uint64_t>& handles,
                                                             const SharedDayLegState& stored) {
  SharedDayLegState state;
  std::set<std::string_view> selected;
  for (std::uint64_t handle : handles) {
    if (const ResidentLog* log = session.log_for_handle(handle)) selected.insert(log->log_id);
  }
  for (const auto& [log_id, source] : stored.source_cache) {
    if (selected.contains(log_id)) state.source_cache.emplace(log_id, source);
  }
  SharedDayLegs& projection = state.projection;

  std::vector<PhysicalLeg> legs;
  std::map<std::string_view, const ResidentLog*> log_of;
  for (std::uint64_t handle : handles) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr || !takes_part(*log)) continue;
    std::array<const ResidentColumn*, kCanonicalKeys.size()> columns{};
    for (std::size_t k = 0; k < kCanonicalKeys.size(); ++k) {
      columns[k] = resolve_value_column(*log, kCanonicalKeys[k], std::nullopt);
      if (columns[k] == nullptr) {
        return fail(boxed_core_error_owned("day_leg_detection_failed",
                                     log->log_id + ": missing canonical " + std::string(kCanonicalKeys[k])));
      }
    }
    SharedDaySource source = shared_day_source_of(*log, request, {columns[0], columns[3], columns[4]});
    const auto cached = state.source_cache.find(log->log_id);
    if (cached != state.source_cache.end() && same_source_storage(cached->second, source)) {
      source.detection = cached->second.detection;
      ++projection.cache_hits;
    } else {
      source.detection = detect_physical_legs(*log, request.wind_deg, request.min_leg_dist_m);
      projection.samples_inspected = saturating_add_u64(projection.samples_inspected, source.detection.samples_inspected);
    }
    SharedDayDetection detection = source.detection;
    state.source_cache.insert_or_assign(log->log_id, std::move(source));
    for (PhysicalLeg& leg : detection.physical_legs) {
      if (leg.end_index == 0) continue;
      auto refresh = [](const ResidentColumn* column, std::uint64_t i, double& into) {
        if (const std::optional<double> v = value_at(*column, i)) into = *v;
      };
      refresh(columns[1], leg.start_index, leg.start_x);
      refresh(columns[2], leg.start_index, leg.start_y);
      refresh(columns[1], leg.end_index - 1, leg.end_x);
      refresh(columns[2], leg.end_index - 1, leg.end_y);
      legs.push_back(leg);
    }
    log_of[log->log_id] = log;
    projection.detections.insert_or_assign(log->log_id, std::move(detection));
  }

  std::stable_sort(legs.begin(), legs.end(), [](const PhysicalLeg& a, const PhysicalLeg& b) {
    if (const int c = compare_total(a.start_ts_ms, b.start_ts_ms); c != 0) return c < 0;
    return a.id < b.id;
  });
  const PhysicalLegLinks links = link_physical_legs(legs);
  std::vector<std::vector<std::size_t>> neighbours(legs.size());
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    prune_active_physical_legs(active, legs, legs[i].start_ts_ms);
    for (std::size_t j : active) {
      if ((physical_legs_match(legs[i], legs[j]) || physical_legs_match(legs[j], legs[i])) &&
          neighbouring_physical_legs_agree(i, j, legs, links)) {
        neighbours[i].push_back(j);
        neighbours[j].push_back(i);
      }
    }
    active.push_back(i);
  }
  std::vector<std::uint64_t> supports(legs.size());
  for (std::size_t i = 0; i < legs.size(); ++i) supports[i] = physical_leg_support(legs[i], legs, neighbours[i]);
  std::vector<std::size_t> seeds(legs.size());
  std::iota(seeds.begin(), seeds.end(), 0);
  std::stable_sort(seeds.begin(), seeds.end(), [&](std::size_t a, std::size_t b) {
    return physical_leg_order(a, b, legs, supports, neighbours);
  });

  std::vector<std::vector<ClaimedSpan>> claimed(legs.size());
  std::vector<SharedDayEpisode>& episodes = projection.episodes;
  for (std::size_t s : seeds) {
    const PhysicalLeg& seed = legs[s];
    const bool covered = std::any_of(claimed[s].begin(), claimed[s].end(), [&](const ClaimedSpan& c) {
      return c.start <= seed.start_index && c.end >= seed.end_index;
    });
    if (covered || neighbours[s].empty()) continue;
    const double seed_duration = seed.end_ts_ms - seed.start_ts_ms;
    std::vector<std::pair<std::size_t, EpisodeMembership>> members;
    std::set<std::string_view> logs;
    std::vector<std::size_t> candidates{s};
    candidates.insert(candidates.end(), neighbours[s].begin(), neighbours[s].end());
    for (std::size_t m : candidates) {
      const PhysicalLeg& leg = legs[m];
      const ResidentLog& log = *log_of.at(leg.log_id);
      std::uint64_t start = leg.start_index, end = leg.end_index;
      if (leg.end_ts_ms - leg.start_ts_ms > kClipFactor * seed_duration) {
        std::tie(start, end) = clip_to_seed(leg, seed, *resolve_value_column(log, "ts", std::nullopt));
        if (start >= end) continue;
      }
      const bool overlaps = std::any_of(claimed[m].begin(), claimed[m].end(),
                                        [&](const ClaimedSpan& c) { return start < c.end && end > c.start; });
      if (overlaps) continue;
      members.emplace_back(m, episode_membership(leg, start, end, log));
      logs.insert(leg.log_id);
    }
    if (logs.size() < 2) continue;
    SharedDayEpisode episode;
    episode.id = seed.id;
    episode.kind = seed.kind;
    episode.start_ts_ms = seed.start_ts_ms;
    episode.end_ts_ms = seed.end_ts_ms;
    episode.coverage_start_ts_ms = INFINITY;
    episode.coverage_end_ts_ms = -INFINITY;
    for (auto& [m, membership] : members) {
      claimed[m].push_back({membership.start_index, membership.end_index});
      episode.coverage_start_ts_ms = std::min(episode.coverage_start_ts_ms, membership.start_ts_ms);
      episode.coverage_end_ts_ms = std::max(episode.coverage_end_ts_ms, membership.end_ts_ms);
      episode.memberships.push_back(std::move(membership));
    }
    episode.participant_count = logs.size();
    episodes.push_back(std::move(episode));
  }

  for (std::size_t i = 0; i < legs.size(); ++i) {
    const PhysicalLeg& leg = legs[i];
    const ResidentLog& log = *log_of.at(leg.log_id);
    std::vector<ClaimedSpan> claims = claimed[i];
    std::sort(claims.begin(), claims.end(), [](const ClaimedSpan& a, const ClaimedSpan& b) { return a.start < b.start; });
    std::uint64_t cursor = leg.start_index;
    auto run_until = [&](std::uint64_t end) {
      if (cursor < end) episodes.push_back(one_boat_episode(episode_membership(leg, cursor, end, log), leg));
    };
    for (const ClaimedSpan& c : claims) {
      run_until(c.start);
      cursor = std::max(cursor, c.end);
    }
    run_until(leg.end_index);
  }

  std::stable_sort(episodes.begin(), episodes.end(), [](const SharedDayEpisode& a, const SharedDayEpisode& b) {
    if (const int c = compare_total(a.start_ts_ms, b.start_ts_ms); c != 0) return c < 0;
    return a.id < b.id;
  });
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    episodes[i].leg_no = i + 1;
    std::stable_sort(episodes[i].memberships.begin(), episodes[i].memberships.end(),
                     [](const EpisodeMembership& a, const EpisodeMembership& b) { return a.log_id < b.log_id; });
  }
  projection.chooser = choose_shared_day(session, episodes, projection.detections);
  state.built_with_shared_day_legs = true;
  return state;
}

}  // namespace bw::core
