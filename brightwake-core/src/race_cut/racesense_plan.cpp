// The experimental RaceSense WW/LW race finder: races from gun packets, the plan and its id, the save.
#include "brightwake/core/race_cut/racesense_plan.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/hashes.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/source_fingerprint.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Gun records of one boat, or of one race, within this (ms) are the same gun.
constexpr double kSameGunMs = 2000;
// Start lines whose ends differ by more than this (m) disagree.
constexpr double kLineDisagreementM = 30;
// First-leg progress beyond this (m) shows the course side.
constexpr double kProgressM = 10;
constexpr std::uint64_t kMaxLaps = 12;
constexpr double kMaxPostFinishSeconds = 600;
constexpr double kMinFinishLineM = 5;
// Part of the hashed plan content as well as the saved provenance: changing this text changes
// every plan id, so plans reviewed earlier no longer match.
constexpr std::string_view kAlgorithm = "experimental-racesense-wwlw/v1";
constexpr std::string_view kRaceType = "WW/LW";

// One refusal covers every bad option, so the caller is not told which of them failed.
Failure<CoreError> options_refused() {
  return race_cut_refusal("experimental_racesense_options_invalid",
                          "Choose 1\u201312 laps, a WW/LW arrangement and a valid finish line/padding.");
}

bool finite_line(const RaceCutLine& l) {
  for (const RaceCutLinePoint& p : {l.port, l.stbd}) {
    if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180) return false;
  }
  return local_distance_m(l.port.lat, l.port.lon, l.stbd.lat, l.stbd.lon) > kMinFinishLineM;
}

// The larger of the distances between the port ends and between the starboard ends; NaN starboard
// leaves the port distance.
double line_difference_m(const RaceCutLine& a, const RaceCutLine& b) {
  const double port = local_distance_m(a.port.lat, a.port.lon, b.port.lat, b.port.lon);
  const double stbd = local_distance_m(a.stbd.lat, a.stbd.lon, b.stbd.lat, b.stbd.lon);
  return std::isnan(stbd) ? port : std::max(port, stbd);
}

// Rounded to a whole number, NaN as 0, saturating at the 64-bit range.
std::int64_t whole_ms(double t) {
  if (std::isnan(t)) return 0;
  const double r = std::round(t);
  // The bound is 2^63, one more than the largest 64-bit integer. Casting a double at or beyond it
  // is undefined, so both limits are settled before the cast.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Null covers absent events, a non-object and a raceSense value that is not an array; the
// collector then skips the log. The result points into the metadata and must not outlive it.
const json::Value* racesense_entries(const LogMetadata& m) {
  if (!m.imported_start_events || !m.imported_start_events->is_object()) return nullptr;
  const json::Value* list = m.imported_start_events->find("raceSense");
  return list != nullptr && list->is_array() ? list : nullptr;
}

// The two vectors run in step: boats[i] and sources[i] are added together from the same log.
struct CollectedBoats {
  std::vector<RaceSenseBoat> boats;
  std::vector<json::Value> sources;
};

// A log without usable gun records or position columns is skipped silently, whereas a failed
// fingerprint refuses the whole plan, because the plan id depends on every source.
Result<CollectedBoats, CoreError> collect_racesense_boats(const ResidentSession& session,
                                                          const std::vector<std::uint64_t>& handles) {
  CollectedBoats out;
  for (std::uint64_t handle : handles) {
    // Dereferenced directly, so each handle must belong to a log in this session.
    const ResidentLog& log = *session.log_for_handle(handle);
    // Compared after trimming and lowering, so " RC " is left out of the boats just like "rc".
    const std::string team = ascii_lower(trim(log.metadata.team_name));
    if (team == "rc" || team == "pin") continue;
    const json::Value* entries = racesense_entries(log.metadata);
    if (entries == nullptr) continue;
    std::vector<RaceSenseGunRecord> records;
    for (const json::Value& entry : entries->as_array()) {
      if (auto record = parse_racesense_gun_record(entry)) records.push_back(*record);
    }
    if (records.empty()) continue;
    const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
    const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
    const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
    if (ts == nullptr || lat == nullptr || lon == nullptr) continue;
    auto fingerprint = source_fingerprint(log);
    if (!fingerprint) return race_cut_refusal("experimental_source_fingerprint", fingerprint.error());
    json::Object source;
    source.insert("logId", json::Value(log.log_id));
    source.insert("fingerprint", json::Value(std::move(*fingerprint)));
    // The metadata written here is hashed into the plan id, so editing it between preview and save
    // makes the review stale.
    source.insert("metadata", log_metadata_to_value(log.metadata));
    out.sources.push_back(json::Value(std::move(source)));
    // Thinning here means one entry's records are more than kSameGunMs apart. A cluster spans no
    // more than that, so the entry appears at most once in each race.
    out.boats.push_back(RaceSenseBoat{log.log_id, display_name_or_unnamed(log.metadata.team_name),
                                      ascii_lower(trim(log.metadata.event_name)),
                                      ColumnRows::of_column(*ts, ts->row_count), ColumnRows::of_column(*lat, lat->row_count),
                                      ColumnRows::of_column(*lon, lon->row_count),
                                      thin_gun_records(std::move(records)), handle});
  }
  return out;
}

// The line as the race-lines slots take it: both ends observed at the gun.
RaceLines racesense_race_lines(const ExperimentalRace& race) {
  // Reads start_line without a test; the caller must have refused a race that lacks one.
  LineSelection selection = empty_line_selection();
  selection.start_port = vkx_start_line_observation(kPortSide, race.start_line->port, race.gun_ts);
  selection.start_starboard = vkx_start_line_observation(kStarboardSide, race.start_line->stbd, race.gun_ts);
  if (race.finish_line) {
    selection.finish_port = vkx_start_line_observation(kPortSide, race.finish_line->port, race.gun_ts);
    selection.finish_starboard = vkx_start_line_observation(kStarboardSide, race.finish_line->stbd, race.gun_ts);
    // The observations come from the start-line helper, so their kind is overwritten to mark them
    // as finish ends.
    selection.finish_port->value.kind = kFinishLineEnd;
    selection.finish_starboard->value.kind = kFinishLineEnd;
  }
  return race_lines_for_selection(selection, race.gun_ts, race.gun_ts);
}

json::Value experimental_provenance(const ExperimentalRaceCutPlan& plan, const ExperimentalRace& race,
                                    const ExperimentalRaceBoat& boat) {
  // Absent times are written as null rather than left out, so the keys are the same for every cut.
  const auto number_or_null = [](const std::optional<double>& t) { return t ? json::Value(*t) : json::Value(nullptr); };
  json::Object o;
  o.insert("contractName", json::Value("BrightwakeExperimentalRaceCutProvenance"));
  o.insert("contractVersion", json::Value(std::uint32_t{1}));
  o.insert("algorithm", json::Value(kAlgorithm));
  o.insert("planId", json::Value(plan.plan_id));
  o.insert("cutId", json::Value(boat.cut_id));
  o.insert("options", experimental_race_cut_options_to_value(plan.options));
  // Matched by log id, not by position, because a race holds only some of the plan's boats.
  const json::Value* source = find_source_by_log_id(plan.sources, boat.log_id);
  o.insert("source", source != nullptr ? *source : json::Value(nullptr));
  o.insert("gunTs", json::Value(race.gun_ts));
  o.insert("startCrossingTs", number_or_null(boat.start_crossing_ts));
  o.insert("finishTs", number_or_null(boat.finish_ts));
  o.insert("status", json::Value(boat.status));
  json::Array visits;
  for (const RaceCutMarkVisit& v : boat.visits) visits.push_back(race_cut_mark_visit_to_value(v));
  o.insert("visits", json::Value(std::move(visits)));
  json::Array evidence;
  for (const std::string& line : boat.evidence) evidence.push_back(json::Value(line));
  o.insert("evidence", json::Value(std::move(evidence)));
  o.insert("finishGap", boat.finish_gap ? race_cut_gap_estimate_to_value(*boat.finish_gap) : json::Value(nullptr));
  o.insert("roundingEvidence", json::Value("Track-derived candidates; gate member/side not surveyed."));
  return json::Value(std::move(o));
}

// All or nothing: the first selected cut that cannot be saved refuses the request, and no cuts are
// returned. Both request.experimental and its reviewed plan id must be set before the call.
Result<std::vector<VkxExplicitCut>, CoreError> build_experimental_cuts(const ResidentSession& session,
                                                                        const VkxRaceCutPlanRequest& request,
                                                                        const ExperimentalRaceCutPlan& plan) {
  const ExperimentalRaceCutOptions& options = *request.experimental;
  // The plan was recomputed for this request, so equal ids mean that the hashed sources, options
  // and proposals still match what was previewed.
  if (*options.reviewed_plan_id != plan.plan_id) {
    return race_cut_refusal("experimental_racesense_review_stale",
                            "Sources or course options changed. Preview the races again before saving.");
  }
  const auto selected = [&](const std::string& cut_id) {
    return std::find(options.selected_cut_ids.begin(), options.selected_cut_ids.end(), cut_id) !=
           options.selected_cut_ids.end();
  };
  // An unknown id refuses the save instead of being ignored. An id listed twice does no harm,
  // since the loop below walks the plan's boats and not the selection.
  const bool all_known = std::all_of(options.selected_cut_ids.begin(), options.selected_cut_ids.end(), [&](const std::string& id) {
    return std::any_of(plan.races.begin(), plan.races.end(), [&](const ExperimentalRace& race) {
      return std::any_of(race.boats.begin(), race.boats.end(), [&](const ExperimentalRaceBoat& b) { return b.cut_id == id; });
    });
  });
  if (options.selected_cut_ids.empty() || !all_known) {
    return race_cut_refusal("experimental_selection_invalid", "Select reviewed boat/race cuts before saving.");
  }
  // Checked for the whole plan and not just the selected races, because numbers follow a race's
  // position in the plan.
  BW_TRY_STATUS(check_vkx_race_numbers(request.starting_race_number, plan.races.size()));
  std::vector<VkxExplicitCut> cuts;
  for (std::size_t p = 0; p < plan.races.size(); ++p) {
    const ExperimentalRace& race = plan.races[p];
    // Unselected races still use up a number: with a starting number of 5, the third race is 7
    // even if the first two are not saved. The sum is made in 64 bits so that it cannot wrap
    // before the narrowing cast.
    const auto number = static_cast<std::int32_t>(std::int64_t{request.starting_race_number} + static_cast<std::int64_t>(p));
    for (const ExperimentalRaceBoat& boat : race.boats) {
      if (!selected(boat.cut_id)) continue;
      if (boat.status != "supported") {
        return race_cut_refusal("experimental_cut_needs_review",
                                fmt::format("{}: {}", boat.label, fmt::join(boat.review_reasons, " ")));
      }
      // Must come before racesense_race_lines and the cut itself, which both dereference the start
      // line.
      if (!race.start_line) return race_cut_refusal("experimental_start_line_missing", "RaceSense start line is missing.");
      const LogMetadata& m = session.log_for_handle(boat.log_handle)->metadata;
      const RaceLines lines = racesense_race_lines(race);
      const std::string title = fmt::format("Race {}", number);
      // Race facts come from the plan and descriptive fields from the boat's own log, so two boats
      // in one race may carry different venues or comments.
      RaceCutMetadataPatch patch;
      patch.title = title;
      patch.venue_name = m.venue_name;
      patch.race_number = number;
      patch.comments = m.comments;
      patch.race_type = std::string(kRaceType);
      patch.sailing_class = m.sailing_class;
      patch.event_name = m.event_name;
      patch.time_zone = m.time_zone;
      patch.race_start_time = race.gun_ts;
      patch.start_line = race.start_line;
      patch.race_lines = lines;
      patch.finish_boundary = boat.finish_gap;
      patch.experimental_provenance = experimental_provenance(plan, race, boat);
      // The title and lines are copied into both the patch and the cut, so they must stay intact
      // until here; only the patch is moved. Without a cut end, the start time stands in for it.
      cuts.push_back(VkxExplicitCut{boat.cut_id, race.id, boat.log_handle, boat.log_id, boat.cut_start_ts,
                                    boat.cut_end_ts.value_or(boat.cut_start_ts), title, number, race.gun_ts,
                                    *race.start_line, lines, m.event_name, m.venue_name, m.sailing_class, m.time_zone,
                                    m.comments, std::string(kRaceType), std::move(patch)});
    }
  }
  return cuts;
}

}  // namespace

Result<void, CoreError> check_experimental_options(const ExperimentalRaceCutOptions& o) {
  const auto one_of = [](std::string_view v, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
  };
  // Unset laps pass, but 0 does not. "offset" is accepted for windward only, and padding may be
  // anything from 0 to 600 seconds inclusive. Finiteness is tested before the range because NaN
  // would pass both comparisons.
  if ((o.laps && (*o.laps < 1 || *o.laps > kMaxLaps)) || !one_of(o.windward, {"auto", "gate", "single", "offset"}) ||
      !one_of(o.leeward, {"auto", "gate", "single"}) || !std::isfinite(o.post_finish_seconds) ||
      o.post_finish_seconds < 0 || o.post_finish_seconds > kMaxPostFinishSeconds ||
      (o.finish_line && !finite_line(*o.finish_line))) {
    return options_refused();
  }
  return {};
}

// Returns the records in time order. The sort is stable, so among equal times the first one
// recorded is kept, together with its line.
std::vector<RaceSenseGunRecord> thin_gun_records(std::vector<RaceSenseGunRecord> records) {
  std::stable_sort(records.begin(), records.end(), [](const RaceSenseGunRecord& a, const RaceSenseGunRecord& b) {
    return a.start_time < b.start_time;
  });
  std::vector<RaceSenseGunRecord> kept;
  for (const RaceSenseGunRecord& r : records) {
    // Measured from the last record kept, not the last one seen: starts at 0, 1500 and 3000 ms
    // keep 0 and 3000.
    if (kept.empty() || r.start_time - kept.back().start_time > kSameGunMs) kept.push_back(r);
  }
  return kept;
}

// Sorting by event and then time puts records of one gun side by side, so only the newest cluster
// has to be tried. The clusters come out in that same order, which the search for the next gun
// relies on.
std::vector<RaceSenseCluster> cluster_racesense_guns(const std::vector<RaceSenseBoat>& boats) {
  std::vector<std::pair<std::size_t, RaceSenseGunRecord>> pairs;
  for (std::size_t b = 0; b < boats.size(); ++b) {
    for (const RaceSenseGunRecord& r : boats[b].gun_records) pairs.emplace_back(b, r);
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& x, const auto& y) {
    const std::string& ex = boats[x.first].event_key;
    const std::string& ey = boats[y.first].event_key;
    if (ex != ey) return ex < ey;
    // A total order over doubles; equal times keep the order of the boats through the stable sort.
    return std::strong_order(x.second.start_time, y.second.start_time) < 0;
  });
  std::vector<RaceSenseCluster> clusters;
  for (const auto& pair : pairs) {
    const std::string& event = boats[pair.first].event_key;
    // Compared with the cluster's first member, so near guns cannot chain: 0, 1500 and 3000 ms
    // give one cluster of two and another of one. Equal times in different events stay apart.
    if (!clusters.empty() && clusters.back().event_key == event &&
        std::fabs(clusters.back().members.front().second.start_time - pair.second.start_time) <= kSameGunMs) {
      clusters.back().members.push_back(pair);
    } else {
      // The 0 is a placeholder; the gun time is filled in once all members are known.
      clusters.push_back({event, {pair}, 0});
    }
  }
  for (RaceSenseCluster& c : clusters) {
    std::vector<double> starts;
    for (const auto& [b, r] : c.members) starts.push_back(r.start_time);
    // The median keeps one odd clock from shifting the race: 1000, 1100 and 2900 give 1100. A
    // cluster is created with a member, so the list is never empty.
    c.gun_ts = rounded_median(std::move(starts)).value_or(0);
  }
  return clusters;
}

// The first valid line in member order, the earliest gun first, becomes the race's line, with no
// averaging. Later lines are compared with that one only, and a disagreement sets the flag without
// discarding it. With no valid line, the result stays empty.
RaceSenseStartLine race_start_line(const RaceSenseCluster& cluster) {
  RaceSenseStartLine out;
  for (const auto& [b, r] : cluster.members) {
    if (!r.line_valid) continue;
    if (!out.line) {
      out.line = r.line;
    } else if (line_difference_m(*out.line, r.line) > kLineDisagreementM) {
      out.disagree = true;
    }
  }
  return out;
}

// Finds which side of the line the fleet sailed to after the gun. The result, 1 or -1, is the sign
// that makes the course side positive.
double racesense_start_orientation(const RaceSenseCluster& cluster, const RaceCutLine& line,
                                   const std::vector<RaceSenseBoat>& boats) {
  std::vector<double> kept;
  for (const auto& [b, r] : cluster.members) {
    const double progress = first_leg_progress(boats[b].track(), line, cluster.gun_ts);
    // Drops boats that stayed within 10 m of the line, and also a NaN progress, since that
    // comparison is false. Values 40, 55 and -12 are all kept, and their median of 40 gives 1.
    if (std::fabs(progress) > kProgressM) kept.push_back(progress);
  }
  if (kept.empty()) return 1;
  const double m = rounded_median(std::move(kept)).value_or(0);
  // A zero median is decided by its sign bit: +0 gives 1 and -0 gives -1.
  return m > 0 || (m == 0 && !std::signbit(m)) ? 1 : -1;
}

// Hashes the request together with the sources and the resulting races, so a change in any of them
// that reaches the written values gives a new id. The options passed in must already be stripped
// of review fields.
std::string experimental_plan_id(const VkxRaceCutPlanRequest& request, const ExperimentalRaceCutOptions& options,
                                 const std::vector<json::Value>& sources, const std::vector<ExperimentalRace>& races) {
  VkxRaceCutPlanRequest canonical = request;
  canonical.experimental = options;
  json::Object o;
  o.insert("algorithm", json::Value(kAlgorithm));
  o.insert("options", vkx_race_cut_plan_request_to_value(canonical));
  o.insert("sources", json::Value(json::Array(sources)));
  o.insert("proposals", race_proposals_to_value(races));
  const std::string digest = canonical_json_digest(json::Value(std::move(o)));
  // Keeps what follows the colon. With no colon, npos + 1 wraps to 0 and the whole digest is
  // returned.
  return digest.substr(digest.find(':') + 1);
}

// Preview and save run the same path: load columns, collect boats, group guns, analyse each boat,
// then compute the id. Saving only adds the cuts at the end, so it works from a fresh plan rather
// than a stored one. The request must carry experimental options.
Result<VkxRaceCutPlanResult, CoreError> plan_experimental_racesense_cut(ResidentSession& session,
                                                                         const VkxRaceCutPlanRequest& request,
                                                                         const std::vector<std::uint64_t>& handles) {
  const ExperimentalRaceCutOptions& options = *request.experimental;
  BW_TRY_STATUS(check_experimental_options(options));
  std::vector<ValueColumnRequest> hydration;
  for (std::uint64_t handle : handles) {
    for (const char* key : {"ts", "lat", "lon"}) hydration.push_back({handle, key, std::nullopt});
  }
  // Must run before the boats are collected, which reads these three columns from the session.
  if (auto hydrated = hydrate_value_columns(session, hydration); !hydrated) {
    return race_cut_refusal("kf2_v4_hydration_failed", hydrated.error());
  }
  auto collected = collect_racesense_boats(session, handles);
  if (!collected) return collected.failure();
  const std::vector<RaceSenseBoat>& boats = collected->boats;

  ExperimentalRaceCutPlan plan;
  plan.options = options;
  // These fields differ between preview and save. Left in, they would be hashed into the id, and a
  // save could not match the preview it refers to.
  plan.options.reviewed_plan_id.reset();
  plan.options.selected_cut_ids.clear();
  plan.options.gap_decisions.clear();
  // Takes the sources only; boats still refers into collected, which must live until the end of
  // the function.
  plan.sources = std::move(collected->sources);
  // Both paddings become milliseconds, the unit of the gun times: 5 minutes is 300000 and 30
  // seconds is 30000.
  const double prestart_ms = request.prestart_minutes * 60'000;
  const double post_ms = options.post_finish_seconds * 1000;
  const std::vector<RaceSenseCluster> clusters = cluster_racesense_guns(boats);
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    const RaceSenseCluster& cluster = clusters[c];
    const RaceSenseStartLine start = race_start_line(cluster);
    RaceSenseRaceFrame frame;
    frame.gun_ts = cluster.gun_ts;
    frame.start_line = start.line;
    frame.lines_disagree = start.disagree;
    // Without a start line there is nothing to orient, and the frame keeps its default.
    if (start.line) frame.orientation = racesense_start_orientation(cluster, *start.line, boats);
    frame.id = fmt::format("{}:{}", cluster.event_key, whole_ms(cluster.gun_ts));
    // Clusters are in time order within an event, so the first later match is the next gun. The
    // last race of an event has none.
    for (std::size_t later = c + 1; later < clusters.size(); ++later) {
      if (clusters[later].event_key == cluster.event_key) {
        frame.next_gun = clusters[later].gun_ts;
        break;
      }
    }
    // A supplied finish line wins over the start line. With neither, the finish stays unset.
    frame.finish_geometry = options.finish_line ? options.finish_line : start.line;

    ExperimentalRace race;
    race.id = frame.id;
    race.gun_ts = cluster.gun_ts;
    race.event_name = cluster.event_key;
    race.day_utc = utc_date_label(cluster.gun_ts);
    race.start_line = start.line;
    race.finish_line = frame.finish_geometry;
    race.direction_evidence = fmt::format(
        "Start-line normal oriented by sustained first-leg progress from {} boat(s).", cluster.members.size());
    for (const auto& [b, record] : cluster.members) {
      // Gets the full options, including the gap decisions cleared from plan.options; those
      // decisions can affect the plan id only through the races produced here.
      race.boats.push_back(analyze_racesense_boat(frame, boats[b], options, prestart_ms, post_ms));
    }
    // Pools across boats, so it has to wait until every boat of the race has been analysed.
    race.rounding_regions = pool_rounding_regions(race.boats);
    plan.races.push_back(std::move(race));
  }
  // Needs the finished sources and races. The limitations are set afterwards and are not hashed,
  // so rewording them leaves ids unchanged.
  plan.plan_id = experimental_plan_id(request, plan.options, plan.sources, plan.races);
  plan.limitations = {
      "Rounding positions are track-derived candidates, not surveyed marks. Gate member and rounding-side "
      "identification require supplied/reviewed mark evidence.",
      "Only WW/LW with a downwind finish on the start line or supplied finish line is supported. Start crossing uses "
      "recorded GPS position; bow-offset correction is not applied."};

  VkxRaceCutPlanResult result;
  result.reason = request.reason;
  // A reviewed plan id is what turns a preview into a save; without one, no explicit cuts are
  // built.
  if (options.reviewed_plan_id) {
    auto cuts = build_experimental_cuts(session, request, plan);
    if (!cuts) return cuts.failure();
    result.explicit_cuts = std::move(*cuts);
  }
  // Reads the race count before the plan is moved into the result on the next step.
  result.counts = {boats.size(), 0, 0, plan.races.size()};
  result.experimental_plan = std::move(plan);
  return result;
}

}  // namespace bw::core
