// Automatic race cut of VKX boat logs against a RaceSense pin and committee boat.
#include "brightwake/core/race_cut/vkx_race_cut.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/race_cut/race_cut_crossings.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/race_cut/racesense_plan.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Inclusive, and measured from the rounded running median of the open cluster, not from its first
// start.
constexpr double kClusterToleranceMs = 2000;
// How far a mark's sample may lie from the gun when the start line is placed. It is tighter than
// the tolerance below, since that line is taken from one sample of each mark without
// interpolation.
constexpr double kMarkSampleToleranceMs = 2000;
constexpr double kMarkTrackToleranceMs = 5000;
// Crossings this soon after the gun are the start, not the finish.
constexpr double kFinishSearchDelayMs = 30'000;
// A crossing may miss either end of the line by this much and still count. On an 80 m line this is
// 20 / 80 = 0.25, so fractions from -0.25 to 1.25 along the line are accepted.
constexpr double kFinishExtensionM = 20;
// The interval kinds are views of string literals, so intervals can carry them without owning
// text. build_race compares against kLogEnd to decide whether a boat without a crossing may end at
// its log's end.
constexpr std::string_view kInraceEnd = "inrace_end";
constexpr std::string_view kLogEnd = "log_end";
constexpr std::string_view kOptionsMessage =
    "VKX Auto requires a positive starting race number and non-negative prestart minutes.";

Failure<CoreError> options_invalid() { return race_cut_refusal("vkx_race_cut_options_invalid", std::string(kOptionsMessage)); }

// Trimmed and lower-cased; empty means absent.
std::string key_of(std::string_view text) { return to_lower(trim(text)); }

// Every reader of these columns tests finiteness itself, so the stored values do.
ColumnRows value_column_rows(const ResidentLog& log, std::string_view key) {
  // A log without the column gives empty rows, not an error; callers test for emptiness.
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr) return {};
  return ColumnRows::of_column_as_stored(*column, column->row_count);
}

// n is the length of the shortest of the three columns, so an index below n is valid in each of
// them.
struct Track {
  ColumnRows ts, lat, lon;
  std::size_t n = 0;
};

// Gives nothing unless all three columns resolve. A track that is returned may still be empty or
// hold unusable positions, which the readers test row by row.
std::optional<Track> read_position_track(const ResidentLog& log) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  if (ts == nullptr || lat == nullptr || lon == nullptr) return std::nullopt;
  Track t;
  // Times are searched, so a non-finite one must read as NaN; positions are only used once checked.
  t.ts = ColumnRows::of_column(*ts, ts->row_count);
  t.lat = ColumnRows::of_column_as_stored(*lat, lat->row_count);
  t.lon = ColumnRows::of_column_as_stored(*lon, lon->row_count);
  t.n = std::min({t.ts.size(), t.lat.size(), t.lon.size()});
  return t;
}

// Rows before the first whose time is not below t (times ascending).
std::size_t rows_before(std::span<const double> ts, std::size_t n, double t) {
  // Needs ascending times. With times 1000, 2000 and 3000, t = 2000 gives 1, t = 2500 gives 2 and
  // t = 5000 gives 3, which equals n and is not a valid row.
  return static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(n), t) -
                                  ts.begin());
}

// Exactly (0, 0) is treated as no position, although a zero in only one coordinate is accepted.
// NaN and infinity are refused along with values outside the degree ranges.
[[gnu::always_inline]] inline bool usable_mark_position(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180 &&
         !(lat == 0 && lon == 0);
}

// The first and last finite times, read from both ends without copying the column.
std::optional<std::pair<double, double>> log_time_span(const ResidentLog& log) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  if (ts == nullptr) return std::nullopt;
  std::optional<double> first, last;
  std::uint64_t row = 0;
  // The increment still runs after the row that sets `first`, so `row` ends one past it. The
  // backward scan relies on this.
  for (; row < ts->row_count && !first; ++row) first = value_at(*ts, row);
  if (!first) return std::nullopt;
  // Runs down to row - 1, the row that gave `first`, so `last` is set whenever `first` is. If only
  // row 3 of 5 has a time, row is 4 here, rows 4 and 3 are tried, and both ends of the span are
  // the same time.
  for (std::uint64_t back = ts->row_count; back-- > row - 1 && !last;) last = value_at(*ts, back);
  return std::pair{*first, *last};
}

// Takes the values by copy because it filters and sorts them. Non-finite values are dropped first,
// since NaN would break the ordering std::sort needs. An even count averages the two middle
// values: 1000, 2000, 4000 and 9000 give 3000. Nothing finite gives NaN.
double median_of(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct ClusterItem {
  VkxInRaceInterval interval;
  std::uint64_t handle = 0;
};

// One boat can appear here more than once if its log has several intervals starting close
// together; build_race then picks one of them. gun_ts is only a placeholder until
// cluster_vkx_race_starts has placed every item.
struct RaceCluster {
  std::vector<ClusterItem> items;
  double gun_ts = 0;
};

// The rounded median of the starts that formed the cluster.
double race_cluster_gun(const RaceCluster& cluster) {
  std::vector<double> starts;
  starts.reserve(cluster.items.size());
  for (const ClusterItem& item : cluster.items) starts.push_back(item.interval.start);
  return round_half_away(median_of(std::move(starts)));
}

// Greedy single pass over the starts in ascending order. Starts 0, 1500 and 2600 form one cluster:
// 1500 is within 2000 of 0, and 2600 is 1850 from the median 750. The median is then 1500, so a
// start at 3600 is 2100 away and opens a new cluster.
std::vector<RaceCluster> cluster_vkx_race_starts(const ResidentSession& session,
                                                 const std::vector<std::uint64_t>& boats) {
  std::vector<ClusterItem> items;
  for (std::uint64_t handle : boats) {
    for (const VkxInRaceInterval& interval : vkx_inrace_intervals(*session.log_for_handle(handle))) {
      items.push_back({interval, handle});
    }
  }
  // strong_order is a total order even over NaN and signed zeros, and the stable sort keeps equal
  // starts in the order of the boats, so the same request gives the same clusters.
  std::stable_sort(items.begin(), items.end(), [](const ClusterItem& a, const ClusterItem& b) {
    return std::strong_order(a.interval.start, b.interval.start) < 0;
  });
  std::vector<RaceCluster> clusters;
  std::vector<double> starts;  // of the last cluster
  for (const ClusterItem& item : items) {
    // Comparing with the last cluster alone is enough because the starts ascend: an earlier
    // cluster was closed by a start that was already too far from it.
    if (!clusters.empty() &&
        std::fabs(item.interval.start - round_half_away(median_of(starts))) <= kClusterToleranceMs) {
      clusters.back().items.push_back(item);
      starts.push_back(item.interval.start);
      continue;
    }
    clusters.push_back({{item}, 0});
    starts.assign(1, item.interval.start);
  }
  // Guns are set only after the pass, because each start that joins can move the median.
  for (RaceCluster& cluster : clusters) cluster.gun_ts = race_cluster_gun(cluster);
  return clusters;
}

// Holds the two log handles and the time span both logs cover, ends included.
struct MarkPair {
  std::uint64_t pin = 0;
  std::uint64_t rc = 0;
  double start = 0;
  double end = 0;
};

// offset_ms is the rounded absolute distance between the sample and the time asked for; it does
// not tell which of the two came first.
struct PositionSample {
  double ts = 0;
  double lat = 0;
  double lon = 0;
  std::int64_t offset_ms = 0;
};

// Looks only at the two rows around t. If both are unusable the answer is none, even when a row
// further out would still be within the tolerance. For t = 10000 and rows at 9000 and 10800 the
// offsets are 1000 and 800, so the second wins.
std::optional<PositionSample> nearest_position_sample(const Track& track, double t) {
  const std::size_t k = rows_before(track.ts, track.n, t);
  std::optional<PositionSample> best;
  for (std::size_t row : {k - 1, k}) {
    if (row >= track.n) continue;  // k - 1 wraps when k is 0
    const double ts = track.ts[row];
    if (!std::isfinite(ts) || !usable_mark_position(track.lat[row], track.lon[row])) continue;
    const double offset = round_half_away(std::fabs(ts - t));
    // The negated test also refuses a NaN offset. The offset is already rounded, so one just above
    // the tolerance, such as 2000.4, still passes.
    if (!(offset <= kMarkSampleToleranceMs)) continue;
    // Strictly less, so the earlier row is kept when both are equally far.
    if (!best || offset < static_cast<double>(best->offset_ms)) {
      best = PositionSample{round_half_away(ts), track.lat[row], track.lon[row], static_cast<std::int64_t>(offset)};
    }
  }
  return best;
}

// The weights act as strict priorities: class, mark names and boat name together give at most 26,
// below the 100 for an event shared by all three logs, and the two name points give at most 6,
// below the 20 for the class. The highest score is 126.
int vkx_mark_match_score(const ResidentLog& boat, const ResidentLog& pin, const ResidentLog& rc) {
  int score = 0;
  const std::string boat_event = key_of(boat.metadata.event_name);
  if (!boat_event.empty() && boat_event == key_of(pin.metadata.event_name) &&
      boat_event == key_of(rc.metadata.event_name)) {
    score += 100;
  }
  const std::string boat_class = key_of(boat.metadata.sailing_class);
  const std::string pin_class = key_of(pin.metadata.sailing_class);
  // The pin's class decides when it has one; the RC's is consulted only when the pin's is blank.
  if (!boat_class.empty() && boat_class == (pin_class.empty() ? key_of(rc.metadata.sailing_class) : pin_class)) {
    score += 20;
  }
  const auto pin_stem = vkx_name_stem(pin.metadata.log_name);
  // Both stems are optional, and two empty optionals compare equal. Logs named pin.vkx and rc.vkx
  // both reduce to nothing and so earn these points.
  if (pin_stem == vkx_name_stem(rc.metadata.log_name)) score += 5;
  if (vkx_name_stem(boat.metadata.log_name) == pin_stem) score += 1;
  return score;
}

// `cluster` points into the cluster vector owned by plan_vkx_race_cut, which must not grow or move
// while groups exist.
struct GroupRace {
  const RaceCluster* cluster = nullptr;
  PositionSample pin;
  PositionSample rc;
};

// Position tracks are read once per log for the whole plan.
struct PositionTracks {
  // References returned by of() must survive later insertions: the planner holds the pin and RC
  // tracks while build_race adds those of the boats. std::map keeps its elements in place; a
  // container that relocates them would leave those references dangling.
  std::map<std::uint64_t, std::optional<Track>> tracks;

  const std::optional<Track>& of(const ResidentSession& session, std::uint64_t handle) {
    auto [it, inserted] = tracks.try_emplace(handle);
    // A log without a position track is stored as an empty optional, so it is not read again
    // either.
    if (inserted) it->second = read_position_track(*session.log_for_handle(handle));
    return it->second;
  }
};

// Every pin with every RC of the same event (or either without one) whose time spans overlap.
std::vector<MarkPair> pair_racesense_marks(const ResidentSession& session, const std::vector<std::uint64_t>& pins,
                                           const std::vector<std::uint64_t>& rcs) {
  std::vector<MarkPair> pairs;
  for (std::uint64_t pin : pins) {
    const ResidentLog& p = *session.log_for_handle(pin);
    const auto pin_span = log_time_span(p);
    for (std::uint64_t rc : rcs) {
      const ResidentLog& r = *session.log_for_handle(rc);
      const std::string pin_event = key_of(p.metadata.event_name);
      const std::string rc_event = key_of(r.metadata.event_name);
      if (!pin_event.empty() && !rc_event.empty() && pin_event != rc_event) continue;
      const auto rc_span = log_time_span(r);
      if (!pin_span || !rc_span) continue;
      // The intersection of the two logs' spans; evaluate_mark_pair_at_gun later requires the gun
      // to lie inside it.
      const double start = std::max(pin_span->first, rc_span->first);
      const double end = std::min(pin_span->second, rc_span->second);
      // Spans that only touch still make a pair, with start equal to end.
      if (end >= start) pairs.push_back({pin, rc, start, end});
    }
  }
  return pairs;
}

// `pair` points into the planner's vector of pairs and is used both to rank candidates and to key
// the groups.
struct MarkPairCandidate {
  PositionSample pin, rc;
  const MarkPair* pair = nullptr;
  int score = 0;
};

// The pair's two mark samples at the cluster's gun, scored by the best match of the cluster's boats.
std::optional<MarkPairCandidate> evaluate_mark_pair_at_gun(const ResidentSession& session, PositionTracks& tracks,
                                                           const MarkPair& pair, const RaceCluster& cluster) {
  const double gun = cluster.gun_ts;
  // Both ends of the common span count as inside.
  if (!(pair.start <= gun && gun <= pair.end)) return std::nullopt;
  const auto& pin_track = tracks.of(session, pair.pin);
  const auto& rc_track = tracks.of(session, pair.rc);
  if (!pin_track || !rc_track) return std::nullopt;
  const auto pin_sample = nearest_position_sample(*pin_track, gun);
  const auto rc_sample = nearest_position_sample(*rc_track, gun);
  // A start line needs both ends, so a pair with only one mark sampled near the gun is no
  // candidate at all.
  if (!pin_sample || !rc_sample) return std::nullopt;
  int score = 0;
  for (const ClusterItem& item : cluster.items) {
    if (const ResidentLog* boat = session.log_for_handle(item.handle)) {
      // The maximum, not a sum: one well matching boat is enough, and a large cluster gains
      // nothing by its size.
      score = std::max(score, vkx_mark_match_score(*boat, *session.log_for_handle(pair.pin),
                                                   *session.log_for_handle(pair.rc)));
    }
  }
  return MarkPairCandidate{*pin_sample, *rc_sample, &pair, score};
}

// The boat overlaps the marks' common span [s, e], and its event agrees with the group's when both have one.
bool boat_belongs_to_dataset(const ResidentLog& boat, std::string_view group_event, double s, double e) {
  const auto span = log_time_span(boat);
  // Overlap means that the later start is not after the earlier end, so touching spans count. The
  // negated form also refuses NaN bounds.
  if (!span || !(std::min(span->second, e) >= std::max(span->first, s))) return false;
  const std::string boat_event = key_of(boat.metadata.event_name);
  return boat_event.empty() || group_event.empty() || boat_event == group_event;
}

// A flat frame in metres around (lat0, lon0). The scales are fixed at that latitude, so it suits
// distances around a line, and values from two different frames must not be mixed.
struct LocalFrame {
  double lat0 = 0, lon0 = 0, ky = 0, kx = 0;
  double north(double lat) const { return (lat - lat0) * ky; }
  double east(double lon) const { return (lon - lon0) * kx; }
};

// Centres the frame midway between the marks. It gives nothing when a coordinate is not finite or
// a scale is practically zero, as the metres per degree of longitude become at a pole.
std::optional<LocalFrame> local_line_projection(double pin_lat, double pin_lon, double rc_lat, double rc_lon) {
  const double phi = (pin_lat + rc_lat) / 2;
  // Aggregate order: centre latitude, centre longitude, then the north scale before the east
  // scale. Swapping the last two would still compile.
  LocalFrame f{phi, (pin_lon + rc_lon) / 2, metres_per_degree_lat(phi), metres_per_degree_lon(phi)};
  const auto usable = [](double k) { return std::isfinite(k) && std::fabs(k) > 1e-12; };
  if (!std::isfinite(phi) || !usable(f.ky) || !usable(f.kx)) return std::nullopt;
  return f;
}

// Rows before the first time not below t, found from the last answer: a boat's samples ask in
// ascending time, so the search moves a step or two; an earlier time searches again.
struct TrackCursor {
  explicit TrackCursor(const Track& t) : track(t) {}

  // Held by reference, so the track must outlive the cursor.
  const Track& track;
  std::size_t k = 0;
  // Minus infinity sends the first finite time down the forward walk from row 0.
  double last_t = -std::numeric_limits<double>::infinity();
  // What the two rows around row k allow, worked out once per k: whether both positions are usable,
  // and whether they are the same position, which every time between them then reads as `still`.
  std::size_t checked_k = std::numeric_limits<std::size_t>::max();
  bool ends_usable = false;
  bool holds_still = false;
  std::optional<std::pair<double, double>> still;
  // Times after `still_after` up to `still_until` fall between those rows, near enough to one of
  // them (NaN: no such span), so they read `still` without a search.
  double still_after = std::numeric_limits<double>::quiet_NaN();
  double still_until = std::numeric_limits<double>::quiet_NaN();

  // Open on the left: at exactly the earlier row's time rows_before_time returns that row itself,
  // which is a different pair of rows. The NaN defaults make both comparisons false.
  bool reads_still_at(double t) const { return still_after < t && t <= still_until; }

  [[gnu::always_inline]] std::size_t rows_before_time(double t) {
    // A step back in time happens when find_finish_crossings asks for the moment of a crossing
    // after it has already measured the later end of the segment.
    if (t < last_t) {
      k = rows_before(track.ts, track.n, t);
    } else {
      while (k < track.n && track.ts[k] < t) ++k;
    }
    last_t = t;
    return k;
  }
};

// Unlike ==, this tells +0 from -0 and lets a NaN equal itself when the bits agree.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The mark at time t, between the rows around it; false when none is near enough or usable. Inlined:
// it runs for every boat sample of every race.
[[gnu::always_inline]] inline bool mark_position_at(TrackCursor& cursor, double t, double& lat, double& lon) {
  const Track& track = cursor.track;
  if (!std::isfinite(t) || track.n == 0) return false;
  const std::size_t k = cursor.rows_before_time(t);
  // Before the first row and after the last, prev and next collapse to the same end row, so the
  // mark keeps its end position there. With a first sample at 10000, t = 6000 reads row 0, since
  // 4000 ms is within the tolerance.
  const std::size_t prev = k == 0 ? 0 : std::min(k - 1, track.n - 1);
  const std::size_t next = std::min(k, track.n - 1);
  const double nearer = std::min(std::fabs(track.ts[prev] - t), std::fabs(track.ts[next] - t));
  // Measured to the nearer row only, so long gaps are partly bridged. Across a 12 s gap the first
  // and last 5 s are interpolated and the 2 s in the middle have no position.
  if (!(nearer <= kMarkTrackToleranceMs)) return false;
  if (cursor.checked_k != k) {
    cursor.checked_k = k;
    cursor.ends_usable =
        usable_mark_position(track.lat[prev], track.lon[prev]) && usable_mark_position(track.lat[next], track.lon[next]);
    // Between equal ends the step is +0 whatever the weight, so the first answer is every answer.
    cursor.holds_still = same_bits(track.lat[prev], track.lat[next]) && same_bits(track.lon[prev], track.lon[next]);
    cursor.still.reset();
    cursor.still_after = cursor.still_until = std::numeric_limits<double>::quiet_NaN();
  }
  // Both ends must be usable even when t lies right beside the good one, as the interpolation
  // reads both.
  if (!cursor.ends_usable) return false;
  // Placed after the tolerance test on purpose: the stored position depends on the rows alone,
  // while nearness depends on t.
  if (cursor.still) {
    lat = cursor.still->first;
    lon = cursor.still->second;
    return true;
  }
  double w = 0;
  // The weight stays 0 when both rows are the same or share a time, which avoids 0 / 0. For rows
  // at 10000 and 11000, t = 10250 gives w = 0.25.
  if (track.ts[prev] < track.ts[next]) w = std::clamp((t - track.ts[prev]) / (track.ts[next] - track.ts[prev]), 0.0, 1.0);
  lat = track.lat[prev] + (track.lat[next] - track.lat[prev]) * w;
  lon = track.lon[prev] + (track.lon[next] - track.lon[prev]) * w;
  if (cursor.holds_still) {
    cursor.still = std::pair{lat, lon};
    // In a gap of at most twice the tolerance, every time is near enough to one end, so the
    // shortcut may skip the nearness test. A longer gap has a middle without an answer and gets no
    // shortcut, nor do the clamped ends, where prev equals next.
    if (prev < next && track.ts[next] - track.ts[prev] <= 2 * kMarkTrackToleranceMs) {
      cursor.still_after = track.ts[prev];
      cursor.still_until = track.ts[next];
    }
  }
  return true;
}

// time is in ms and not rounded yet. fraction is the place along the line, 0 at the RC end and 1
// at the pin end, and may lie slightly outside that range.
struct FinishCrossing {
  double time = 0;
  double fraction = 0;
};

struct BoatRaceRecord {
  VkxInRaceInterval interval;
  // Borrowed from the session, not owned.
  const ResidentLog* log = nullptr;
  std::optional<FinishCrossing> minus;  // the latest crossing of each direction
  std::optional<FinishCrossing> plus;
};

// The line as seen at time t: the RC end, the pin end and their frame, with what every boat sample
// measured against it needs worked out once.
struct LineAt {
  // Takes the RC end before the pin end, the reverse of local_line_projection. Members are
  // initialised in the order of their declaration, and ln, le and length use the ones before them,
  // so the declarations below must keep their order.
  LineAt(const LocalFrame& f, double rc_lat, double rc_lon, double pin_lat, double pin_lon)
      : frame(f),
        rc_lat(rc_lat),
        rc_lon(rc_lon),
        rc_north(f.north(rc_lat)),
        rc_east(f.east(rc_lon)),
        ln(f.north(pin_lat) - rc_north),
        le(f.east(pin_lon) - rc_east),
        length(std::hypot(ln, le)) {}

  LocalFrame frame;
  double rc_lat, rc_lon;
  double rc_north, rc_east;  // the RC end in the frame
  double ln, le;             // from the RC end to the pin end
  double length;

  // The cross product divided by the length: positive to the left when looking from the RC to the
  // pin. With the pin 100 m due north of the RC, a boat 10 m east gives (0 * 0 - 10 * 100) / 100 =
  // -10. A line of practically no length has no sides and gives NaN.
  double signed_distance(double lat, double lon) const {
    const double wn = frame.north(lat) - rc_north;
    const double we = frame.east(lon) - rc_east;
    if (length <= 1e-6) return std::numeric_limits<double>::quiet_NaN();
    return (wn * le - we * ln) / length;
  }
};

// The pin and RC ends a line was last made from: marks that hold still between their samples give
// the same ends for many boat samples, and the same ends give the same line.
struct LineAtCache {
  // The NaN pin latitude matches no usable position bit for bit, so the first lookup always fills
  // the cache. An empty line beside real ends records that those ends give no frame.
  double pin_lat = std::numeric_limits<double>::quiet_NaN(), pin_lon = 0, rc_lat = 0, rc_lon = 0;
  std::optional<LineAt> line;
};

// The line at time t, kept in `cache` until its ends move; null when there is none.
[[gnu::always_inline]] inline const LineAt* line_at(TrackCursor& pin, TrackCursor& rc, double t, LineAtCache& cache) {
  // Both marks between the same two samples they held still over, and the line made from them.
  if (cache.line && pin.reads_still_at(t) && rc.reads_still_at(t) && same_bits(pin.still->first, cache.pin_lat) &&
      same_bits(pin.still->second, cache.pin_lon) && same_bits(rc.still->first, cache.rc_lat) &&
      same_bits(rc.still->second, cache.rc_lon)) {
    return &*cache.line;
  }
  double p_lat = 0, p_lon = 0, r_lat = 0, r_lon = 0;
  // Failing here leaves the cache untouched, so the last line can be reused once the marks are
  // readable again.
  if (!mark_position_at(pin, t, p_lat, p_lon) || !mark_position_at(rc, t, r_lat, r_lon)) return nullptr;
  // Bit for bit, so that a zero of the other sign is not taken for the same end.
  if (!same_bits(p_lat, cache.pin_lat) || !same_bits(p_lon, cache.pin_lon) || !same_bits(r_lat, cache.rc_lat) ||
      !same_bits(r_lon, cache.rc_lon)) {
    // The ends are stored before the frame is tried, so ends without a frame are not projected
    // again for each sample.
    cache = {p_lat, p_lon, r_lat, r_lon, std::nullopt};
    if (const auto frame = local_line_projection(p_lat, p_lon, r_lat, r_lon)) {
      cache.line.emplace(*frame, r_lat, r_lon, p_lat, p_lon);
    }
  }
  // Points into the cache: the next call may replace the line, so a caller must finish with this
  // one first.
  return cache.line ? &*cache.line : nullptr;
}

// The finish search needs only the sign of each boat sample's distance to the line of its time. Over
// a short span the marks stay within a box, so a reference line through the boxes' centres bounds
// every line they give there: a sample farther from it than that bound is on the same side of the
// exact line, and a segment with both ends so placed cannot cross.
constexpr double kScreenSpanMs = 10'000;
// 65536 spans of 10 s cover about seven and a half days. Times beyond them are simply not
// screened.
constexpr std::size_t kMaxScreenSpans = 1 << 16;
// Largest mark wander and nearest pole a span is screened at: within them the frame of any exact line
// scales distances within 1e-4 of the reference frame, well inside the 1e-3 allowed for it.
constexpr double kMaxScreenWanderM = 100;
constexpr double kMaxScreenLatitude = 80;

// The other members mean something only when `usable` is true.
struct ScreenSpan {
  bool usable = false;
  LocalFrame frame;
  double rc_north = 0, rc_east = 0;  // the reference RC end
  double un = 0, ue = 0;             // unit direction from it towards the reference pin end
  // Any exact distance lies within slack + per_metre * (|dn| + |de|) of the reference distance.
  double slack = 0, per_metre = 0;
};

// Only saves work: a side of 0 sends the segment to the exact test, so a screen without spans
// gives the same crossings, more slowly.
struct FinishScreen {
  double start = 0;
  std::vector<ScreenSpan> spans;

  // Edges are multiplied out from `start`, not summed up step by step. finish_screen and side()
  // both use this formula, so they agree exactly on which span a time belongs to.
  double span_start(std::size_t i) const { return start + kScreenSpanMs * static_cast<double>(i); }

  // +1 or -1: on that side of every line the marks give at time t; 0: not known.
  [[gnu::always_inline]] int side(double t, double lat, double lon) const {
    const double at = (t - start) / kScreenSpanMs;
    // Tested before the cast, because converting a negative, NaN or too large value to an index
    // would be undefined.
    if (!(at >= 0 && at < static_cast<double>(spans.size()))) return 0;
    const auto i = static_cast<std::size_t>(at);
    // The division may round across a span's edge; the span holds only the times its rows cover.
    if (!(span_start(i) <= t && t < span_start(i + 1))) return 0;
    const ScreenSpan& span = spans[i];
    if (!span.usable) return 0;
    const double dn = span.frame.north(lat) - span.rc_north;
    const double de = span.frame.east(lon) - span.rc_east;
    // Same sign convention as LineAt::signed_distance, with the unit direction in place of the
    // division.
    const double d = dn * span.ue - de * span.un;
    const double bound = span.slack + span.per_metre * (std::fabs(dn) + std::fabs(de));
    // A distance within the bound proves nothing and gives 0. A NaN position does too, as both
    // comparisons are false.
    return d > bound ? 1 : d < -bound ? -1 : 0;
  }
};

// Exact answers depend on the search's path through a track unless its times ascend.
bool times_ascend(const Track& track) {
  // Equal neighbours are allowed; a single non-finite time disqualifies the track.
  for (std::size_t i = 0; i < track.n; ++i) {
    if (!std::isfinite(track.ts[i]) || (i > 0 && track.ts[i - 1] > track.ts[i])) return false;
  }
  return true;
}

struct MarkBox {
  // Starts inverted, minimum above maximum, so the first position sets all four bounds and an
  // untouched box reads as empty. The other initialisers use lat_min, so it must be declared
  // first.
  double lat_min = std::numeric_limits<double>::infinity(), lat_max = -lat_min;
  double lon_min = lat_min, lon_max = -lat_min;
  bool empty() const { return !(lat_min <= lat_max); }
  double lat() const { return (lat_min + lat_max) / 2; }
  double lon() const { return (lon_min + lon_max) / 2; }
  // The farthest any point of the box lies from its centre, in the frame, with room for rounding.
  double reach(const LocalFrame& f) const {
    return 1.001 * std::hypot((lat_max - lat_min) * f.ky, (lon_max - lon_min) * f.kx) / 2 + 1e-3;
  }
};

// The usable positions of the rows a search for any time in [t0, t1) interpolates between: those
// around the first row not before t0 up to the first not before t1.
MarkBox mark_box(const Track& track, std::size_t& k0, double t0, double t1) {
  while (k0 < track.n && track.ts[k0] < t0) ++k0;
  // k0 belongs to the caller and only moves forward, so spans must be asked for in ascending
  // order. The walk for one span then resumes where the previous one began, and the track is not
  // rescanned from its start.
  std::size_t k1 = k0;
  while (k1 < track.n && track.ts[k1] < t1) ++k1;
  MarkBox box;
  if (track.n == 0) return box;
  const std::size_t last = std::min(k1, track.n - 1);
  // Begins one row before k0, since a time just after t0 is interpolated from that row; the max
  // keeps k0 = 0 from wrapping. With rows each second from 0, the span from 10000 to 20000 takes
  // rows 9 to 20.
  for (std::size_t row = std::min(std::max<std::size_t>(k0, 1) - 1, last); row <= last; ++row) {
    const double lat = track.lat[row], lon = track.lon[row];
    // Leaving these rows out loses no line: mark_position_at refuses every time that has an
    // unusable row at either end.
    if (!usable_mark_position(lat, lon)) continue;
    box.lat_min = std::min(box.lat_min, lat);
    box.lat_max = std::max(box.lat_max, lat);
    box.lon_min = std::min(box.lon_min, lon);
    box.lon_max = std::max(box.lon_max, lon);
  }
  return box;
}

// Returns an unusable span whenever the bound cannot be relied on: a mark without positions, no
// frame, a high latitude, too much wander, or a line too short for that wander.
ScreenSpan screen_span(const MarkBox& pin, const MarkBox& rc) {
  ScreenSpan span;
  if (pin.empty() || rc.empty()) return span;
  const auto frame = local_line_projection(pin.lat(), pin.lon(), rc.lat(), rc.lon());
  if (!frame || !(std::fabs(frame->lat0) <= kMaxScreenLatitude)) return span;
  const double ln = frame->north(pin.lat()) - frame->north(rc.lat());
  const double le = frame->east(pin.lon()) - frame->east(rc.lon());
  const double length = std::hypot(ln, le);
  const double pin_reach = pin.reach(*frame), rc_reach = rc.reach(*frame);
  const double wander = pin_reach + rc_reach;
  // The line must be more than four times as long as the wander, or its direction would be too
  // loose to bound. A wander of 60 m needs more than 240 m of line. The negated tests refuse NaN
  // as well.
  if (!std::isfinite(length) || !(wander <= kMaxScreenWanderM) || !(4 * wander < length)) return span;
  span.usable = true;
  span.frame = *frame;
  span.rc_north = frame->north(rc.lat());
  span.rc_east = frame->east(rc.lon());
  span.un = ln / length;
  span.ue = le / length;
  // The RC end moves the line by its own wander; both ends turn it by at most 2 * wander / length
  // radians; the exact frame's scale adds its share.
  span.slack = 1.001 * rc_reach + 0.1;
  // Boxes that reach 0.5 m each around a 200 m line give a wander of 1, a slack of 0.6005 and 2 *
  // 1 / 200 + 0.001 = 0.011 per metre. A sample 100 m straight off the RC end then has a bound of
  // about 1.7 m and is clearly on one side.
  span.per_metre = 2 * wander / length + 1e-3;
  return span;
}

FinishScreen finish_screen(const Track& pin, const Track& rc, double from, double to) {
  FinishScreen screen{from, {}};
  // A screen without spans answers 0 for every time. The counts must be known to be non-zero
  // before the first and last rows are read below.
  if (!times_ascend(pin) || !times_ascend(rc) || pin.n == 0 || rc.n == 0) return screen;
  // No line is found farther than the tolerance from both tracks' samples.
  from = std::max({from, pin.ts[0] - kMarkTrackToleranceMs, rc.ts[0] - kMarkTrackToleranceMs});
  to = std::min({to, pin.ts[pin.n - 1] + kMarkTrackToleranceMs, rc.ts[rc.n - 1] + kMarkTrackToleranceMs});
  // Must follow the clipping of `from`, because every span edge is counted from here.
  screen.start = from;
  // Also covers a `to` of minus infinity, which build_race passes when no boat has a record.
  if (!(to > from)) return screen;
  // Limited while still a double, so the cast stays in range. 95000 ms gives 9.5, rounded up to 10
  // spans.
  const std::size_t count = static_cast<std::size_t>(
      std::min(std::ceil((to - from) / kScreenSpanMs), static_cast<double>(kMaxScreenSpans)));
  screen.spans.reserve(count);
  // One running row index per track, carried across all spans.
  std::size_t pin_k = 0, rc_k = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t0 = screen.span_start(i), t1 = screen.span_start(i + 1);
    screen.spans.push_back(screen_span(mark_box(pin, pin_k, t0, t1), mark_box(rc, rc_k, t0, t1)));
  }
  return screen;
}

// Walks the boat's segments from the start of the search window. Segments the screen proves to be
// on one side are dropped; the rest are measured against the line at each end's own time, and a
// change of sign is interpolated to a crossing. The latest accepted crossing in each direction
// stays in the record.
void find_finish_crossings(BoatRaceRecord& record, const Track* boat, const Track& pin_track, const Track& rc_track,
                           double gun_ts, const FinishScreen& screen) {
  if (boat == nullptr) return;
  const double e = gun_ts + kFinishSearchDelayMs;
  // At least 1, because each segment reads row j - 1. The segment that straddles the start of the
  // window is included, and its crossing time is checked later.
  const std::size_t k = std::max<std::size_t>(rows_before(boat->ts, boat->n, e), 1);
  const VkxInRaceInterval& interval = record.interval;
  TrackCursor pin_at{pin_track};
  TrackCursor rc_at{rc_track};
  LineAtCache lines;
  // boat->n is not a valid row, so the first lookup misses the cache. The two caches below start
  // the same way.
  std::size_t cached_row = boat->n;
  double cached_distance = 0;
  const auto distance_at = [&](std::size_t row) {
    if (row != cached_row) {
      const auto at = line_at(pin_at, rc_at, boat->ts[row], lines);
      cached_distance = at ? at->signed_distance(boat->lat[row], boat->lon[row]) : std::numeric_limits<double>::quiet_NaN();
      cached_row = row;
    }
    return cached_distance;
  };
  std::size_t usable_row = boat->n;
  bool usable_value = false;
  const auto usable_at = [&](std::size_t row) {
    if (row != usable_row) {
      usable_value = usable_mark_position(boat->lat[row], boat->lon[row]);
      usable_row = row;
    }
    return usable_value;
  };
  std::size_t side_row = boat->n;
  int side_value = 0;
  const auto side_at = [&](std::size_t row) {
    if (row != side_row) {
      side_value = screen.side(boat->ts[row], boat->lat[row], boat->lon[row]);
      side_row = row;
    }
    return side_value;
  };
  for (std::size_t j = k; j < boat->n; ++j) {
    const double f_ts = boat->ts[j - 1];
    const double g_ts = boat->ts[j];
    // Skips segments without usable times, those ending before the window, and those whose time
    // does not advance, which would have no moment to interpolate.
    if (!std::isfinite(f_ts) || !std::isfinite(g_ts) || g_ts < e || f_ts >= g_ts) continue;
    // Only a segment that starts after the interval ends the loop; one that straddles the end may
    // still hold a valid crossing.
    if (f_ts > interval.end) break;
    const int side_f = side_at(j - 1);
    // Equal non-zero sides rule out a crossing. This comes before the position check because it is
    // cheap, and a segment with an unusable end is skipped by one test or the other.
    if (side_f != 0 && side_f == side_at(j)) continue;
    // Each sample ends one segment and starts the next: it is checked and measured once.
    if (!usable_at(j - 1) || !usable_at(j)) continue;
    // The earlier end first: it is normally still cached from the previous segment, and the mark
    // cursors then move forward.
    const double d_f = distance_at(j - 1);
    const double d_g = distance_at(j);
    // A product of zero passes, so a sample exactly on the line can form a crossing. When both
    // ends lie on the line the boat is running along it; that is no crossing, and it would make
    // the division below 0 / 0.
    if (!std::isfinite(d_f) || !std::isfinite(d_g) || d_f * d_g > 0 ||
        (std::fabs(d_f) <= 1e-7 && std::fabs(d_g) <= 1e-7)) {
      continue;
    }
    // Distances of -6 and 4 give -6 / -10 = 0.6, so in a segment of 1000 ms the crossing lies 600
    // ms after its first sample.
    const double f = std::clamp(d_f / (d_f - d_g), 0.0, 1.0);
    const double t = f_ts + (g_ts - f_ts) * f;
    // A segment can straddle either end of the window, so the crossing itself is tested as well.
    if (t < e || t > interval.end) continue;
    // The marks move, so the place along the line is measured on the line at the moment of
    // crossing, not at either sample.
    const auto at_t = line_at(pin_at, rc_at, t, lines);
    if (!at_t) continue;
    const double lat = boat->lat[j - 1] + f * (boat->lat[j] - boat->lat[j - 1]);
    const double lon = boat->lon[j - 1] + f * (boat->lon[j] - boat->lon[j - 1]);
    const double bn = at_t->frame.north(lat) - at_t->rc_north;
    const double be = at_t->frame.east(lon) - at_t->rc_east;
    const double ln = at_t->ln, le = at_t->le;
    const double length_sq = ln * ln + le * le;
    // Projects the boat, as seen from the RC end, onto the direction to the pin. The guard avoids
    // dividing by a length of practically zero; the NaN is refused below.
    const double fraction =
        length_sq <= 1e-9 ? std::numeric_limits<double>::quiet_NaN() : (bn * ln + be * le) / length_sq;
    const double length = std::sqrt(length_sq);
    if (!std::isfinite(fraction) || !(length > 1e-6)) continue;
    const double reach = kFinishExtensionM / length;
    if (fraction < -1e-6 - reach || fraction > 1 + reach + 1e-6) continue;
    if (d_g - d_f == 0) continue;
    // From negative to positive is plus: the pair -6 and 4 rises by 10 and goes there.
    std::optional<FinishCrossing>& slot = d_g - d_f > 0 ? record.plus : record.minus;
    // A later crossing in the same direction replaces an earlier one, so a boat that passes the
    // line on each lap keeps its last pass.
    if (!slot || slot->time < t) slot = FinishCrossing{t, fraction};
  }
}

// The direction crossed by more boats wins. On equal counts the later median time decides, and
// equal medians go to minus. Returns 1, -1, or 0 when no boat crossed at all.
std::int8_t finish_direction_vote(const std::vector<std::optional<BoatRaceRecord>>& records) {
  std::vector<double> minus, plus;
  for (const auto& r : records) {
    if (!r) continue;
    if (r->minus) minus.push_back(r->minus->time);
    if (r->plus) plus.push_back(r->plus->time);
  }
  const double lowest = -std::numeric_limits<double>::infinity();
  const double t_minus = rounded_median(minus).value_or(lowest);
  const double t_plus = rounded_median(plus).value_or(lowest);
  if (plus.size() > minus.size() || (plus.size() == minus.size() && t_plus > t_minus)) return 1;
  return minus.empty() ? 0 : -1;
}

// Works in three steps: pick one interval per boat, find crossings against the shared line, then
// let all boats vote on one direction and assign each its end. Gives nothing when no boat can be
// assigned.
std::optional<VkxRace> build_race(const ResidentSession& session, PositionTracks& tracks, const GroupRace& race,
                                  std::uint64_t index, const std::vector<std::uint64_t>& boats, const Track* pin,
                                  const Track* rc) {
  const double gun = race.cluster->gun_ts;
  // Parallel to `boats`: slot b belongs to boats[b], and an empty slot is a boat without an
  // interval in this race.
  std::vector<std::optional<BoatRaceRecord>> records(boats.size());
  for (const ClusterItem& item : race.cluster->items) {
    const auto at = std::find(boats.begin(), boats.end(), item.handle);
    // The cluster was formed from all boats of the request, so some may not belong to this
    // dataset.
    if (at == boats.end()) continue;
    std::optional<BoatRaceRecord>& record = records[static_cast<std::size_t>(at - boats.begin())];
    // With several intervals in the cluster the one starting nearest the gun is kept, and the
    // first one on a tie. The negated test also discards a NaN distance.
    if (record && !(std::fabs(item.interval.start - gun) < std::fabs(record->interval.start - gun))) continue;
    const ResidentLog* log = session.log_for_handle(item.handle);
    if (log == nullptr) continue;
    record = BoatRaceRecord{item.interval, log, std::nullopt, std::nullopt};
  }
  // Without both mark tracks no crossing is searched, and the vote comes out as 0.
  if (pin != nullptr && rc != nullptr) {
    double last_end = -std::numeric_limits<double>::infinity();
    for (const auto& record : records) {
      if (record) last_end = std::max(last_end, record->interval.end);
    }
    // One screen serves every boat, so it must reach to the latest interval end among them.
    const FinishScreen screen = finish_screen(*pin, *rc, gun + kFinishSearchDelayMs, last_end);
    for (auto& record : records) {
      if (!record) continue;
      const auto& boat = tracks.of(session, record->log->handle);
      find_finish_crossings(*record, boat ? &*boat : nullptr, *pin, *rc, gun, screen);
    }
  }
  VkxRace out;
  // The place among the group's starts, counted before empty races are dropped. Race numbers count
  // only the races kept: if the second of three is dropped, the indexes are 0 and 2 but the
  // numbers run on without a gap.
  out.index = index;
  out.gun_ts = gun;
  out.finish_direction = finish_direction_vote(records);
  for (std::size_t b = 0; b < boats.size(); ++b) {
    const ResidentLog& log = *session.log_for_handle(boats[b]);
    const std::string team = display_name_or_unnamed(log.metadata.team_name);
    if (!records[b]) {
      out.skipped_boats.push_back({log.log_id, team, "missing_race_interval"});
      continue;
    }
    const BoatRaceRecord& r = *records[b];
    // A boat that crossed only against the voted direction has an empty slot here and is treated
    // like one without a finish.
    const std::optional<FinishCrossing>& slot = out.finish_direction > 0 ? r.plus : r.minus;
    VkxBoatAssignment a{log.handle, log.log_id, team, r.interval.start, 0, r.interval.end,
                        std::string(r.interval.kind), std::nullopt, ""};
    if (out.finish_direction != 0 && slot) {
      a.end_ts = round_half_away(slot->time);
      a.finish_line_fraction = slot->fraction;
    } else if (r.interval.kind == kLogEnd) {
      a.end_ts = round_half_away(r.interval.end);
      a.finish_fallback = "log_end_no_crossing";
      ++out.finish_fallback_count;
    } else {
      // The interval closed normally but no finish was found. The boat is skipped, and the reason
      // tells whether the race had a finish direction at all.
      out.skipped_boats.push_back({log.log_id, team,
                                   out.finish_direction != 0 ? "missing_finish_direction_crossing"
                                                             : "missing_finish_crossing"});
      continue;
    }
    // The latest end among the assigned boats; skipped boats do not extend the race.
    out.end_ts = std::max(out.end_ts.value_or(a.end_ts), a.end_ts);
    out.assignments.push_back(std::move(a));
  }
  if (out.assignments.empty()) return std::nullopt;
  out.boat_coverage = out.assignments.size();
  out.boat_total = boats.size();
  out.mark_offsets = {race.pin.offset_ms, race.rc.offset_ms};
  out.start_line = {{race.pin.lat, race.pin.lon}, {race.rc.lat, race.rc.lon}};
  return out;
}

// The most frequent trimmed value (exact bytes), ties to the smallest; none when no boat has one.
std::optional<std::string> most_common_boat_value(const ResidentSession& session,
                                                  const std::vector<std::uint64_t>& boats,
                                                  std::string LogMetadata::*member) {
  std::map<std::string, std::size_t> counts;
  for (std::uint64_t handle : boats) {
    const std::string_view value = trim(session.log_for_handle(handle)->metadata.*member);
    if (!value.empty()) ++counts[std::string(value)];
  }
  // max_element returns the first of equal maxima and the map iterates in ascending key order,
  // which together settle ties.
  const auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best == counts.end()) return std::nullopt;
  return best->first;
}

// The text of `a` wins as soon as it holds anything besides blanks; if both are blank the result
// is empty.
std::string first_non_empty_trimmed(std::string_view a, std::string_view b) {
  return std::string(trim(a).empty() ? trim(b) : trim(a));
}

Result<std::vector<std::uint64_t>, CoreError> resolve_vkx_log_handles(const ResidentSession& session,
                                                                      const VkxRaceCutPlanRequest& request) {
  return requested_resident_logs(session, request.log_handles, "vkx_race_cut_log_missing",
                                 "VKX Auto log handle {} is not resident.");
}

}  // namespace

LineSelectionEntry vkx_start_line_observation(std::string_view side, const RaceCutLinePoint& at, double time) {
  return LineSelectionEntry{std::nullopt,
                            {std::string(kStartLineEnd), std::string(side), round_half_away(time), at.lat, at.lon,
                             "VKX RaceSense start line", "racesense"}};
}

// Looks at the last number of the sequence, in 64 bits so that the sum itself cannot overflow.
// Starting at 2147483647, one race is accepted and two are refused; no races always pass.
Result<void, CoreError> check_vkx_race_numbers(std::int32_t starting_race_number, std::size_t race_count) {
  constexpr std::int64_t kMaxRaceNumber = std::numeric_limits<std::int32_t>::max();
  if (race_count > 0 && std::int64_t{starting_race_number} + static_cast<std::int64_t>(race_count) - 1 > kMaxRaceNumber) {
    return options_invalid();
  }
  return {};
}

// The contract is tested first, so a request of an unknown contract gets that refusal whatever its
// options hold.
Result<void, CoreError> validate_vkx_race_cut_request(const VkxRaceCutPlanRequest& r) {
  if (r.contract_name != "BrightwakeVkxRaceCutPlanRequest" || r.contract_version != 1) {
    return race_cut_refusal("vkx_race_cut_contract_unsupported", "Unsupported VKX Auto Race Cut request contract.");
  }
  // A prestart whose span in ms is not finite would leave every cut without a start.
  if (r.starting_race_number <= 0 || !prestart_minutes_usable(r.prestart_minutes)) {
    return options_invalid();
  }
  return {};
}

// A two-state scan: the first timed row with the flag on opens an interval, the next timed row
// with it off closes it. Times 1000 to 5000 with flags 0, 1, 1, 0, 1 give 2000 to 4000 as
// inrace_end and 5000 to 5000 as log_end.
std::vector<VkxInRaceInterval> vkx_inrace_intervals(const ResidentLog& log) {
  const ColumnRows ts = value_column_rows(log, "ts");
  const ColumnRows inrace = value_column_rows(log, "inrace");
  std::vector<VkxInRaceInterval> out;
  if (ts.empty() || inrace.empty()) return out;
  std::optional<double> start;
  const std::size_t n = std::min(ts.size(), inrace.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A flag that is not finite counts as off, so it closes an open interval if its row has a
    // time.
    const bool on = std::isfinite(inrace[i]) && inrace[i] >= 0.5;
    if (!start) {
      if (std::isfinite(ts[i]) && on) start = round_half_away(ts[i]);
      continue;
    }
    if (!std::isfinite(ts[i]) || on) continue;
    // An interval that would end before it began is not recorded, but the scan still resets and
    // looks for the next start.
    if (ts[i] >= *start) out.push_back({kInraceEnd, *start, round_half_away(ts[i])});
    start.reset();
  }
  if (start) {
    // Still racing when the rows ran out: the last finite time of the log closes the interval,
    // under the kind that allows build_race its fallback.
    const auto span = log_time_span(log);
    if (span && *start <= span->second) out.push_back({kLogEnd, *start, round_half_away(span->second)});
  }
  return out;
}

// Needs a source or file name that mentions the logger, a team that is not a mark, and an inrace
// column. The planner asks for the mark role first, so a mark log never reaches this test.
bool is_vkx_boat_log(const ResidentLog& log) {
  const LogMetadata& m = log.metadata;
  const std::string source = to_lower(fmt::format("{} {} {}", m.file_source, m.source_type, m.original_file_name));
  if (source.find("vakaros") == std::string::npos && source.find("vkx") == std::string::npos) return false;
  const std::string team = key_of(m.team_name);
  if (team == "rc" || team == "pin") return false;
  return resolve_value_column(log, "inrace", std::nullopt) != nullptr;
}

// Returns a view of a literal, or an empty view for a log that is no mark. The source must name
// RaceSense, in either spelling, and the trimmed team name must be exactly rc or pin.
std::string_view racesense_mark_role(const ResidentLog& log) {
  const std::string source = to_lower(fmt::format("{} {}", log.metadata.file_source, log.metadata.source_type));
  if (source.find("racesense") == std::string::npos && source.find("race sense") == std::string::npos) return {};
  const std::string team = key_of(log.metadata.team_name);
  if (team == "rc") return "rc";
  if (team == "pin") return "pin";
  return {};
}

// Reduces a log name to what the logs of one set have in common. "Pin Lake_3.vkx" and "RC
// Lake_3.vkx" both become "lake 3". Gives nothing when only extensions, mark words or separators
// were there.
std::optional<std::string> vkx_name_stem(std::string_view log_name) {
  std::string text = to_lower(log_name);
  for (std::string_view ext : {".vkx", ".kf2"}) {
    // Removes the extension wherever it occurs, not only at the end, and leaves a space so the
    // words on both sides stay apart.
    for (std::size_t at = text.find(ext); at != std::string::npos; at = text.find(ext, at)) {
      text.replace(at, ext.size(), " ");
    }
  }
  std::string stem, word;
  const auto flush = [&] {
    // Compares whole words, so "pinnacle" keeps its first three letters.
    if (!word.empty() && word != "pin" && word != "rc" && word != "mark" && word != "marks") {
      if (!stem.empty()) stem += ' ';
      stem += word;
    }
    word.clear();
  };
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      word += c;
    } else {
      flush();
    }
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  if (stem.empty()) return std::nullopt;
  return stem;
}

// Sorts the logs into boats, pins and RCs, clusters the boats' starts into guns, gives each gun
// its best mark pair, builds one dataset per pair and finally writes one explicit cut per assigned
// boat. Having nothing to plan is a success with empty lists; refusals are kept for bad requests,
// missing logs and failed hydration.
Result<VkxRaceCutPlanResult, CoreError> plan_vkx_race_cut(ResidentSession& session,
                                                           const VkxRaceCutPlanRequest& request) {
  BW_TRY_STATUS(validate_vkx_race_cut_request(request));
  auto resolved = resolve_vkx_log_handles(session, request);
  if (!resolved) return resolved.failure();
  const std::vector<std::uint64_t>& handles = *resolved;
  // The experimental plan branches off here, before any column is hydrated by this function.
  if (request.experimental) return plan_experimental_racesense_cut(session, request, handles);
  // The inrace column is hydrated before the logs are classified and their intervals read, as both
  // steps look it up.
  std::vector<ValueColumnRequest> hydration;
  for (std::uint64_t handle : handles) hydration.push_back({handle, "inrace", std::nullopt});
  if (auto hydrated = hydrate_value_columns(session, hydration); !hydrated) {
    return race_cut_refusal("kf2_v4_hydration_failed", hydrated.error());
  }

  VkxRaceCutPlanResult result;
  result.reason = std::string(trim(request.reason));
  std::vector<std::uint64_t> boats, pins, rcs;
  for (std::uint64_t handle : handles) {
    const ResidentLog& log = *session.log_for_handle(handle);
    const std::string_view role = racesense_mark_role(log);
    if (role == "pin") {
      pins.push_back(handle);
    } else if (role == "rc") {
      rcs.push_back(handle);
    } else if (is_vkx_boat_log(log)) {
      boats.push_back(handle);
    }
  }
  const std::vector<RaceCluster> clusters = cluster_vkx_race_starts(session, boats);
  // Set before the early return, so a result without datasets still shows which kind of log was
  // lacking.
  result.counts = {boats.size(), pins.size(), rcs.size(), clusters.size()};
  if (boats.empty() || pins.empty() || rcs.empty()) return result;

  const std::vector<MarkPair> pairs = pair_racesense_marks(session, pins, rcs);

  PositionTracks tracks;
  // Keyed by pin and RC handle, so the groups are visited in a fixed order, whatever order the
  // clusters arrived in.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<GroupRace>> groups;
  for (const RaceCluster& cluster : clusters) {
    std::optional<MarkPairCandidate> best;
    for (const MarkPair& pair : pairs) {
      const auto c = evaluate_mark_pair_at_gun(session, tracks, pair, cluster);
      if (!c) continue;
      const auto rank = [](const MarkPairCandidate& x) {
        // Smallest tuple first: the score is negated so a higher one wins, then the smaller sum of
        // sample offsets, then the lower handles. A score of 100 with offsets of 1900 beats 26
        // with 0.
        return std::tuple(-x.score, x.pin.offset_ms + x.rc.offset_ms, x.pair->pin, x.pair->rc);
      };
      if (!best || rank(*c) < rank(*best)) best = c;
    }
    // A cluster without a usable mark pair is dropped here, though it stays in the counts.
    if (best) groups[{best->pair->pin, best->pair->rc}].push_back({&cluster, best->pin, best->rc});
  }

  for (auto& [key, races] : groups) {
    const ResidentLog& pin = *session.log_for_handle(key.first);
    const ResidentLog& rc = *session.log_for_handle(key.second);
    const auto pin_span = log_time_span(pin);
    const auto rc_span = log_time_span(rc);
    if (!pin_span || !rc_span) continue;
    const double s = std::max(pin_span->first, rc_span->first);
    const double e = std::min(pin_span->second, rc_span->second);
    if (!(e >= s)) continue;
    // The pin's event names the group, and the RC's fills in when the pin has none.
    std::string group_event = key_of(pin.metadata.event_name);
    if (group_event.empty()) group_event = key_of(rc.metadata.event_name);
    std::vector<std::uint64_t> dataset_boats;
    // Takes every boat that fits the marks' span and event, not just those in the group's
    // clusters. A boat that did not start in a race is then listed there as skipped.
    for (std::uint64_t handle : boats) {
      if (boat_belongs_to_dataset(*session.log_for_handle(handle), group_event, s, e)) dataset_boats.push_back(handle);
    }
    std::stable_sort(races.begin(), races.end(), [](const GroupRace& a, const GroupRace& b) {
      return std::strong_order(a.cluster->gun_ts, b.cluster->gun_ts) < 0;
    });
    // Both references stay in use while build_race adds boat tracks to the same map.
    const auto& pin_track = tracks.of(session, key.first);
    const auto& rc_track = tracks.of(session, key.second);
    VkxRaceCutDataset dataset;
    for (std::size_t i = 0; i < races.size(); ++i) {
      if (auto race = build_race(session, tracks, races[i], i, dataset_boats, pin_track ? &*pin_track : nullptr,
                                 rc_track ? &*rc_track : nullptr)) {
        dataset.races.push_back(std::move(*race));
      }
    }
    // From here on each dataset has at least one race, which the calls to races.front() for the
    // label and the sort depend on.
    if (dataset.races.empty()) continue;
    dataset.id = pin.log_id + "|" + rc.log_id;
    const auto most_common = [&](std::string LogMetadata::*member, std::string_view fallback) {
      return most_common_boat_value(session, dataset_boats, member).value_or(std::string(fallback));
    };
    dataset.event_name = most_common(&LogMetadata::event_name, "");
    // The name falls back from the pin log's stem to the event name, and then to a fixed word.
    std::string base = vkx_name_stem(pin.metadata.log_name).value_or(dataset.event_name);
    if (base.empty()) base = "VKX";
    dataset.label = fmt::format("{} — {}", base, utc_date_label(dataset.races.front().gun_ts));
    dataset.pin_log_id = pin.log_id;
    dataset.rc_log_id = rc.log_id;
    dataset.boat_count = dataset_boats.size();
    for (std::uint64_t handle : dataset_boats) dataset.boat_log_ids.push_back(session.log_for_handle(handle)->log_id);
    dataset.venue_name = most_common(&LogMetadata::venue_name, "");
    dataset.sailing_class = most_common(&LogMetadata::sailing_class, "unknown");
    dataset.time_zone = most_common(&LogMetadata::time_zone, "UTC");
    dataset.comments = most_common(&LogMetadata::comments, "");
    dataset.race_type = most_common(&LogMetadata::race_type, "WW/LW");
    result.datasets.push_back(std::move(dataset));
  }
  // Orders datasets by their first gun; equal guns keep the order of the groups.
  std::stable_sort(result.datasets.begin(), result.datasets.end(),
                   [](const VkxRaceCutDataset& a, const VkxRaceCutDataset& b) {
                     return std::strong_order(a.races.front().gun_ts, b.races.front().gun_ts) < 0;
                   });

  const std::int64_t first_number = std::max<std::int64_t>(request.starting_race_number, 1);
  // 5 minutes give 300000 ms, which is subtracted from the gun to get the start of each cut.
  const double prestart_ms = std::max(request.prestart_minutes, 0.0) * 60'000;
  for (const VkxRaceCutDataset& dataset : result.datasets) {
    // Numbering starts again at first_number in each dataset, so each is checked by itself. One
    // that would run past the limit refuses the whole plan.
    BW_TRY_STATUS(check_vkx_race_numbers(static_cast<std::int32_t>(first_number), dataset.races.size()));
    for (std::size_t p = 0; p < dataset.races.size(); ++p) {
      const VkxRace& race = dataset.races[p];
      const auto number = static_cast<std::int32_t>(first_number + static_cast<std::int64_t>(p));
      LineSelection selection = empty_line_selection();
      // Both ends are stamped with the gun, the time at which race_lines_for_selection is then
      // asked for the lines.
      selection.start_port = vkx_start_line_observation(kPortSide, race.start_line.port, race.gun_ts);
      selection.start_starboard = vkx_start_line_observation(kStarboardSide, race.start_line.stbd, race.gun_ts);
      for (const VkxBoatAssignment& a : race.assignments) {
        const ResidentLog& boat = *session.log_for_handle(a.log_handle);
        const LogMetadata& m = boat.metadata;
        // With a gun at 600000 and 5 minutes of prestart the cut begins at 300000 and ends at the
        // boat's own finish, not at the race's. Each text field prefers the boat's own value and
        // takes the dataset's most common one only when that is blank.
        result.explicit_cuts.push_back(VkxExplicitCut{
            fmt::format("vkx_{}_{}", number, a.log_id), dataset.id, a.log_handle, a.log_id,
            round_half_away(race.gun_ts - prestart_ms), round_half_away(a.end_ts), fmt::format("Race {}", number),
            number, round_half_away(race.gun_ts), race.start_line,
            race_lines_for_selection(selection, race.gun_ts, race.gun_ts),
            first_non_empty_trimmed(m.event_name, dataset.event_name),
            first_non_empty_trimmed(m.venue_name, dataset.venue_name),
            first_non_empty_trimmed(m.sailing_class, dataset.sailing_class),
            first_non_empty_trimmed(m.time_zone, dataset.time_zone),
            first_non_empty_trimmed(m.comments, dataset.comments),
            first_non_empty_trimmed(m.race_type, dataset.race_type), std::nullopt});
      }
    }
  }
  return result;
}

}  // namespace bw::core
