// Migration of the older Events state into line observations and a line selection.
#include "brightwake/core/lines/legacy_events_migration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

using json::field;

const json::RecordSpec& LinesMigrationSummary::json_record() {
  using S = LinesMigrationSummary;
  static const json::RecordSpec record_spec("LinesMigrationSummary", {
                                                                         field("checksum", &S::checksum),
                                                                         field("sourceCount", &S::source_count),
                                                                         field("convertedCount", &S::converted_count),
                                                                         field("skippedCount", &S::skipped_count),
                                                                     });
  return record_spec;
}

namespace {

struct OriginRecord {
  std::string source;
  std::string source_mode;
  std::string provider;
  std::string log_id;
  std::string team;
  std::string key;
};

std::string string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? std::string(trim(v->as_string())) : std::string();
}

std::optional<double> number_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  double x = 0;
  if (v == nullptr || !v->is_number() || !v->to_double(x)) return std::nullopt;
  return x;
}

std::optional<double> finite_member(const json::Value& object, std::string_view key) {
  const auto x = number_member(object, key);
  return x && std::isfinite(*x) ? x : std::nullopt;
}

const json::Array* array_member(const json::Value& value, std::string_view key) {
  const json::Value* v = value.find(key);
  return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

const json::Value* object_member(const json::Value& value, std::string_view key) {
  const json::Value* v = value.find(key);
  return v != nullptr && v->is_object() ? v : nullptr;
}

// A UUID-shaped text from the two hash lanes, with the version and variant digits of a v5 UUID.
std::string uuid_from_hash(std::string_view text) {
  const LineHash128 h = line_hash128(text);
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", h.a >> 32, (h.a >> 16) & 0xffff, (h.a & 0x0fff) | 0x5000,
                     ((h.b >> 48) & 0x3fff) | 0x8000, h.b & 0xffffffffffffULL);
}

OriginRecord origin_record(const json::Value* origin, std::string_view event_source, std::string_view event_mode,
                           std::string team) {
  OriginRecord r;
  if (origin != nullptr) {
    r.source = string_member(*origin, "source");
    r.source_mode = string_member(*origin, "sourceMode");
    r.provider = string_member(*origin, "provider");
    r.log_id = string_member(*origin, "logId");
    team = string_member(*origin, "team");
  }
  if (r.source.empty()) r.source = event_source;
  if (r.source_mode.empty()) r.source_mode = event_mode;
  r.team = std::move(team);
  r.key = fmt::format("{}|{}|{}|{}|{}", normalize_line_token(r.source), normalize_line_token(r.source_mode),
                      normalize_line_token(r.provider), r.log_id, r.team);
  return r;
}

// The event's origins, then one per boat name that no origin's team names, or one empty origin;
// distinct by key, in key order. Read in place: nothing of the event is copied.
std::vector<OriginRecord> origin_records(const json::Value& event) {
  const std::string event_source = string_member(event, "source");
  const std::string event_mode = string_member(event, "sourceMode");
  const json::Array* listed = array_member(event, "origins");
  std::set<std::string> teams;
  if (listed != nullptr) {
    for (const json::Value& origin : *listed) teams.insert(string_member(origin, "team"));
  }
  std::map<std::string, OriginRecord> records;
  const auto add = [&](OriginRecord r) { records.try_emplace(r.key, std::move(r)); };
  if (listed != nullptr) {
    for (const json::Value& origin : *listed) add(origin_record(&origin, event_source, event_mode, {}));
  }
  std::set<std::string> boats;
  if (const json::Array* names = array_member(event, "boatNames")) {
    for (const json::Value& name : *names) {
      if (name.is_string() && !trim(name.as_string()).empty()) boats.emplace(trim(name.as_string()));
    }
  }
  for (const std::string& boat : boats) {
    if (!teams.contains(boat)) add(origin_record(nullptr, event_source, event_mode, boat));
  }
  if (records.empty()) add(origin_record(nullptr, event_source, event_mode, {}));
  std::vector<OriginRecord> out;
  out.reserve(records.size());
  for (auto& [key, r] : records) out.push_back(std::move(r));
  return out;
}

bool is_manual_source(std::string_view token) {
  return token == "track" || token == "track_click" || token == "manual" || token == "editor";
}

bool migration_order(const LineObservation& a, const LineObservation& b) {
  if (a.ts_ms != b.ts_ms) return a.ts_ms > b.ts_ms;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.side != b.side) return a.side < b.side;
  return a.id < b.id;
}

// A stable sort of large records through their positions, the records then moved into place cycle by
// cycle: sorting them directly would take a buffer of half of them.
template <class Less>
void sort_in_place(std::vector<LineObservation>& records, Less less) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return less(records[a], records[b]); });
  // order[k] is the position of the record that belongs at k; a placed position is marked order[k] == k.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    LineObservation held = std::move(records[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      records[at] = std::move(records[from]);
      order[at] = at;
      at = from;
    }
    records[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

LegacyEventsMigration migrate_events_snapshot_to_lines(const json::Value& legacy_state,
                                                       const std::optional<json::Value>& legacy_active, double now_ms) {
  LegacyEventsMigration migration;
  static const json::Array kNoEvents;
  const json::Array* listed = legacy_state.is_array() ? &legacy_state.as_array() : array_member(legacy_state, "events");
  if (listed == nullptr) listed = array_member(legacy_state, "startEvents");
  const json::Array& events = listed != nullptr ? *listed : kNoEvents;
  migration.source_count = events.size();
  const json::Value* active = nullptr;
  if (legacy_active && legacy_active->is_object()) {
    active = &*legacy_active;
  } else if (const json::Value* by_type = object_member(legacy_state, "activeEventIdByType")) {
    active = by_type;
  } else {
    active = object_member(legacy_state, "activeStartEventByType");
  }

  // Only the events the active entries name are looked up again.
  std::map<std::string, std::string, std::less<>> observation_of_event;
  if (active != nullptr) {
    for (LineSlot slot : kLineSlots) {
      const json::Value* named = active->find(line_slot_legacy_type(slot));
      if (named != nullptr && named->is_string()) observation_of_event.try_emplace(named->as_string());
    }
  }
  std::vector<LineObservation> observations;
  // One origin per event is the usual case: the list is then never regrown.
  observations.reserve(events.size());
  for (std::size_t index = 0; index < events.size(); ++index) {
    const json::Value& event = events[index];
    std::string type;
    for (std::string_view key : {"type", "eventType"}) {
      const json::Value* v = event.find(key);
      if (v != nullptr && v->is_string()) {
        type = normalize_line_token(v->as_string());
        break;
      }
    }
    const auto slot = line_slot_of_legacy_event_type(type);
    std::optional<double> time = number_member(event, "tsMs");
    if (!time) time = number_member(event, "ts");
    if (!slot || !time || !std::isfinite(*time)) {
      ++migration.skipped_count;
      continue;
    }
    const std::string own_id = string_member(event, "id");
    const std::string event_id = own_id.empty() ? fmt::format("row-{}", index) : own_id;
    std::string note = string_member(event, "text");
    if (note.empty()) note = string_member(event, "label");
    bool converted = false;
    for (const OriginRecord& origin : origin_records(event)) {
      LineObservation o;
      o.contract_name = std::string(kLineObservationContract);
      o.contract_version = 1;
      o.kind = std::string(line_slot_kind(*slot));
      if (const auto side = line_slot_side(*slot)) o.side = std::string(*side);
      o.ts_ms = *time;
      o.imported = !is_manual_source(normalize_line_token(origin.source));
      o.source_identity = fmt::format("legacy:{}:{}", event_id, line_hash_hex(origin.key));
      if (!o.imported) o.id = uuid_from_hash(o.source_identity);
      o.lat = finite_member(event, "lat");
      o.lon = finite_member(event, "lon");
      o.note = note;
      o.provider = origin.provider;
      o.source_log_id = origin.log_id;
      o.source_asset_id = origin.log_id.empty() ? event_id : origin.log_id;
      o.participant_name = origin.team;
      o.source_mode =
          "legacy_migration_" + normalize_line_token(origin.source_mode.empty() ? origin.source : origin.source_mode);
      o.created_at_ms = finite_member(event, "createdAtMs").value_or(*time);
      o.updated_at_ms = std::isfinite(now_ms) ? now_ms : *time;
      o.revision = 1;
      auto valid = validate_line_observation(std::move(o));
      if (!valid) continue;
      converted = true;
      if (const auto wanted = observation_of_event.find(own_id);
          !own_id.empty() && wanted != observation_of_event.end() && wanted->second.empty()) {
        wanted->second = valid->id;
      }
      observations.push_back(std::move(valid).value());
    }
    if (!converted) ++migration.skipped_count;
  }
  sort_in_place(observations, migration_order);
  observations.erase(std::unique(observations.begin(), observations.end(),
                                 [](const LineObservation& a, const LineObservation& b) { return a.id == b.id; }),
                     observations.end());
  migration.converted_count = observations.size();

  LineSelection selection = empty_line_selection();
  if (active != nullptr) {
    for (LineSlot slot : kLineSlots) {
      const json::Value* named = active->find(line_slot_legacy_type(slot));
      if (named == nullptr || !named->is_string()) continue;
      const auto recorded = observation_of_event.find(named->as_string());
      if (recorded == observation_of_event.end() || recorded->second.empty()) continue;
      const auto chosen = std::find_if(observations.begin(), observations.end(),
                                       [&](const LineObservation& o) { return o.id == recorded->second; });
      if (chosen != observations.end()) line_slot(selection, slot) = selection_entry_from_observation(*chosen);
    }
  }
  selection.revision = 1;
  selection.saved_at_ms = rounded_or_zero(now_ms);
  // The hash of the compact text of [observations, selection] as JSON values (members in key order),
  // fed one record at a time so that neither the values nor the text are ever held whole.
  LineHasher checksum;
  checksum.update("[[");
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (i > 0) checksum.update(",");
    checksum.update(json::to_compact(json::contract_to_value(observations[i])));
  }
  checksum.update("],");
  checksum.update(json::to_compact(json::contract_to_value(selection)));
  checksum.update("]");
  migration.checksum = checksum.hex();
  migration.selection = std::move(selection);
  migration.observations = std::move(observations);
  return migration;
}

}  // namespace bw::core
