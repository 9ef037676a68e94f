// Leeward gate analysis and the steps it shares with the windward visit analysis.
#include "brightwake/core/legs/leeward_gate_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "brightwake/core/legs/gate_cluster_records.h"
#include "brightwake/core/legs/mark_rounding_classification.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// A tuning option's fallback and its floor, combined by effective(). The floor acts only on a
// value the caller gave; the default is used as it stands.
struct OptionBound {
  double default_value;
  double lower_bound;
};
constexpr OptionBound kPreWindow{8000, 3000};
constexpr OptionBound kPostWindow{8000, 3000};
constexpr OptionBound kClusterWindow{90000, 15000};
constexpr OptionBound kMinTurn{20, 5};
constexpr OptionBound kMinVector{8, 2};
constexpr OptionBound kDefaultBoatLength{6, 1};
// Clusters that get a summary in the profile.
constexpr std::size_t kSummaryLimit = 12;
// At a windward mark the approach must climb, and the departure fall, by this share of the shortest vector.
constexpr double kClimbShare = 0.5;

constexpr std::array<std::string_view, 4> kRaceKeyMembers = {"raceId", "race", "raceNumber", "raceName"};
constexpr std::array<std::string_view, 9> kBoatLengthMembers = {
    "boatLengthM", "boatLengthMeters", "boatLength", "loaM", "loaMeters", "loa",
    "lengthOverallM", "lengthOverallMeters", "lengthOverall"};

// A missing, non-finite or zero option takes the default, while a negative or too small one is
// raised to the lower bound. With kPreWindow, 0 gives 8000, 1000 and -5 both give 3000, and 12000
// stays 12000.
double effective(const std::optional<double>& given, OptionBound bound) {
  if (!given || !std::isfinite(*given) || *given == 0) return bound.default_value;
  return std::max(*given, bound.lower_bound);
}

struct GateAnalysisProfile {
  std::uint64_t candidate_count = 0;
  std::uint64_t cluster_count = 0;
  std::uint64_t event_count = 0;
  std::uint64_t two_sided_cluster_count = 0;
  std::uint64_t max_cluster_candidates = 0;
  std::vector<GateClusterSummary> cluster_summaries;

  // The spec is a function-local static, built on the first call and reused after that.
  // finish_gate_analysis turns the profile into JSON through it, so a new counter needs its own
  // field entry here too.
  static const json::RecordSpec& json_record() {
    using json::field;
    using R = GateAnalysisProfile;
    static const json::RecordSpec record_spec("GateAnalysisProfile", {
        field("candidateCount", &R::candidate_count),
        field("clusterCount", &R::cluster_count),
        field("eventCount", &R::event_count),
        field("twoSidedClusterCount", &R::two_sided_cluster_count),
        field("maxClusterCandidates", &R::max_cluster_candidates),
        field("clusterSummaries", &R::cluster_summaries),
    });
    return record_spec;
  }
};

std::optional<double> named_column_value_at(const LeewardGateLogInput& input, std::string_view name,
                                            std::uint64_t row) {
  // A column absent from the map and one held as a null pointer both count as no value, so callers
  // have a single optional to test.
  const auto at = input.columns.find(std::string(name));
  if (at == input.columns.end() || at->second == nullptr) return std::nullopt;
  return value_at(*at->second, row);
}

// One log's candidates, appended in leg order.
void leeward_candidates(const LeewardGateLogInput& input, const EffectiveGateOptions& o, double w,
                        std::vector<GateRoundingCandidate>& out) {
  if (input.log_id.empty() || !gate_race_type_takes_part(input.metadata)) return;
  const std::string race_key = gate_race_key(input.metadata);
  const double boat_length = gate_boat_length(input.metadata, o.default_boat_length_m);
  const auto time_at = [&](std::uint64_t row) { return named_column_value_at(input, "ts", row); };
  // Comparing i + 1 with the size keeps logs with no legs or one leg out of the loop; size() - 1
  // would wrap to a huge unsigned number for an empty list.
  for (std::size_t i = 0; i + 1 < input.legs.size(); ++i) {
    const json::Value& prev = input.legs[i];
    const json::Value& next = input.legs[i + 1];
    if (leg_kind_of(prev) != "downwind" || leg_kind_of(next) != "upwind") continue;
    const std::uint64_t prev_start = json_row_index(prev, "startIndex", "startIdx");
    const std::uint64_t prev_end = json_row_index(prev, "endIndex", "endIdx");
    const std::uint64_t r = json_row_index(next, "startIndex", "startIdx");
    const std::uint64_t next_end = json_row_index(next, "endIndex", "endIdx");
    // The strict order also protects the steps below: prev_start < r means r is at least 1, so r -
    // 1 cannot wrap, and next_end stays inside the log's rows.
    if (!(prev_start < r && r < next_end && next_end < input.row_count) || input.columns.empty()) continue;
    const std::optional<double> t_r = time_at(r);
    if (!t_r) continue;
    // The row passed first is held between prev_start and r - 1, even when the previous leg's end
    // overlaps the next leg. With prev_start 100 and r 240, a prev_end of 250 gives 239 and a
    // prev_end of 90 gives 100.
    const auto rows = gate_rounding_rows(time_at, std::min(r - 1, std::max(prev_end, prev_start)), prev_start, r,
                                         next_end, *t_r, o.pre_window_ms, o.post_window_ms);
    if (!rows) continue;
    // A missing value reads as 0. If x and y are missing at all three rows, both vectors have zero
    // length and gate_rounding_candidate drops the rounding as too short.
    const auto coordinate = [&](std::string_view name, std::uint64_t row) {
      return named_column_value_at(input, name, row).value_or(0.0);
    };
    const GateRoundingPoints points{coordinate("x", r),           coordinate("y", r),
                                    coordinate("x", rows->first), coordinate("y", rows->first),
                                    coordinate("x", rows->second), coordinate("y", rows->second)};
    std::optional<GateRoundingCandidate> k = gate_rounding_candidate(points, o, w, false, input.metadata, prev, next);
    if (!k) continue;
    // The shared builder sees only points, metadata and legs, so the log's own data is filled in
    // here. finish_gate_analysis sorts by ts and groups by race_key, so both must be set before
    // the candidate is stored.
    k->log_id = input.log_id;
    k->race_key = race_key;
    k->lat = coordinate("lat", r);
    k->lon = coordinate("lon", r);
    k->row_index = r;
    k->ts = *t_r;
    k->boat_length_m = boat_length;
    out.push_back(std::move(*k));
  }
}

}  // namespace

EffectiveGateOptions effective_gate_options(const GateOptions& options) {
  return {effective(options.pre_window_ms, kPreWindow),
          effective(options.post_window_ms, kPostWindow),
          effective(options.cluster_window_ms, kClusterWindow),
          effective(options.min_turn_deg, kMinTurn),
          effective(options.min_vector_distance_m, kMinVector),
          effective(options.default_boat_length_m, kDefaultBoatLength)};
}

// fmod keeps the sign of its input, so a negative remainder needs one more full circle: -90
// becomes 270, about 4.712 radians, and 450 becomes 90.
double gate_wind_radians(double wind_deg) {
  double w = std::fmod(wind_deg, 360.0);
  if (w < 0) w += 360;
  return w * kDegToRad;
}

bool gate_race_type_takes_part(const json::Value& metadata) {
  const std::string race_type = to_lower(json_string_or_number_text(metadata.find("raceType")));
  return !race_type.empty() && race_type != "none";
}

// The first member that is present and not null decides the key; later names are not tried after
// it. An empty string or a value that is neither text nor number gives "all", the same key as a
// log with none of the members, so such logs are grouped together.
std::string gate_race_key(const json::Value& metadata) {
  for (std::string_view member : kRaceKeyMembers) {
    const json::Value* v = metadata.find(member);
    if (v == nullptr || v->is_null()) continue;
    if (v->is_string() && !v->as_string().empty()) return v->as_string();
    if (v->is_number()) return json::to_compact(*v);
    return "all";
  }
  return "all";
}

// Unlike the race key, an unusable length does not end the search: zero, negative or non-numeric
// values fall through to the next name, and the default applies only when no name yields a
// positive number.
double gate_boat_length(const json::Value& metadata, double default_length_m) {
  for (std::string_view member : kBoatLengthMembers) {
    const std::optional<double> length = json_finite_number(metadata.find(member));
    if (length && *length > 0) return *length;
  }
  return default_length_m;
}

std::optional<GateRoundingCandidate> gate_rounding_candidate(const GateRoundingPoints& p, const EffectiveGateOptions& o,
                                                             double w, bool windward, const json::Value& metadata,
                                                             const json::Value& prev, const json::Value& next) {
  // The approach runs from point a to the rounding point r, the departure from r to point b. Both
  // must reach the minimum length, since the direction of a very short vector says little about
  // the turn.
  const double ax = p.rx - p.ax, ay = p.ry - p.ay;
  const double dx = p.bx - p.rx, dy = p.by - p.ry;
  if (std::hypot(ax, ay) < o.min_vector_distance_m || std::hypot(dx, dy) < o.min_vector_distance_m) return std::nullopt;
  // Movement is projected on the upwind axis (sin w, cos w). With a minimum of 8 the approach must
  // gain at least 4 along it and the departure must lose at least 4. Leeward callers pass windward
  // as false and skip this.
  if (windward && (ax * std::sin(w) + ay * std::cos(w) < o.min_vector_distance_m * kClimbShare ||
                   dx * std::sin(w) + dy * std::cos(w) > -o.min_vector_distance_m * kClimbShare)) {
    return std::nullopt;
  }
  // The signed angle from approach to departure, from cross and dot product, in the range -180 to
  // 180. Approach (0, -10) and departure (10, 0) give cross 100 and dot 0, so +90, a
  // counter-clockwise turn with y pointing up.
  const double turn = std::atan2(ax * dy - ay * dx, ax * dx + ay * dy) * kRadToDeg;
  // NaN coordinates pass the length comparisons above, because comparing with NaN is false; they
  // are stopped here, where the turn comes out as NaN.
  if (!std::isfinite(turn) || std::fabs(turn) < o.min_turn_deg) return std::nullopt;
  // Rotates the position into wind axes without changing distances. For w = 0, up is y and cross
  // is x; for a quarter turn, up is x and cross is -y.
  const double up = p.rx * std::sin(w) + p.ry * std::cos(w);
  const double cross = p.rx * std::cos(w) - p.ry * std::sin(w);
  if (!std::isfinite(up) || !std::isfinite(cross)) return std::nullopt;
  GateRoundingCandidate k;
  k.team_name = json_string_or_number_text(metadata.find("teamName"));
  if (k.team_name.empty()) k.team_name = "Unnamed";
  k.boat_number = json_finite_number(metadata.find("boatNumber")).value_or(0);
  k.leg_no_before = json_finite_number(prev.find("legNo")).value_or(0);
  k.leg_no_after = json_finite_number(next.find("legNo")).value_or(0);
  k.x = p.rx;
  k.y = p.ry;
  k.upwind_m = up;
  k.crosswind_m = cross;
  k.turn_deg = turn;
  return k;
}

GateAnalysisResult finish_gate_analysis(std::vector<GateRoundingCandidate> candidates, double wind_deg,
                                        const GateOptions& options, bool windward) {
  const EffectiveGateOptions o = effective_gate_options(options);
  // Clustering below compares neighbours in time, so it depends on this order. The stable sort
  // keeps candidates with equal times in the order they came in.
  std::stable_sort(candidates.begin(), candidates.end(), [](const GateRoundingCandidate& a, const GateRoundingCandidate& b) {
    return total_order_less(a.ts, b.ts);
  });
  // Groups by race key in order of their first candidate, each cut where a time step exceeds the window.
  std::vector<std::string> group_keys;
  std::map<std::string, std::size_t> group_of;
  std::vector<std::vector<GateRoundingCandidate>> groups;
  for (GateRoundingCandidate& k : candidates) {
    // groups.size() is the index the new group will get, so the map, group_keys and groups stay in
    // step only if both vectors grow together when a key is added.
    const auto [at, added] = group_of.try_emplace(k.race_key, groups.size());
    if (added) {
      group_keys.push_back(k.race_key);
      groups.emplace_back();
    }
    groups[at->second].push_back(std::move(k));
  }
  std::vector<GateCluster> clusters;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    bool open = false;
    for (GateRoundingCandidate& k : groups[g]) {
      // The gap is measured from the cluster's latest candidate, not its first, so a cluster may
      // span more than the window. With 90000, times 0, 80000 and 160000 stay together and 260000
      // starts a new one. Testing open first keeps back() from touching an empty list or the
      // previous group's cluster.
      if (!open || k.ts - clusters.back().candidates.back().ts > o.cluster_window_ms) {
        clusters.push_back({group_keys[g], {}});
        open = true;
      }
      clusters.back().candidates.push_back(std::move(k));
    }
  }

  GateAnalysisResult result;
  GateAnalysisProfile profile;
  // The candidates have been moved out, but the vector keeps its length, so this is still the
  // number found.
  profile.candidate_count = candidates.size();
  profile.cluster_count = clusters.size();
  profile.cluster_summaries = gate_cluster_summaries(clusters, kSummaryLimit);
  for (const GateClusterSummary& s : profile.cluster_summaries) {
    profile.two_sided_cluster_count += s.two_sided ? 1 : 0;
    profile.max_cluster_candidates = std::max(profile.max_cluster_candidates, s.candidate_count);
  }
  for (const GateCluster& c : clusters) {
    // A cluster may yield no event, so event_count can be lower than cluster_count. The classifier
    // gets the options as given, not the effective ones worked out above.
    if (auto event = classify_mark_roundings(c.race_key, c.candidates, wind_deg, options, windward)) {
      result.events.push_back(std::move(*event));
    }
  }
  profile.event_count = result.events.size();
  result.profile = json::contract_to_value(profile);
  return result;
}

GateAnalysisResult analyze_leeward_gate(const std::vector<LeewardGateLogInput>& inputs, double wind_deg,
                                        const LegCalculationRequest& request) {
  const EffectiveGateOptions o = effective_gate_options(request.gate_detection);
  const double w = gate_wind_radians(wind_deg);
  std::vector<GateRoundingCandidate> candidates;
  for (const LeewardGateLogInput& input : inputs) leeward_candidates(input, o, w, candidates);
  return finish_gate_analysis(std::move(candidates), wind_deg, request.gate_detection, false);
}

}  // namespace bw::core
