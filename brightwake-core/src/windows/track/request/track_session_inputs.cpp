// The track window's column requests, samples, imported events and small column steps.
#include "brightwake/core/windows/track/request/track_session_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "brightwake/core/text/line_split.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/core/windows/track/request/track_labels.h"

namespace bw::core {

namespace {

constexpr std::string_view kTrackBaseKeys[] = {"ts", "lat", "lon", "declination_deg", "x", "y",
                                               "updistabs", "upwindleg", "vmg"};
constexpr std::string_view kTrackLegRaceKeys[] = {"leg",  "leg_kind",    "sailgp_leg",       "sailgp_leg_kind",
                                                  "trk_leg_num_unk", "trk_leg_num", "race", "sailgp_race",
                                                  "trk_race_num_unk", "trk_race_num"};
// Requested per log only while board_movements_enabled holds for the request.
constexpr std::string_view kBoardHeightKeys[] = {"LENGTH_DB_H_P_mm", "LENGTH_DB_H_S_mm"};

// A JSON number, or a string that reads as one; finite only.
std::optional<double> finite_number_or_text(const json::Value* value) {
  // Callers pass the result of find straight in, so an absent key arrives as null and reads as no
  // number.
  if (value == nullptr) return std::nullopt;
  std::optional<double> number;
  if (value->is_unsigned()) number = static_cast<double>(value->as_unsigned());
  else if (value->is_signed()) number = static_cast<double>(value->as_signed());
  else if (value->is_float()) number = value->as_float();
  else if (value->is_string()) number = parse_decimal_number(value->as_string());
  // Dropping NaN and infinities here means the callers, which round the result to an integer, need
  // no check of their own.
  if (number && std::isfinite(*number)) return number;
  return std::nullopt;
}

// The view's value at each listed row, read as its stored type; rows past the view are NaN.
template <class T>
void gather_angle_rows(std::span<const std::int32_t> source_index, const TrackColumnView& view, std::span<float> out) {
  // Levels list rows one after another in long stretches: such a block inside the view is read in one go.
  constexpr std::size_t block = 16;
  // Tests whether the 16 rows from i on form one unbroken run inside the view. The caller must
  // make sure that 16 entries remain. For a first row of 100 the view needs at least 116 values
  // and the last entry must be 115; these cheap tests come before the middle is looked at.
  const auto consecutive = [&](std::size_t i) {
    const std::int64_t first = source_index[i];
    if (first < 0 || static_cast<std::uint64_t>(first) + block > view.length ||
        source_index[i + block - 1] != first + static_cast<std::int64_t>(block - 1)) {
      return false;
    }
    // Matching ends do not prove the run, as a repeated row and a gap can cancel out, so the 14
    // entries between them are compared too.
    bool all = true;
    for (std::size_t j = 1; j + 1 < block; ++j) all &= source_index[i + j] == first + static_cast<std::int64_t>(j);
    return all;
  };
  const std::size_t n = source_index.size();
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= block && consecutive(i)) {
      T v[block];
      // The view is raw bytes, so the row is scaled by sizeof(T) and the values are copied out,
      // which needs no alignment of the data.
      std::memcpy(v, view.data + static_cast<std::uint64_t>(source_index[i]) * sizeof(T), sizeof v);
      // An int32 passes through double exactly, so the only rounding is the final step to float.
      for (std::size_t j = 0; j < block; ++j) out[i + j] = static_cast<float>(static_cast<double>(v[j]));
      i += block;
      continue;
    }
    // After a failed run test, up to 16 rows are read singly before the test is tried again, so
    // scattered rows cost one test per 16. This loop moves i itself and also handles a tail
    // shorter than a block.
    for (const std::size_t stop = std::min(n, i + block); i < stop; ++i) {
      const std::int32_t s = source_index[i];
      float value = std::numeric_limits<float>::quiet_NaN();
      if (s >= 0 && static_cast<std::uint64_t>(s) < view.length) {
        T v;
        std::memcpy(&v, view.data + static_cast<std::uint64_t>(s) * sizeof(T), sizeof(T));
        value = static_cast<float>(static_cast<double>(v));
      }
      out[i] = value;
    }
  }
}

// Fills out with one column of the log, picked by the member pointer. A log without bytes, views
// that cannot be resolved and an unsupported type all end in the fill below, so out is NaN
// throughout instead of the call failing.
void gather_angles(std::span<const std::int32_t> source_index, const TrackSourceLog& source,
                   TrackColumnView TrackColumnViews::*column, std::span<float> out) {
  const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;
  // The type is settled once for the column, not per row.
  switch (views ? ((*views).*column).type : TrackColumnType::unsupported) {
    // Dereferencing views is valid in these three cases, because an empty optional was already
    // mapped to unsupported.
    case TrackColumnType::f64: return gather_angle_rows<double>(source_index, (*views).*column, out);
    case TrackColumnType::f32: return gather_angle_rows<float>(source_index, (*views).*column, out);
    case TrackColumnType::i32: return gather_angle_rows<std::int32_t>(source_index, (*views).*column, out);
    case TrackColumnType::unsupported: break;
  }
  std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
}

}  // namespace

// Lists the requests log by log, in the order of the handles. Repeats are kept: with "vmg" as the
// value metric, each log asks for it twice, once as the metric and once as a base key.
std::vector<ValueColumnRequest> collect_track_column_keys(const TrackWindowRequest& request,
                                                          std::span<const std::uint64_t> visible_log_handles,
                                                          const TrackChosenLegKeys& chosen_leg_keys) {
  // These are views into the request and the constant tables; add copies each key into its own
  // string, so the result does not depend on the request's lifetime.
  std::vector<std::string_view> keys = {request.value_metric_key, request.color_metric_key};
  keys.insert(keys.end(), std::begin(kTrackBaseKeys), std::end(kTrackBaseKeys));
  if (request.settings.show_values_along_track) {
    // With no metric of its own, the display along the track uses the main value metric.
    keys.push_back(request.settings.values_along_track_metric_key.empty() ? std::string_view(request.value_metric_key)
                                                                          : request.settings.values_along_track_metric_key);
  }
  keys.insert(keys.end(), std::begin(kTrackLegRaceKeys), std::end(kTrackLegRaceKeys));
  const bool boards = board_movements_enabled(request);
  std::vector<ValueColumnRequest> out;
  const auto add = [&](std::uint64_t handle, std::string_view key) {
    // Trimming only decides whether a key is blank; the key itself is stored with its spaces.
    if (!trim(key).empty()) out.push_back({handle, std::string(key), std::nullopt});
  };
  for (const std::uint64_t handle : visible_log_handles) {
    for (const std::string_view key : keys) add(handle, key);
    if (const auto chosen = chosen_leg_keys.find(handle); chosen != chosen_leg_keys.end()) {
      add(handle, chosen->second.first);
      add(handle, chosen->second.second);
    }
    if (boards) {
      for (const std::string_view key : kBoardHeightKeys) add(handle, key);
    }
  }
  return out;
}

// Time and position are required, so a gap in any of the three drops the whole row. The cog and
// heading columns may be null, and a gap there only leaves that field empty.
std::optional<TrackSample> read_track_sample(const ResidentColumn& ts, const ResidentColumn& lat,
                                             const ResidentColumn& lon, const ResidentColumn* cog,
                                             const ResidentColumn* heading, std::uint64_t row) {
  const auto t = value_at(ts, row), a = value_at(lat, row), o = value_at(lon, row);
  if (!t || !a || !o) return std::nullopt;
  TrackSample sample{*t, *a, *o, {}, {}, {}, {}};
  if (cog) sample.cog = value_at(*cog, row);
  if (heading) sample.heading = value_at(*heading, row);
  return sample;
}

// Turns one element into an event, or nothing if it is of another type, has no usable time or
// repeats an earlier one. The caller must pass the same set for all elements of a log, since the
// set is what recognises repeats.
std::optional<ImportedManeuverEvent> read_imported_maneuver_event(std::set<std::pair<std::string, std::int64_t>>& seen,
                                                                  const json::Value& element) {
  const json::Value* type_value = element.find("type");
  const std::string type = type_value && type_value->is_string() ? ascii_lower(trim(type_value->as_string())) : "";
  if (type != "tack" && type != "gybe") return std::nullopt;
  std::optional<double> ts = finite_number_or_text(element.find("eventTs"));
  // The second time is used when the first is missing and also when it is present but unreadable.
  if (!ts) ts = finite_number_or_text(element.find("htwTs"));
  if (!ts) return std::nullopt;
  // Repeats are matched on type and rounded time, while the event keeps its exact time. Tacks at
  // 1000.2 and 1000.4 share the key 1000 and the second is dropped; a gybe at 1000.2 is kept.
  if (!seen.emplace(type, saturating_i64(round_half_away(*ts))).second) return std::nullopt;
  ImportedManeuverEvent event{std::nullopt, std::nullopt, type, *ts};
  if (const json::Value* values = element.find("values")) {
    // Each figure is optional by itself, and values too large for 64 bits are held at the limit by
    // the saturating conversion.
    if (auto u = finite_number_or_text(values->find("updistm"))) event.updistm = saturating_i64(round_half_away(*u));
    if (auto l = finite_number_or_text(values->find("lossm"))) event.lossm = saturating_i64(round_half_away(*l));
  }
  return event;
}

std::vector<ImportedManeuverEvent> collect_imported_tack_gybe_events(const ResidentLog& log) {
  std::vector<ImportedManeuverEvent> out;
  if (!log.maneuver_data) return out;
  const json::Value* events = log.maneuver_data->find("events");
  if (events == nullptr || !events->is_array()) return out;
  // Repeats are removed in file order, before the sort, so the event listed first survives even if
  // a later duplicate has a slightly earlier time.
  std::set<std::pair<std::string, std::int64_t>> seen;
  for (const json::Value& element : events->as_array()) {
    if (auto e = read_imported_maneuver_event(seen, element)) out.push_back(std::move(*e));
  }
  // The stable sort leaves a tack and a gybe with equal times in file order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return total_order_less(a.ts, b.ts); });
  return out;
}

std::string format_i32_decimal(std::int32_t value) { return std::to_string(value); }

// The span out must hold at least as many entries as source_index; entries beyond that count are
// left untouched.
void gather_course_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source, std::span<float> out) {
  gather_angles(source_index, source, &TrackColumnViews::cog, out.first(source_index.size()));
}

void gather_heading_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source, std::span<float> out) {
  gather_angles(source_index, source, &TrackColumnViews::heading, out.first(source_index.size()));
}

std::vector<float> gather_course_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source) {
  std::vector<float> out(source_index.size());
  gather_course_column(source_index, source, out);
  return out;
}

std::vector<float> gather_heading_column(std::span<const std::int32_t> source_index, const TrackSourceLog& source) {
  std::vector<float> out(source_index.size());
  gather_heading_column(source_index, source, out);
  return out;
}

// Appends the positions, not the rows, of the required rows found in this level, strictly between
// lower and upper. The level must be sorted ascending for the binary search. With level rows 0, 4,
// 9, 12, required rows 4, 5, 12 and limits 0 and 3, only position 1 is added: 5 is absent and 12
// sits on the upper limit.
void locate_required_points(std::span<const std::uint32_t> level_rows, std::span<const std::int32_t> required_rows,
                            std::uint64_t lower, std::uint64_t upper, std::vector<std::uint64_t>& out) {
  for (const std::int32_t q : required_rows) {
    // Cast to unsigned, -1 would be searched for as 4294967295.
    if (q < 0) continue;
    const auto found = std::lower_bound(level_rows.begin(), level_rows.end(), static_cast<std::uint32_t>(q));
    if (found == level_rows.end() || *found != static_cast<std::uint32_t>(q)) continue;
    const std::uint64_t p = static_cast<std::uint64_t>(found - level_rows.begin());
    if (p > lower && p < upper) out.push_back(p);
  }
}

std::vector<double> decode_f64_chunks(ByteSpan bytes) {
  // Trailing bytes that do not fill a double are ignored: 20 bytes give two values.
  std::vector<double> out(bytes.size() / 8);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 8);  // little-endian hosts only
  return out;
}

std::vector<std::string> board_direction_texts(std::span<const TrackBoardEvent> group) {
  std::vector<std::string> out;
  out.reserve(group.size());
  for (const TrackBoardEvent& e : group) out.emplace_back(e.is_down ? "down" : "up");
  return out;
}

void order_board_movement_groups(std::vector<std::vector<TrackBoardEvent>>& groups) {
  // A group is placed by its last event. An empty group has no time and counts as NaN, which a
  // plain < could not order consistently for the sort.
  const auto last_ts = [](const std::vector<TrackBoardEvent>& g) { return g.empty() ? kNan : g.back().ts; };
  std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
    return total_order_less(last_ts(a), last_ts(b));
  });
}

}  // namespace bw::core
