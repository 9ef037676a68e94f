// Matching rules of shared-day legs.
#include "brightwake/core/legs/shared_day/shared_day_matching.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// End points of two legs closer than this count as the same place.
constexpr double kSamePlaceM = 500;
// Start or end times closer than this count as simultaneous.
constexpr double kSameTimeMs = 120000;
// Shortest time two matched legs overlap, and the least share of the shorter leg.
constexpr double kMinOverlapMs = 12000;
constexpr double kMinOverlapShare = 0.35;
// A containing leg lasts more than this many times the contained one.
constexpr double kContainmentFactor = 1.5;
// Displacements whose angle has a larger cosine point the same way.
constexpr double kAlignedCosine = 0.7;
// A leg that starts this soon after its previous leg ended follows it directly.
constexpr double kDirectFollowMs = 10000;
// Legs of shorter-to-longer duration ratio below this do not support each other.
constexpr double kSupportDurationRatio = 0.66;

double duration(const PhysicalLeg& l) { return l.end_ts_ms - l.start_ts_ms; }
double dx(const PhysicalLeg& l) { return l.end_x - l.start_x; }
double dy(const PhysicalLeg& l) { return l.end_y - l.start_y; }
double displacement(const PhysicalLeg& l) { return std::hypot(dx(l), dy(l)); }

// The cosine between the two displacements; NaN when either has no length.
double displacement_cosine(const PhysicalLeg& a, const PhysicalLeg& b) {
  const double la = displacement(a), lb = displacement(b);
  if (!(la > 0) || !(lb > 0)) return NAN;
  return (dx(a) * dx(b) + dy(a) * dy(b)) / (la * lb);
}

bool aligned(const PhysicalLeg& a, const PhysicalLeg& b) { return displacement_cosine(a, b) > kAlignedCosine; }

bool ends_close(const PhysicalLeg& a, const PhysicalLeg& b) {
  return std::hypot(a.start_x - b.start_x, a.start_y - b.start_y) <= kSamePlaceM &&
         std::hypot(a.end_x - b.end_x, a.end_y - b.end_y) <= kSamePlaceM;
}

bool simultaneous(const PhysicalLeg& a, const PhysicalLeg& b) {
  return std::fabs(a.start_ts_ms - b.start_ts_ms) <= kSameTimeMs && std::fabs(a.end_ts_ms - b.end_ts_ms) <= kSameTimeMs;
}

bool agree(const PhysicalLeg& a, const PhysicalLeg& b) {
  if (a.kind != b.kind || !ends_close(a, b)) return false;
  const double la = displacement(a), lb = displacement(b);
  return !(la > 0) || !(lb > 0) || displacement_cosine(a, b) > kAlignedCosine;
}

bool whole(const PhysicalLeg& l) { return !l.partial_start && !l.partial_end; }

// Both neighbours directly follow (or precede) the legs, are whole and simultaneous: they must agree.
bool tight_neighbours(const PhysicalLeg& ni, const PhysicalLeg& nj, double gap_i, double gap_j) {
  return std::fabs(gap_i) <= kDirectFollowMs && std::fabs(gap_j) <= kDirectFollowMs && whole(ni) && whole(nj) &&
         simultaneous(ni, nj);
}

}  // namespace

PhysicalLegLinks link_physical_legs(const std::vector<PhysicalLeg>& legs) {
  PhysicalLegLinks links;
  links.previous.resize(legs.size());
  links.next.resize(legs.size());
  std::map<std::string_view, std::size_t> last_of_log;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    auto [at, inserted] = last_of_log.try_emplace(legs[i].log_id, i);
    if (!inserted) {
      links.previous[i] = at->second;
      links.next[at->second] = i;
      at->second = i;
    }
  }
  return links;
}

bool physical_legs_match(const PhysicalLeg& a, const PhysicalLeg& b) {
  if (a.log_id == b.log_id || a.kind != b.kind) return false;
  const double overlap = std::min(a.end_ts_ms, b.end_ts_ms) - std::max(a.start_ts_ms, b.start_ts_ms);
  if (!(overlap >= kMinOverlapMs) || !(overlap >= kMinOverlapShare * std::min(duration(a), duration(b)))) return false;
  if (!aligned(a, b)) return false;
  if (ends_close(a, b) && simultaneous(a, b)) return true;
  const double mid_distance = std::hypot((a.start_x + a.end_x - b.start_x - b.end_x) / 2,
                                         (a.start_y + a.end_y - b.start_y - b.end_y) / 2);
  return duration(b) > kContainmentFactor * duration(a) && b.start_ts_ms - a.start_ts_ms <= kSameTimeMs &&
         a.end_ts_ms - b.end_ts_ms <= kSameTimeMs && mid_distance <= kSamePlaceM + displacement(b) / 2;
}

bool neighbouring_physical_legs_agree(std::size_t i, std::size_t j, const std::vector<PhysicalLeg>& legs,
                                      const PhysicalLegLinks& links) {
  if (links.previous[i] && links.previous[j]) {
    const PhysicalLeg& pi = legs[*links.previous[i]];
    const PhysicalLeg& pj = legs[*links.previous[j]];
    if (tight_neighbours(pi, pj, legs[i].start_ts_ms - pi.end_ts_ms, legs[j].start_ts_ms - pj.end_ts_ms) &&
        !agree(pi, pj)) {
      return false;
    }
  }
  if (links.next[i] && links.next[j]) {
    const PhysicalLeg& ni = legs[*links.next[i]];
    const PhysicalLeg& nj = legs[*links.next[j]];
    if (tight_neighbours(ni, nj, ni.start_ts_ms - legs[i].end_ts_ms, nj.start_ts_ms - legs[j].end_ts_ms)) {
      return agree(ni, nj);
    }
  }
  return true;
}

void prune_active_physical_legs(std::vector<std::size_t>& active, const std::vector<PhysicalLeg>& legs,
                                double start_ts_ms) {
  std::erase_if(active, [&](std::size_t k) { return legs[k].end_ts_ms < start_ts_ms; });
}

std::uint64_t physical_leg_support(const PhysicalLeg& leg, const std::vector<PhysicalLeg>& legs,
                                   const std::vector<std::size_t>& matched) {
  std::set<std::string_view> logs;
  for (std::size_t k : matched) {
    const PhysicalLeg& other = legs[k];
    const double shorter = std::min(duration(leg), duration(other));
    const double longer = std::max(duration(leg), duration(other));
    if (shorter / longer >= kSupportDurationRatio && simultaneous(leg, other)) logs.insert(other.log_id);
  }
  return logs.size();
}

bool physical_leg_order(std::size_t a, std::size_t b, const std::vector<PhysicalLeg>& legs,
                        const std::vector<std::uint64_t>& supports,
                        const std::vector<std::vector<std::size_t>>& matched) {
  if (supports[a] != supports[b]) return supports[a] > supports[b];
  if (matched[a].size() != matched[b].size()) return matched[a].size() > matched[b].size();
  if (const int c = compare_total(duration(legs[a]), duration(legs[b])); c != 0) return c < 0;
  return legs[a].id < legs[b].id;
}

EpisodeMembership episode_membership(const PhysicalLeg& leg, std::uint64_t start, std::uint64_t end,
                                     const ResidentLog& log) {
  EpisodeMembership m;
  m.log_id = leg.log_id;
  m.physical_leg_id = leg.id;
  m.start_index = start;
  m.end_index = end;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  m.start_ts_ms = ts != nullptr ? value_at(*ts, start).value_or(NAN) : NAN;
  m.end_ts_ms = ts != nullptr && end > 0 ? value_at(*ts, end - 1).value_or(NAN) : NAN;
  m.partial = !(start == leg.start_index && end == leg.end_index && whole(leg));
  return m;
}

}  // namespace bw::core
