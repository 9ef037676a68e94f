// TF35 start events from the start-line columns of every row.
#include "brightwake/core/imports/csv/tf35_start_events.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/import_metadata.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

constexpr double kStartEventMsPerMinute = 60000.0;

// What is serialised under "vkxStartEvents". The builder below fills raceSense and, when that has
// an entry, defaultStartSet; manual stays an empty list.
struct Tf35StartSets {
  std::vector<Tf35StartEvent> raceSense;
  std::vector<json::Value> manual;
  std::optional<Tf35StartEvent> defaultStartSet;

  static const json::RecordSpec& json_record() {
    using json::field;
    static const json::RecordSpec record_spec("Tf35StartSets", {
        field("raceSense", &Tf35StartSets::raceSense),
        field("manual", &Tf35StartSets::manual),
        field("defaultStartSet", &Tf35StartSets::defaultStartSet),
    });
    return record_spec;
  }
};

// The members are filled by position in find_columns, so a change of order here must be made there
// too, or latitudes and longitudes would swap without a type error.
struct Columns {
  std::size_t timestamp, timetogun, portlat, portlon, stbdlat, stbdlon;
};

std::optional<std::size_t> start_event_first_index(std::span<const std::string> cells, std::string_view name) {
  auto it = std::find(cells.begin(), cells.end(), name);
  if (it == cells.end()) return std::nullopt;
  return static_cast<std::size_t>(it - cells.begin());
}

// All six columns are needed: a header lacking one gives no result, and the caller then returns
// the class metadata without start events.
std::optional<Columns> find_columns(std::span<const std::string> header) {
  auto ts = start_event_first_index(header, "timestamp");
  auto ttg = start_event_first_index(header, "timetogun");
  auto plat = start_event_first_index(header, "portlat");
  auto plon = start_event_first_index(header, "portlon");
  auto slat = start_event_first_index(header, "stbdlat");
  auto slon = start_event_first_index(header, "stbdlon");
  if (!ts || !ttg || !plat || !plon || !slat || !slon) return std::nullopt;
  return Columns{*ts, *ttg, *plat, *plon, *slat, *slon};
}

// A NaN fails because its comparisons are false. A zero in one coordinate is accepted, so 0, 5
// passes, while the pair 0, 0 is refused.
bool valid_end(double lat, double lon) {
  return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 && !(lat == 0.0 && lon == 0.0);
}

// The start a row estimates: its time plus the time to the gun, taken as the whole minute when it lies
// within the tolerance of one.
std::int64_t snapped_start_time(double estimate) {
  // An estimate of 120400 ms is 2.007 minutes, which rounds to 120000, a distance of 400 ms. If
  // the tolerance covers 400 the start is 120000, otherwise it stays 120400.
  const double minute = round_half_away(estimate / kStartEventMsPerMinute) * kStartEventMsPerMinute;
  const double start = std::fabs(minute - estimate) <= kTf35StartToleranceMs ? minute : estimate;
  // An estimate that was not snapped may carry a fraction of a millisecond, and a huge one may not
  // fit 64 bits, hence the rounding and the saturating conversion.
  return saturating_i64(round_half_away(start));
}

// Holds the event of a row under its start time's decimal text unless the held one came from a row at
// least as close to the gun; on equal offsets the earlier row stays.
void hold_start_event(std::map<std::string, Tf35StartCandidate>& held, Tf35StartCandidate candidate) {
  std::string key = std::to_string(candidate.event.startTime);
  auto it = held.find(key);
  if (it == held.end()) {
    held.emplace(std::move(key), std::move(candidate));
  } else if (candidate.offsetMs < it->second.offsetMs) {
    it->second = std::move(candidate);
  }
}

}  // namespace

const json::RecordSpec& Tf35StartOffsets::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("Tf35StartOffsets", {
      field("port", &Tf35StartOffsets::port),
      field("stbd", &Tf35StartOffsets::stbd),
  });
  return record_spec;
}

const json::RecordSpec& Tf35StartEvent::json_record() {
  using json::field;
  using R = Tf35StartEvent;
  static const json::RecordSpec record_spec("Tf35StartEvent", {
      field("sourceMode", &R::sourceMode),
      field("startTime", &R::startTime),
      field("port", &R::port),
      field("stbd", &R::stbd),
      field("midpoint", &R::midpoint),
      field("offsetsMs", &R::offsetsMs),
  });
  return record_spec;
}

// Formats are tried in the order of their numeric ids and the first that parses wins, so an
// ambiguous cell is read by the lowest matching id. The enumerators must run from 0 without holes
// up to the count.
std::optional<std::int64_t> parse_timestamp_cell_any_format(std::string_view cell) {
  for (int id = 0; id < kCsvTimestampFormatCount; ++id) {
    if (auto ms = parse_timestamp_cell(cell, static_cast<CsvTimestampFormat>(id))) return ms;
  }
  return std::nullopt;
}

// Takes the map by value so the events can be moved out. They come out in the text order of the
// keys, where "1000" precedes "999", so a caller that needs time order has to sort them.
std::vector<Tf35StartEvent> strip_start_event_offsets(std::map<std::string, Tf35StartCandidate> held) {
  std::vector<Tf35StartEvent> events;
  events.reserve(held.size());
  for (auto& [key, candidate] : held) events.push_back(std::move(candidate.event));
  return events;
}

// Keeps one event for each distinct start time, taken from the row nearest the gun, and adds the
// earliest start's time and line ends to the class metadata.
json::Value build_tf35_start_events_patch(std::span<const std::string_view> lines, std::size_t header_line_index,
                                          std::span<const std::string> header_cells) {
  json::Value patch = build_tf35_class_metadata();
  const std::optional<Columns> columns = find_columns(header_cells);
  if (!columns) return patch;

  std::map<std::string, Tf35StartCandidate> held;
  std::vector<std::string> cells;
  auto number_at = [&cells](std::size_t i) -> std::optional<double> {
    // A row shorter than the header gives an empty value here instead of a read past the end, and
    // the row is then skipped.
    return i < cells.size() ? parse_finite_number_cell(cells[i]) : std::nullopt;
  };
  for (std::size_t li = header_line_index + 1; li < lines.size(); ++li) {
    const std::string_view line = bw::trim(lines[li]);
    if (line.empty()) continue;
    split_delimited_line_into(line, U',', cells);
    if (columns->timestamp >= cells.size()) continue;
    const std::optional<std::int64_t> t = parse_timestamp_cell_any_format(cells[columns->timestamp]);
    if (!t) continue;
    const std::optional<double> to_gun_s = number_at(columns->timetogun);
    const auto plat = number_at(columns->portlat), plon = number_at(columns->portlon);
    const auto slat = number_at(columns->stbdlat), slon = number_at(columns->stbdlon);
    if (!to_gun_s || !plat || !plon || !slat || !slon) continue;
    if (!valid_end(*plat, *plon) || !valid_end(*slat, *slon)) continue;
    // The time to the gun is in seconds and positive before the start. A row at 1020000 - 20000 =
    // 1000000 ms with 20 s to go gives 1020000; one at 1025000 with -5 gives the same start.
    const double estimate = static_cast<double>(*t) + *to_gun_s * 1000.0;
    // Both inputs are finite, but the multiplication by 1000 can still overflow to infinity.
    if (!std::isfinite(estimate)) continue;

    Tf35StartCandidate candidate;
    Tf35StartEvent& e = candidate.event;
    e.startTime = snapped_start_time(estimate);
    // Measured from the snapped start and without sign, so rows before and after the gun compete
    // equally: in the example above the offset of 5000 replaces the one of 20000.
    candidate.offsetMs = std::fabs(static_cast<double>(*t) - static_cast<double>(e.startTime));
    // Each end is stamped with the row's own time, not with the start time.
    e.port = {"port", *t, *plat, *plon};
    e.stbd = {"stbd", *t, *slat, *slon};
    e.midpoint = start_line_midpoint(e.port, e.stbd);
    // Both ends come from the same row, so their offsets are equal.
    e.offsetsMs = {candidate.offsetMs, candidate.offsetMs};
    hold_start_event(held, std::move(candidate));
  }

  Tf35StartSets sets;
  sets.raceSense = strip_start_event_offsets(std::move(held));
  // The map was ordered by decimal text, so a numeric sort is needed before front() can stand for
  // the earliest start.
  std::stable_sort(sets.raceSense.begin(), sets.raceSense.end(),
                   [](const Tf35StartEvent& a, const Tf35StartEvent& b) { return a.startTime < b.startTime; });
  if (!sets.raceSense.empty()) sets.defaultStartSet = sets.raceSense.front();
  json::Object& out = patch.as_object();
  // Without a usable row these keys are left out entirely, so no zero time or position is written.
  if (sets.defaultStartSet) {
    const Tf35StartEvent& first = *sets.defaultStartSet;
    out.insert("raceStartTime", first.startTime);
    out.insert("portStartLat", first.port.lat);
    out.insert("portStartLon", first.port.lon);
    out.insert("stbdStartLat", first.stbd.lat);
    out.insert("stbdStartLon", first.stbd.lon);
  }
  // Written even when no row qualified, with an empty raceSense; the key is absent when the header
  // lacked a needed column.
  out.insert("vkxStartEvents", json::contract_to_value(sets));
  return patch;
}

}  // namespace bw::core
