// Start events of VKX sources merged into one log: RaceSense pairs by start time, manual pings and
// start times joined and cleaned, the earliest default start set giving the race start and the line.
#include <algorithm>
#include <map>

#include "brightwake/core/imports/vkx/vkx.h"

namespace bw::core {

namespace {

// Both integer forms of a JSON number are accepted. A missing key, a value of another type and an
// unsigned value above INT64_MAX all give nullopt, so no value wraps to a negative time.
std::optional<std::int64_t> integer_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  if (!m) return std::nullopt;
  if (m->is_signed()) return m->as_signed();
  if (m->is_unsigned() && m->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(m->as_unsigned());
  }
  return std::nullopt;
}

const json::Array* array_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_array() ? &m->as_array() : nullptr;
}

// Accepts a null parent, so a missing line end and a missing coordinate both come out as JSON
// null.
json::Value member_or_null(const json::Value* v, std::string_view key) {
  const json::Value* m = v ? v->find(key) : nullptr;
  return m ? *m : json::Value();
}

// The sort is stable: items with equal times keep the order of their sources. An item without an
// integer "ts" sorts as time 0.
void sort_by_ts(json::Array& items) {
  std::stable_sort(items.begin(), items.end(), [](const json::Value& a, const json::Value& b) {
    return integer_member(a, "ts").value_or(0) < integer_member(b, "ts").value_or(0);
  });
}

}  // namespace

void merge_vkx_start_events(json::Value& merged_meta, const std::vector<ParsedImportSource>& sources) {
  std::map<std::int64_t, json::Value> race_sense;
  json::Array manual, events;
  std::optional<json::Value> best;
  std::int64_t best_start = 0;
  for (const ParsedImportSource& source : sources) {
    const json::Value* doc = source.log.meta.find("vkxStartEvents");
    if (!doc || !doc->is_object()) continue;
    if (const json::Array* pairs = array_member(*doc, "raceSense")) {
      for (const json::Value& pair : *pairs) {
        // try_emplace keeps the first pair seen for a start time, so earlier sources win. The
        // map's key order later writes the pairs out by ascending time.
        if (auto start = integer_member(pair, "startTime")) race_sense.try_emplace(*start, pair);
      }
    }
    if (const json::Array* pings = array_member(*doc, "manual")) manual.insert(manual.end(), pings->begin(), pings->end());
    if (const json::Array* list = array_member(*doc, "events")) events.insert(events.end(), list->begin(), list->end());
    if (const json::Value* set = doc->find("defaultStartSet")) {
      auto start = integer_member(*set, "startTime");
      // The strict comparison leaves a tie with the earlier source: starts of 500, 300 and 300
      // select the second set.
      if (start && (!best || *start < best_start)) {
        best = *set;
        best_start = *start;
      }
    }
  }

  sort_by_ts(manual);
  json::Array pings;
  for (json::Value& ping : manual) {
    // Whole values are compared, and only with the last ping kept, so two different pings of the
    // same time both stay.
    if (!pings.empty() && ping == pings.back()) continue;
    pings.push_back(std::move(ping));
  }
  sort_by_ts(events);
  json::Array start_times;
  for (json::Value& event : events) {
    auto ts = integer_member(event, "ts");
    // Here the time alone decides, and the first event at a time stays. The test on `ts` is needed
    // because two empty optionals compare equal, which would fold all events without a time into
    // one.
    if (!start_times.empty() && ts && ts == integer_member(start_times.back(), "ts")) continue;
    start_times.push_back(std::move(event));
  }

  if (!merged_meta.is_object()) return;
  json::Array pairs;
  for (auto& [start, pair] : race_sense) pairs.push_back(std::move(pair));
  // These point into `best`, so the coordinates must be copied out before the last insert moves
  // `best` away.
  const json::Value* port = best ? best->find("port") : nullptr;
  const json::Value* stbd = best ? best->find("stbd") : nullptr;
  json::Object& m = merged_meta.as_object();
  m.insert("raceStartTime", best ? member_or_null(&*best, "startTime") : json::Value());
  m.insert("portStartLat", member_or_null(port, "lat"));
  m.insert("portStartLon", member_or_null(port, "lon"));
  m.insert("stbdStartLat", member_or_null(stbd, "lat"));
  m.insert("stbdStartLon", member_or_null(stbd, "lon"));
  m.insert("vkxStartEvents", json::make_object({{"raceSense", std::move(pairs)},
                                                {"manual", std::move(pings)},
                                                {"events", std::move(start_times)},
                                                {"defaultStartSet", best ? std::move(*best) : json::Value()}}));
}

}  // namespace bw::core
