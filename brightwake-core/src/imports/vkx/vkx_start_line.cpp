// The VKX start line: whether the line ends were streamed by RaceSense units or pinged by hand, race
// starts paired with the line ends, the default start set, the two mark tracks and the start events.
#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/imports/device_log_records.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Pings further apart than this end a stretch of continuous pings.
constexpr std::uint64_t kMaxPingGapMs = 10000;
// A run holds at least this many pings over more than this span; pin and committee-boat runs must
// overlap by more than the same span for the feed to count as continuous.
constexpr std::size_t kMinRunPings = 30;
// Both uses compare with a strict greater-than, so in whole milliseconds a span of 30000 is the
// shortest that passes.
constexpr std::uint64_t kMinRunSpanMs = 29999;
// Mark fixes this long before a start carry that start.
constexpr std::int64_t kPreStartWindowMs = 60000;
constexpr std::uint8_t kPinSide = 0;
constexpr std::uint8_t kCommitteeBoatSide = 1;

// The boat's own position at the start, taken from the location row that analyse_vkx_start_line
// finds for the start time, not from a line end.
struct VkxStartReference {
  std::int64_t ts = 0;
  double lat = 0;
  double lon = 0;
  static const json::RecordSpec& json_record();
};

// Unsigned distances in milliseconds between the start and each chosen ping. A ping 1500 ms before
// the start and one 1500 ms after it both give 1500, so the direction is lost.
struct VkxStartOffsets {
  std::uint64_t port = 0;
  std::uint64_t stbd = 0;
  static const json::RecordSpec& json_record();
};

// A RaceSense pair ("offsetsMs" present) or the default start set.
struct VkxStartSet {
  // Either "racesense" or "manual", copied from StartPair::source.
  std::string sourceMode;
  std::int64_t startTime = 0;
  StartMarkFix port;
  StartMarkFix stbd;
  StartLineMidpoint midpoint;
  VkxStartReference startReference;
  std::optional<VkxStartOffsets> offsetsMs;
  static const json::RecordSpec& json_record();
};

// A manual line-end ping ("port_end", "stbd_end") or a race start ("start_time").
struct VkxManualStartEvent {
  std::string sourceMode = "manual";
  std::string eventType;
  std::int64_t ts = 0;
  double lat = 0;
  double lon = 0;
  static const json::RecordSpec& json_record();
};

const json::RecordSpec& VkxStartReference::json_record() {
  using json::field;
  // The quoted names become the JSON keys. The record is a function-local static, so it is built
  // once on first use and the returned reference stays valid.
  static const json::RecordSpec record_spec("VkxStartReference", {
      field("ts", &VkxStartReference::ts),
      field("lat", &VkxStartReference::lat),
      field("lon", &VkxStartReference::lon),
  });
  return record_spec;
}

const json::RecordSpec& VkxStartOffsets::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("VkxStartOffsets", {
      field("port", &VkxStartOffsets::port),
      field("stbd", &VkxStartOffsets::stbd),
  });
  return record_spec;
}

const json::RecordSpec& VkxStartSet::json_record() {
  using json::field;
  using R = VkxStartSet;
  static const json::RecordSpec record_spec("VkxStartSet", {
      field("sourceMode", &R::sourceMode),
      field("startTime", &R::startTime),
      field("port", &R::port),
      field("stbd", &R::stbd),
      field("midpoint", &R::midpoint),
      field("startReference", &R::startReference),
      field("offsetsMs", &R::offsetsMs).omit_when_absent(),
  });
  return record_spec;
}

const json::RecordSpec& VkxManualStartEvent::json_record() {
  using json::field;
  using R = VkxManualStartEvent;
  // The keys "ts" and "eventType" are read back from the finished values: ts_of sorts by the first
  // and analyse_vkx_start_line counts by the second. Renaming either here alone would leave the
  // manual events unsorted or uncounted without any error.
  static const json::RecordSpec record_spec("VkxManualStartEvent", {
      field("sourceMode", &R::sourceMode),
      field("eventType", &R::eventType),
      field("ts", &R::ts),
      field("lat", &R::lat),
      field("lon", &R::lon),
  });
  return record_spec;
}

// Absolute difference that cannot overflow. Both values are converted before subtracting, and
// unsigned wrap-around still gives the true distance: for -5 and 3 the result is 8, and even the
// two extremes of int64 fit.
std::uint64_t time_distance(std::int64_t a, std::int64_t b) {
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// A NaN coordinate fails both comparisons, so it counts as out of range without a separate test.
bool in_range(double lat, double lon) { return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0; }

// A ping that can stand for a line end: on the globe and not the (0, 0) fill.
bool usable(const VkxLinePing& p) { return in_range(p.latitude, p.longitude) && !(p.latitude == 0 && p.longitude == 0); }

// Pings of one line end by time, for the ping closest in time to a start; the first in file order wins
// a tie. Sorted once so that many starts against many pings stay fast.
class NearestPing {
 public:
  // Sorts indices rather than pings, so an index still tells the file order that breaks ties. Only
  // a view is stored: the pings must outlive this object and must not move while it, or a
  // reference returned by at(), is in use.
  explicit NearestPing(std::span<const VkxLinePing> pings) : pings_(pings) {
    order_.resize(pings.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    // Pings come in time order as a rule, and a stable sort leaves ordered pings where they are.
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return pings_[a].time < pings_[b].time; };
    if (!std::is_sorted(order_.begin(), order_.end(), earlier)) std::stable_sort(order_.begin(), order_.end(), earlier);
  }
  bool empty() const { return order_.empty(); }
  // Not empty.
  const VkxLinePing& at(std::int64_t t) const {
    auto first_at = [&](std::int64_t time) {
      return std::lower_bound(order_.begin(), order_.end(), time,
                              [&](std::uint32_t i, std::int64_t v) { return pings_[i].time < v; });
    };
    const auto after = first_at(t);
    std::optional<std::uint32_t> best;
    std::uint64_t best_distance = 0;
    auto consider = [&](std::uint32_t index) {
      const std::uint64_t d = time_distance(pings_[index].time, t);
      if (!best || d < best_distance || (d == best_distance && index < *best)) {
        best = index;
        best_distance = d;
      }
    };
    if (after != order_.end()) consider(*after);  // the first of its time in file order
    // The entry just before is the last of its time in file order, so a second search goes back to
    // the first ping with that same time. Without it, duplicates would break the file-order rule.
    if (after != order_.begin()) consider(*first_at(pings_[*(after - 1)].time));
    return pings_[*best];
  }

 private:
  std::span<const VkxLinePing> pings_;
  std::vector<std::uint32_t> order_;
};

// Any side other than the pin counts as "stbd", the same split that analyse_vkx_start_line makes
// between its two lists.
StartMarkFix vkx_ping_object(const VkxLinePing& p) {
  return {p.side == kPinSide ? "port" : "stbd", p.time, p.latitude, p.longitude};
}

StartLineMidpoint vkx_midpoint_object(double pin_lat, double pin_lon, double rc_lat, double rc_lon) {
  return {(pin_lat + rc_lat) * 0.5, (pin_lon + rc_lon) * 0.5};
}

// The ping pointers are borrowed from the pin and committee-boat vectors in
// analyse_vkx_start_line, so a pair is valid only while those vectors live unchanged. The source
// views a string literal.
struct StartPair {
  std::string_view source;
  VkxStartPoint start;
  const VkxLinePing* port;
  const VkxLinePing* stbd;
};

VkxStartSet vkx_start_pair_object(const StartPair& pair, bool with_offsets) {
  VkxStartSet set;
  set.sourceMode = std::string(pair.source);
  set.startTime = pair.start.time;
  set.port = vkx_ping_object(*pair.port);
  set.stbd = vkx_ping_object(*pair.stbd);
  set.midpoint = vkx_midpoint_object(set.port.lat, set.port.lon, set.stbd.lat, set.stbd.lon);
  set.startReference = {pair.start.time, pair.start.latitude, pair.start.longitude};
  // Without offsets the optional stays empty and the key is left out of the JSON. This is how the
  // default start set differs in shape from a RaceSense pair.
  if (with_offsets) {
    set.offsetsMs = VkxStartOffsets{time_distance(pair.start.time, pair.port->time),
                                    time_distance(pair.start.time, pair.stbd->time)};
  }
  return set;
}

// Manual ping events of the pin pings, then of the committee-boat pings.
json::Array line_end_start_events(std::span<const VkxLinePing> pins, std::span<const VkxLinePing> rcs) {
  json::Array events;
  for (auto [pings, type] : {std::pair{pins, "port_end"}, std::pair{rcs, "stbd_end"}}) {
    for (const VkxLinePing& p : pings) {
      if (!usable(p)) continue;
      // The fields are filled by position, so swapping lat and lon in the struct would still
      // compile and would silently exchange the coordinates.
      events.push_back(json::contract_to_value(VkxManualStartEvent{"manual", type, p.time, p.latitude, p.longitude}));
    }
  }
  return events;
}

json::Array start_time_start_events(std::span<const VkxStartPoint> starts) {
  json::Array events;
  for (const VkxStartPoint& s : starts) {
    events.push_back(json::contract_to_value(VkxManualStartEvent{"manual", "start_time", s.time, s.latitude, s.longitude}));
  }
  return events;
}

// True when some pin run and some committee-boat run overlap long enough. Both lists must be in
// time order with no overlap inside a list, as vkx_continuous_ping_runs returns them, so one pass
// over both is enough. Pin 0 to 60000 against boat 30000 to 100000 overlaps by 30000 and passes; a
// boat run from 40000 overlaps by only 20000 and does not.
bool continuous_feed(const std::vector<VkxPingRun>& pin_runs, const std::vector<VkxPingRun>& rc_runs) {
  std::size_t i = 0, j = 0;
  while (i < pin_runs.size() && j < rc_runs.size()) {
    const VkxPingRun& pin = pin_runs[i];
    const VkxPingRun& rc = rc_runs[j];
    const std::int64_t end = std::min(pin.last, rc.last);
    const std::int64_t begin = std::max(pin.first, rc.first);
    // The order test must come first: for runs that do not meet, the unsigned subtraction would
    // wrap to a huge number and look like a long overlap.
    if (end >= begin && static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(begin) > kMinRunSpanMs) return true;
    // The run that ends first cannot overlap anything later in the other list, so it is the one to
    // drop.
    if (rc.last < pin.last) ++j;
    else ++i;
  }
  return false;
}

// Accepts either integer form of the JSON number. A value without an integer "ts" sorts as time 0.
std::int64_t ts_of(const json::Value& v) {
  const json::Value* ts = v.find("ts");
  if (ts && ts->is_signed()) return ts->as_signed();
  if (ts && ts->is_unsigned()) return static_cast<std::int64_t>(ts->as_unsigned());
  return 0;
}

}  // namespace

// Returns the first and last time of each long enough stretch, in time order. Pings once a second
// need 31 to qualify: 30 of them meet the count but span only 29000 ms.
std::vector<VkxPingRun> vkx_continuous_ping_runs(std::span<const VkxLinePing> pings) {
  std::vector<std::int64_t> times;
  for (const VkxLinePing& p : pings) {
    if (usable(p)) times.push_back(p.time);
  }
  if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
  // Repeated times count once, so duplicates cannot help a short stretch reach the minimum count.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<VkxPingRun> runs;
  std::size_t first = 0;
  // Runs one step past the last time so that the final stretch is closed too; the size test then
  // keeps times[i] from being read. With no times the loop body never runs.
  for (std::size_t i = 1; i <= times.size(); ++i) {
    if (i < times.size() && time_distance(times[i], times[i - 1]) <= kMaxPingGapMs) continue;
    if (i - first >= kMinRunPings && time_distance(times[i - 1], times[first]) > kMinRunSpanMs) {
      runs.push_back({times[first], times[i - 1]});
    }
    first = i;
  }
  return runs;
}

// Turns the pings of one line end into fixes in time order, with speed and course from the
// previous usable ping. The starts must already be sorted by time, because the cursor only moves
// forward.
std::vector<VkxMarkFix> build_vkx_mark_track(std::span<const VkxLinePing> pings,
                                             std::span<const VkxStartPoint> start_points) {
  std::vector<VkxLinePing> kept;
  for (const VkxLinePing& p : pings) {
    if (usable(p)) kept.push_back(p);
  }
  const auto earlier = [](const VkxLinePing& a, const VkxLinePing& b) { return a.time < b.time; };
  if (!std::is_sorted(kept.begin(), kept.end(), earlier)) std::stable_sort(kept.begin(), kept.end(), earlier);
  std::vector<VkxMarkFix> fixes;
  fixes.reserve(kept.size());
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const VkxLinePing& p = kept[i];
    VkxMarkFix fix;
    fix.time = p.time;
    fix.latitude = p.latitude;
    fix.longitude = p.longitude;
    while (cursor < start_points.size() && start_points[cursor].time < p.time) ++cursor;
    // The cursor is at the first start not earlier than this ping. With starts at 100000 and
    // 400000, a ping at 50000 lies in the window from 40000 and belongs to race 1, as does a ping
    // exactly at 100000. A ping at 100001 looks to the second start, whose window opens at 340000,
    // and gets no race.
    if (cursor < start_points.size()) {
      const std::int64_t s = start_points[cursor].time;
      // Clamped so that a start near the smallest int64 does not overflow the subtraction.
      const std::int64_t window_start =
          s < std::numeric_limits<std::int64_t>::min() + kPreStartWindowMs ? std::numeric_limits<std::int64_t>::min()
                                                                            : s - kPreStartWindowMs;
      if (p.time >= window_start) {
        fix.startTs = s;
        // Race numbers are one-based positions in the sorted starts.
        fix.raceNumber = static_cast<std::uint32_t>(std::min<std::size_t>(cursor + 1, UINT32_MAX));
      }
    }
    if (i > 0) {
      const VkxLinePing& prev = kept[i - 1];
      // In seconds. Two pings with the same time give 0 and skip both branches, which avoids a
      // division by zero and leaves speed and course unset by this code.
      const double dt = static_cast<double>(time_distance(p.time, prev.time)) / 1000.0;
      if (dt > 0 && p.latitude == prev.latitude && p.longitude == prev.longitude) {
        // A mark that stayed put (the usual ping of an anchored unit): no distance and no course.
        fix.sog = 0.0f;
      } else if (dt > 0) {
        const double distance = great_circle_distance_m(prev.latitude, prev.longitude, p.latitude, p.longitude);
        if (std::isfinite(distance)) fix.sog = static_cast<float>(distance / dt * kVkxKnotsPerMetrePerSecond);
        if (auto course = great_circle_bearing_deg(prev.latitude, prev.longitude, p.latitude, p.longitude)) {
          fix.cog = static_cast<float>(*course);
        }
      }
    }
    fixes.push_back(fix);
  }
  return fixes;
}

VkxStartLineAnalysis analyse_vkx_start_line(const VkxLocationRows& rows, std::span<const VkxLinePing> pings,
                                            std::span<const std::int64_t> start_times,
                                            std::span<const VkxTimerEvent> timer_events) {
  std::vector<VkxLinePing> pins, rcs;
  // These vectors must not change after this loop, since the nearest-ping lookups and the start
  // pairs point into them.
  for (const VkxLinePing& p : pings) (p.side == kPinSide ? pins : rcs).push_back(p);

  std::vector<VkxStartPoint> starts;
  for (std::int64_t t : start_times) {
    const std::size_t r = vkx_nearest_row(rows.time, t);
    const double lat = rows.latitude[r], lon = rows.longitude[r];
    // A start without a valid position is dropped here, so it gets no race number and is missing
    // from the start counts below.
    if (in_range(lat, lon)) starts.push_back({t, lat, lon});
  }
  // Needed by the cursor in build_vkx_mark_track, and it makes the first start or pair the
  // earliest one.
  std::stable_sort(starts.begin(), starts.end(), [](const VkxStartPoint& a, const VkxStartPoint& b) { return a.time < b.time; });

  const bool continuous = continuous_feed(vkx_continuous_ping_runs(pins), vkx_continuous_ping_runs(rcs));

  const NearestPing nearest_pin(pins), nearest_rc(rcs);
  std::vector<StartPair> pairs;
  if (continuous && !pins.empty() && !rcs.empty()) {
    for (const VkxStartPoint& s : starts) {
      const VkxLinePing& pin = nearest_pin.at(s.time);
      if (pin.latitude == 0 && pin.longitude == 0) continue;
      const VkxLinePing& rc = nearest_rc.at(s.time);
      if (usable(rc)) pairs.push_back({"racesense", s, &pin, &rc});
    }
  }
  std::optional<StartPair> chosen;
  if (!pairs.empty()) {
    chosen = pairs.front();
  } else if (!pins.empty() && !rcs.empty()) {
    // Also reached when the feed is continuous but gave no pair. The earliest start whose nearest
    // pings are both usable wins; a start with an unusable nearest ping is passed over rather than
    // matched to a ping further away.
    for (const VkxStartPoint& s : starts) {
      const VkxLinePing& pin = nearest_pin.at(s.time);
      const VkxLinePing& rc = nearest_rc.at(s.time);
      if (usable(pin) && usable(rc)) {
        chosen = StartPair{"manual", s, &pin, &rc};
        break;
      }
    }
  }

  VkxStartLineAnalysis out;
  if (chosen) {
    out.raceStartTime = chosen->start.time;
    out.portStart = std::pair{chosen->port->latitude, chosen->port->longitude};
    out.stbdStart = std::pair{chosen->stbd->latitude, chosen->stbd->longitude};
  } else if (!starts.empty()) {
    // With no pair the race start time is still reported, but no line ends are set.
    out.raceStartTime = starts.front().time;
  }

  json::Array race_sense, manual, events;
  // The two modes exclude each other: a continuous feed fills only the RaceSense sets, otherwise
  // only the manual pings and start events are filled.
  if (continuous) {
    for (const StartPair& pair : pairs) race_sense.push_back(json::contract_to_value(vkx_start_pair_object(pair, true)));
  } else {
    manual = line_end_start_events(pins, rcs);
    // Being stable, this keeps a pin ping ahead of a committee-boat ping with the same time.
    std::stable_sort(manual.begin(), manual.end(), [](const json::Value& a, const json::Value& b) { return ts_of(a) < ts_of(b); });
    events = start_time_start_events(starts);
  }
  std::uint64_t manual_port = 0, manual_stbd = 0;
  // Counted before the array is moved into startEvents below; afterwards its contents could no
  // longer be relied on.
  for (const json::Value& e : manual) {
    const json::Value* type = e.find("eventType");
    if (!type || !type->is_string()) continue;
    manual_port += type->as_string() == "port_end" ? 1 : 0;
    manual_stbd += type->as_string() == "stbd_end" ? 1 : 0;
  }
  out.startEvents = json::make_object({{"raceSense", std::move(race_sense)},
                                       {"manual", std::move(manual)},
                                       {"events", std::move(events)},
                                       {"defaultStartSet", chosen ? json::contract_to_value(vkx_start_pair_object(*chosen, false))
                                                                  : json::Value()}});

  if (continuous) {
    out.markTracks.push_back({build_vkx_mark_track(pins, starts), kPinSide});
    out.markTracks.push_back({build_vkx_mark_track(rcs, starts), kCommitteeBoatSide});
  }
  // Gives 0 when no track was built, which is the case for every feed that is not continuous.
  auto track_rows = [&](std::uint8_t side) -> std::uint64_t {
    for (const VkxMarkTrack& t : out.markTracks) {
      if (t.side == side) return t.fixes.size();
    }
    return 0;
  };
  std::uint64_t race_ends = 0;
  for (const VkxTimerEvent& e : timer_events) race_ends += e.type == kVkxRaceEnd ? 1 : 0;

  json::Object& stats = out.eventStats;
  stats.insert("lineEventsTotal", static_cast<std::uint64_t>(pings.size()));
  stats.insert("pinEvents", static_cast<std::uint64_t>(pins.size()));
  stats.insert("rcEvents", static_cast<std::uint64_t>(rcs.size()));
  stats.insert("startTimeEvents", static_cast<std::uint64_t>(starts.size()));
  stats.insert("raceEndTimeEvents", race_ends);
  stats.insert("selectedPairs", chosen ? 1u : 0u);
  stats.insert("raceSenseSets", static_cast<std::uint64_t>(pairs.size()));
  stats.insert("raceSenseMarkPortRows", track_rows(kPinSide));
  stats.insert("raceSenseMarkStbdRows", track_rows(kCommitteeBoatSide));
  stats.insert("manualPingEvents", manual_port + manual_stbd);
  stats.insert("manualPortPingEvents", manual_port);
  stats.insert("manualStbdPingEvents", manual_stbd);
  stats.insert("raceSenseMode", continuous);
  stats.insert("raceSenseClassification", continuous ? "continuous_endpoint_feed" : "manual_or_unproven");
  stats.insert("compatibilityDefaultSource", chosen ? std::string(chosen->source) : std::string());
  // Starts that found no RaceSense pair: 5 starts with 3 pairs give 2. Outside continuous mode
  // this is 0.
  stats.insert("ignoredStartTimeEvents",
               continuous && starts.size() > pairs.size() ? static_cast<std::uint64_t>(starts.size() - pairs.size()) : 0u);
  return out;
}

}  // namespace bw::core
