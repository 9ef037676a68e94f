// Migration of the older Events state into line observations and a line selection.
#include "brightwake/core/lines/legacy_events_migration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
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

// One origin of an event. The key joins the other fields; it tells origins apart within an event
// and is hashed into the observation's source identity.
struct OriginRecord {
  std::string source;
  std::string source_mode;
  std::string provider;
  std::string log_id;
  std::string team;
  std::string key;
};

// A missing member, one that is not a string and a blank one all read as empty, so callers need a
// single test before using a fallback.
std::string string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? std::string(trim(v->as_string())) : std::string();
}

// Does not test for finite values; add_legacy_event does that for the time, and finite_member does
// it for the rest.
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

// A UUID-shaped text from the two hash lanes, with the version and variant digits of a v5 UUID.
std::string uuid_from_hash(std::string_view text) {
  const LineHash128 h = line_hash128(text);
  // The same text gives the same id on every run. The first lane loses its bits 12 to 15 to the
  // version digit: low bits abcd are written as 5bcd. Of the second lane's top 16 bits, 14 are
  // kept: ffff is written as bfff.
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", h.a >> 32, (h.a >> 16) & 0xffff, (h.a & 0x0fff) | 0x5000,
                     ((h.b >> 48) & 0x3fff) | 0x8000, h.b & 0xffffffffffffULL);
}

// Builds a record from a listed origin, or from the event alone when origin is null. A listed
// origin's team replaces the one passed in, even when it is empty.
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
  // Only source and mode fall back to the event's own; provider and log id stay empty when the
  // origin lacks them.
  if (r.source.empty()) r.source = event_source;
  if (r.source_mode.empty()) r.source_mode = event_mode;
  r.team = std::move(team);
  // Source, mode and provider are compared as normalized tokens, log id and team as written. A
  // change to this format changes the hash in source_identity and the manual ids made from it.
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
  // Teams are gathered from all origins first, so a boat already covered by any of them gets no
  // second record. Origins for team A with boats A and B give one extra record, for B.
  std::set<std::string> teams;
  if (listed != nullptr) {
    for (const json::Value& origin : *listed) teams.insert(string_member(origin, "team"));
  }
  std::map<std::string, OriginRecord> records;
  // The first record with a key stays and later ones are dropped.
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
  // Guarantees at least one record, so an event without origins or boats can still be converted.
  if (records.empty()) add(origin_record(nullptr, event_source, event_mode, {}));
  std::vector<OriginRecord> out;
  out.reserve(records.size());
  for (auto& [key, r] : records) out.push_back(std::move(r));
  return out;
}

// Expects a normalized token. A match makes the observation count as not imported, which in turn
// gives it an id of its own in add_legacy_event.
bool is_manual_source(std::string_view token) {
  return token == "track" || token == "track_click" || token == "manual" || token == "editor";
}

// Newest first, then by kind, side and id. An unset side sorts before a set one.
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
    // Lifting out one record opens a gap that each step fills with the record belonging there,
    // moving the gap on. With order [2, 0, 1], record 2 goes to place 0, record 1 to place 2, and
    // the held record 0 to place 1.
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

// Turns one event of a list into the observations its origins stand for, stamped with the event's
// time (the migration's clock is applied later); an event that gives none is counted as skipped.
void add_legacy_event(const json::Value& event, LegacyEventList& list) {
  // Taken before the checks, so skipped events use up an index as well and "row-" ids match
  // positions in the list, counted from 0.
  const std::uint64_t index = list.source_count++;
  std::string type;
  for (std::string_view key : {"type", "eventType"}) {
    const json::Value* v = event.find(key);
    if (v != nullptr && v->is_string()) {
      type = normalize_line_token(v->as_string());
      // The first key holding a string decides, even an empty one; eventType is read only when
      // type is missing or not a string.
      break;
    }
  }
  const auto slot = line_slot_of_legacy_event_type(type);
  std::optional<double> time = number_member(event, "tsMs");
  // ts is a fallback for a missing tsMs. A tsMs that is a number but not finite gets the event
  // skipped instead.
  if (!time) time = number_member(event, "ts");
  if (!slot || !time || !std::isfinite(*time)) {
    ++list.skipped_count;
    return;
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
    // Built from the event id and the origin's hash, so the id is repeatable and differs between
    // the origins of one event. For an imported origin the id is left unset here.
    if (!o.imported) o.id = uuid_from_hash(o.source_identity);
    o.lat = finite_member(event, "lat");
    o.lon = finite_member(event, "lon");
    o.note = note;
    o.provider = origin.provider;
    o.source_log_id = origin.log_id;
    // Without a log id, the event id takes the place of the asset id.
    o.source_asset_id = origin.log_id.empty() ? event_id : origin.log_id;
    o.participant_name = origin.team;
    o.source_mode =
        "legacy_migration_" + normalize_line_token(origin.source_mode.empty() ? origin.source : origin.source_mode);
    o.created_at_ms = finite_member(event, "createdAtMs").value_or(*time);
    o.updated_at_ms = *time;
    o.revision = 1;
    auto valid = validate_line_observation(std::move(o));
    // An origin that fails validation is passed over; the event counts as skipped only when none
    // of its origins converts.
    if (!valid) continue;
    // Runs parallel to observations, so both must grow together. True marks the first observation
    // of an event that has its own id; ids made from the row never match an active entry.
    list.first_of_named_event.push_back(!converted && !own_id.empty());
    converted = true;
    list.observations.push_back(std::move(valid).value());
  }
  if (!converted) ++list.skipped_count;
}

// The id of the event an observation came from: its source identity is "legacy:<event id>:<hash>".
std::string_view legacy_event_id(const LineObservation& o) {
  constexpr std::size_t kPrefix = std::string_view("legacy:").size();
  constexpr std::size_t kHashSuffix = 33;  // ':' and 32 hexadecimal digits
  return std::string_view(o.source_identity).substr(kPrefix, o.source_identity.size() - kPrefix - kHashSuffix);
}

}  // namespace

// Takes the state by value and moves the lists out of it. The active entries are pointed to in
// place, so legacy_state and legacy_active must stay untouched until the selection is built.
LegacyEventsMigration migrate_events_snapshot_to_lines(LegacyEventsState legacy_state,
                                                       const std::optional<json::Value>& legacy_active, double now_ms) {
  LegacyEventsMigration migration;
  // A present events list wins even when it is empty; start_events is used only when there is no
  // events list at all. The two are not merged.
  LegacyEventList listed =
      legacy_state.events ? std::move(*legacy_state.events) : std::move(legacy_state.start_events).value_or(LegacyEventList{});
  migration.source_count = listed.source_count;
  migration.skipped_count = listed.skipped_count;
  const json::Value* active = nullptr;
  // The separately passed object has priority, then the state's own entries in this order. Only
  // one source is used, without filling gaps from the next.
  if (legacy_active && legacy_active->is_object()) {
    active = &*legacy_active;
  } else if (legacy_state.active_event_id_by_type) {
    active = &*legacy_state.active_event_id_by_type;
  } else if (legacy_state.active_start_event_by_type) {
    active = &*legacy_state.active_start_event_by_type;
  }

  // Only the events the active entries name are looked up again: each names the first observation
  // of the first event with its id.
  std::map<std::string, std::string, std::less<>> observation_of_event;
  if (active != nullptr) {
    for (LineSlot slot : kLineSlots) {
      const json::Value* named = active->find(line_slot_legacy_type(slot));
      // The empty text means that no observation has been found yet; two slots naming the same
      // event share one entry.
      if (named != nullptr && named->is_string()) observation_of_event.try_emplace(named->as_string());
    }
  }
  std::vector<LineObservation> observations = std::move(listed.observations);
  const bool stamp_now = std::isfinite(now_ms);
  // Has to run before the sort, while positions still match first_of_named_event and the order is
  // that of the source list.
  for (std::size_t i = 0; i < observations.size(); ++i) {
    LineObservation& o = observations[i];
    if (stamp_now) o.updated_at_ms = std::round(now_ms);
    if (!listed.first_of_named_event[i]) continue;
    if (const auto wanted = observation_of_event.find(legacy_event_id(o));
        wanted != observation_of_event.end() && wanted->second.empty()) {
      wanted->second = o.id;
    }
  }
  sort_in_place(observations, migration_order);
  // Compares neighbours only, and therefore relies on the sort just above.
  observations.erase(std::unique(observations.begin(), observations.end(),
                                 [](const LineObservation& a, const LineObservation& b) { return a.id == b.id; }),
                     observations.end());
  // Counts observations, not events, and can exceed the source count: one event with three
  // distinct valid origins adds 1 to the source count and up to 3 here.
  migration.converted_count = observations.size();

  LineSelection selection = empty_line_selection();
  if (active != nullptr) {
    for (LineSlot slot : kLineSlots) {
      const json::Value* named = active->find(line_slot_legacy_type(slot));
      if (named == nullptr || !named->is_string()) continue;
      const auto recorded = observation_of_event.find(named->as_string());
      // An entry naming an event that was skipped or does not exist leaves its slot as
      // empty_line_selection made it.
      if (recorded == observation_of_event.end() || recorded->second.empty()) continue;
      // Looked up by id because sorting and removing duplicates have changed the positions.
      const auto chosen = std::find_if(observations.begin(), observations.end(),
                                       [&](const LineObservation& o) { return o.id == recorded->second; });
      if (chosen != observations.end()) line_slot(selection, slot) = selection_entry_from_observation(*chosen);
    }
  }
  // Set before hashing, so that the checksum is taken over the selection as it is returned.
  selection.revision = 1;
  selection.saved_at_ms = rounded_or_zero(now_ms);
  // The hash of the compact text of [observations, selection], each record's members in its written
  // order, fed one record at a time so that the text is never held whole.
  LineHasher checksum;
  std::string text;
  // The brackets and commas are fed by hand around the records: two observations give
  // [[first,second],selection]. Both members are moved into the result only after the hash is
  // taken.
  checksum.update("[[");
  for (std::size_t i = 0; i < observations.size(); ++i) {
    if (i > 0) checksum.update(",");
    text.clear();
    json::write_contract_compact(observations[i], text);
    checksum.update(text);
  }
  checksum.update("],");
  checksum.update(json::write_contract_compact(selection));
  checksum.update("]");
  migration.checksum = checksum.hex();
  migration.selection = std::move(selection);
  migration.observations = std::move(observations);
  return migration;
}

}  // namespace bw::core

namespace bw::json {

namespace {

using core::LegacyEventList;
using core::LegacyEventsState;

// The elements of the list that starts the text, counted by a skimming pass that stops at the
// first fault (the reading pass refuses it).
std::size_t count_list_elements(std::string_view text) {
  // A reader of its own, so the caller's position does not move. The count only sizes a
  // reservation; a low count from faulty text does no harm to the result.
  TextReader skim(text);
  skim.peek_token();
  skim.advance();
  std::size_t count = 0;
  while (skim.peek_token() != ']' && skim.skip_value()) {
    ++count;
    if (skim.peek_token() != ',') break;
    skim.advance();
  }
  return count;
}

// A list of events here, each read as a value of its own and turned into observations; anything
// else leaves no list, as a repeated key's last value decides.
bool read_event_list(std::optional<LegacyEventList>& list, TextReader& reader) {
  list.reset();
  if (reader.peek_token() != '[') return drop_value(reader);
  LegacyEventList& events = list.emplace();
  // One observation per event is the usual case: the list is then never regrown.
  events.observations.reserve(count_list_elements(reader.text().substr(reader.position())));
  if (!reader.begin_array("a sequence")) return false;
  bool first = true, has = false;
  // One value is reused for all elements, so only a single event's tree is held at a time instead
  // of the whole list.
  Value event;
  for (;;) {
    if (!reader.next_element(first, has)) return false;
    if (!has) break;
    if (!reader.read_value(event)) return false;
    core::add_legacy_event(event, events);
  }
  return reader.end_array();
}

// A value that is not an object clears what an earlier repeat of the key had set, so the migration
// moves on to the next source of active entries.
bool read_active(std::optional<Value>& active, TextReader& reader) {
  Value value;
  if (!reader.read_value(value)) return false;
  if (value.is_object()) active = std::move(value);
  else active.reset();
  return true;
}

// Counterpart of read_event_list for a value already parsed, where a null pointer means that the
// key is absent. Both pass events through add_legacy_event and so convert them alike.
void take_event_list(std::optional<LegacyEventList>& list, const Value* value) {
  list.reset();
  if (value == nullptr || !value->is_array()) return;
  LegacyEventList& events = list.emplace();
  events.observations.reserve(value->as_array().size());
  for (const Value& event : value->as_array()) core::add_legacy_event(event, events);
}

// Moves the object out of the parsed tree, which must not be read for this key afterwards.
void take_active(std::optional<Value>& active, Value* value) {
  if (value != nullptr && value->is_object()) active = std::move(*value);
  else active.reset();
}

}  // namespace

// Events are converted while the text is being read. A bare array is taken as the events list, an
// object is read by its four known keys, and anything else leaves the state empty.
bool Codec<LegacyEventsState>::read_text(Stored& out, TextReader& reader) {
  out = Stored();
  const int c = reader.peek_token();
  if (c == '[') return read_event_list(out.events, reader);
  if (c != '{') return drop_value(reader);
  return read_members(reader, [&out](std::string_view key, TextReader& r) {
    if (key == "events") return read_event_list(out.events, r);
    if (key == "startEvents") return read_event_list(out.start_events, r);
    if (key == "activeEventIdByType") return read_active(out.active_event_id_by_type, r);
    if (key == "activeStartEventByType") return read_active(out.active_start_event_by_type, r);
    return drop_value(r);
  });
}

// Accepts the same shapes as read_text. Other kinds of value are not an error: they give an empty
// state and true.
bool Codec<LegacyEventsState>::read_value(Stored& out, Value&& value, std::string&) {
  out = Stored();
  if (value.is_array()) {
    take_event_list(out.events, &value);
  } else if (value.is_object()) {
    take_event_list(out.events, value.find("events"));
    take_event_list(out.start_events, value.find("startEvents"));
    take_active(out.active_event_id_by_type, value.as_object().find("activeEventIdByType"));
    take_active(out.active_start_event_by_type, value.as_object().find("activeStartEventByType"));
  }
  return true;
}

// The state is for reading only: its lists have already become observations, so null is written in
// place of the source events.
void Codec<LegacyEventsState>::write_text(const Stored&, TextWriter& writer) { writer.null(); }

Value Codec<LegacyEventsState>::to_value(const Stored&) { return Value(); }

}  // namespace bw::json
