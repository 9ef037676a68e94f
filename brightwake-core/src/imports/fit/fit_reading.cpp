// Reading a stretch of a FIT file's objects: raw and decoded fields archived, one row per timed record
// with its value columns and aliases, the messages listed for the archive.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/foundation/blake3.h"
#include "fit_reading.h"

namespace bw::core {

namespace {

// Names the alias columns must not take. The alias loop in read_fit_stretch passes over a field
// whose cleaned name is in this list, which leaves "sog" and "altitude" to the values computed
// there from raw fields. The match is exact, so the name has to go through clean_csv_header first.
bool is_reserved_alias(std::string_view name) {
  static constexpr std::string_view kReserved[] = {
      "ts",    "sog",     "cog",      "atw",       "lat",          "lon",           "speed",
      "heading", "altitude", "timestamp", "position_lat", "position_long", "enhanced_speed", "enhanced_altitude"};
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

// Units go into column keys as the hex of their bytes, so units with slashes or spaces still give
// a plain key: "m/s" becomes "6d2f73", and empty units add nothing.
std::string units_hex(std::string_view units) {
  return hex_lower(ByteSpan(reinterpret_cast<const std::uint8_t*>(units.data()), units.size()));
}

// The first field with the number decides. If its value is not numeric or not finite the result is
// empty, even when a later field repeats the number with a usable value.
std::optional<double> raw_reading(const fit::FitObject& data, std::uint8_t number) {
  for (const fit::FitRawField& f : data.fields) {
    if (f.number != number) continue;
    const auto reading = fit_value_as_f64(f.value);
    if (reading && std::isfinite(*reading)) return reading;
    return std::nullopt;
  }
  return std::nullopt;
}

// The fallback is read when the preferred field is missing and also when it is present without a
// finite reading.
std::optional<double> raw_reading_either(const fit::FitObject& data, std::uint8_t preferred, std::uint8_t fallback) {
  if (auto r = raw_reading(data, preferred)) return r;
  return raw_reading(data, fallback);
}

// Field order of the columns: number, standard before developer, developer index, name, units, value.
bool field_before(const FitDecodedField& a, const FitDecodedField& b) {
  if (a.number != b.number) return a.number < b.number;
  if (a.developer_index.has_value() != b.developer_index.has_value()) return !a.developer_index.has_value();
  // Here both indexes are set or both are empty. Two empty ones compare equal, so the dereference
  // is reached only when both hold a value.
  if (a.developer_index != b.developer_index) return *a.developer_index < *b.developer_index;
  if (a.name != b.name) return a.name < b.name;
  if (a.units != b.units) return a.units < b.units;
  // The last tie-break compares JSON text, not numbers. It lets fields alike in everything but
  // their value be ordered by that value, so their occurrence numbers do not hang on their places
  // in the message.
  return json::to_compact(describe_fit_field_value(a.value)) < json::to_compact(describe_fit_field_value(b.value));
}

// The fields of a message in that order, equal ones as they came: by insertion for the usual few dozen
// (no merge buffer per message), by a stable sort beyond.
void sort_fit_fields(std::vector<const FitDecodedField*>& sorted) {
  const auto before = [](const FitDecodedField* a, const FitDecodedField* b) { return field_before(*a, *b); };
  if (sorted.size() > 64) return std::stable_sort(sorted.begin(), sorted.end(), before);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const FitDecodedField* field = sorted[i];
    std::size_t j = i;
    // The strict comparison stops at an equal field, which keeps equal ones in the order they
    // came, as the stable sort does.
    for (; j > 0 && before(field, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
    sorted[j] = field;
  }
}

// Column and archive names of one decoded field identity, built once per import rather than per message.
struct FitFieldNames {
  std::string name;
  std::string units;
  std::uint8_t number = 0;
  std::optional<std::uint8_t> developer_index;
  std::uint32_t name_id = 0;  // equal for equal names: a message's fields are compared by it
  std::string field_key;
  std::string decoded_key;
  std::string alias;
  bool reserved_alias = false;
  std::uint32_t alias_slot = UINT32_MAX;
  std::vector<std::string> column_bases;  // by occurrence within a message
  std::vector<std::string> archive_keys;  // by occurrence within a message
  std::vector<FitArchiveEntry*> archive_entries;  // by occurrence, once archived
  std::vector<std::uint32_t> plain_slots;         // by occurrence: the column of a scalar value, once made
  std::vector<char> plain_key_listed;             // by occurrence: the entry's columnKeys hold the column base
  std::uint32_t last_message = UINT32_MAX;
  std::uint32_t seen_in_message = 0;
};

// One number per raw field identity: global message, standard or developer index, field number.
std::uint64_t raw_identity(std::uint16_t global, std::optional<std::uint8_t> developer_index, std::uint8_t number) {
  // Bits 0 to 7 hold the field number, 8 to 15 the developer index, bit 16 marks a developer
  // field, and the global number starts at bit 17. The mark keeps developer index 0 apart from a
  // standard field: global 20, field 253 gives 2621693 as standard and 2687229 under developer
  // index 0.
  return (std::uint64_t{global} << 17) | (developer_index ? (1u << 16) | (std::uint32_t{*developer_index} << 8) : 0u) |
         number;
}

// Field names by raw identity, then by decoded name and units (nearly always one per identity).
struct FitFieldNameCache {
  // The names are held by pointer because the local slots and the per-message list keep their
  // addresses. Growth of a vector or a rehash of the map must not move them.
  std::unordered_map<std::uint64_t, std::vector<std::unique_ptr<FitFieldNames>>> by_identity;
  std::unordered_map<std::string, std::uint32_t> name_ids;
};

FitFieldNames& fit_field_names(FitFieldNameCache& cache, const std::string& global, std::uint16_t global_number,
                               const FitDecodedField& f) {
  auto& candidates = cache.by_identity[raw_identity(global_number, f.developer_index, f.number)];
  for (const auto& names : candidates) {
    if (names->name == f.name && names->units == f.units) return *names;
  }
  auto& names = *candidates.emplace_back(std::make_unique<FitFieldNames>());
  names.name = f.name;
  names.units = f.units;
  names.number = f.number;
  names.developer_index = f.developer_index;
  // The map's size is taken before the insertion, so new names are numbered 0, 1, 2 and so on
  // without gaps, and a known name keeps its number. The per-message name counts use the number as
  // a vector index.
  names.name_id = cache.name_ids.try_emplace(f.name, static_cast<std::uint32_t>(cache.name_ids.size())).first->second;
  names.alias = clean_csv_header(f.name);
  names.reserved_alias = is_reserved_alias(names.alias);
  // Standard field 3 with alias "heart_rate" and units "bpm" gets
  // "fit_record_3_heart_rate_62706d"; the same field from developer index 0 gets
  // "fit_dev_0_3_heart_rate_62706d". The global message number is not part of this key.
  names.field_key = (f.developer_index ? "fit_dev_" + std::to_string(*f.developer_index) + "_" +
                                             std::to_string(f.number) + "_"
                                       : "fit_record_" + std::to_string(f.number) + "_") +
                    names.alias + "_" + units_hex(f.units);
  // Unlike the column key this one carries the global number, since decoded fields of all message
  // types are archived, and it holds the name and units as they came:
  // "decoded:20:None:3:heart_rate:bpm".
  names.decoded_key = "decoded:" + global + ":" +
                      (f.developer_index ? "Some(" + std::to_string(*f.developer_index) + ")" : "None") + ":" +
                      std::to_string(f.number) + ":" + f.name + ":" + f.units;
  return names;
}

// Names and archive entries by local message type and position in the message: a definition fixes the
// raw fields' identities, and nearly always the decoded ones', so the maps are asked once per position.
struct FitLocalSlots {
  std::vector<FitArchiveEntry*> raw;
  std::vector<FitArchiveEntry*> developer;
  std::vector<FitFieldNames*> names;
  // By position: what named the decoded field whose names were last found equal to `names`' (none
  // when nothing did). A field named from the same profile entry bears the same name and units.
  std::vector<const void*> named_from;
  void clear() {
    raw.clear();
    developer.clear();
    names.clear();
    named_from.clear();
  }
};

template <typename T>
T& fit_local_slot(std::vector<T>& slots, std::size_t position) {
  if (slots.size() <= position) slots.resize(position + 1, T{});
  return slots[position];
}

}  // namespace

json::Value fit_field_patch(std::string_view key, const FitDecodedField& field) {
  json::Object patch = json::make_object({{"showname", field.name},
                                          {"units", field.units},
                                          {"pointmode", "absolute"},
                                          {"calctravel", false},
                                          {"calcchanges", false},
                                          {"calcrate", false},
                                          {"windrecalc", false},
                                          {"addgain", 1u}});
  return json::Value(json::make_object({{"key", key}, {"patch", std::move(patch)}}));
}

// Reads the stretch's objects; the definitions also go to `definitions` when given. Stops at the first
// failure, which `stretch.status` then holds.
Status read_fit_stretch(std::span<const std::uint8_t> bytes, std::string_view file_name, FitStretch& s,
                        FitDefinitionSink* definitions) {
  fit::FitDecoder& decoder = s.decoder;
  FitFieldArchive& archive = s.archive;
  std::vector<FitArchivedMessage>& messages = s.messages;
  std::vector<FitActivityRow>& rows = s.rows;
  FitRowColumns& columns = s.columns;
  std::map<std::string, json::Value>& patches = s.patches;
  FitCounters& counters = s.counters;
  std::uint64_t& segment = s.segment;
  std::optional<double>& last_row_ts = s.last_row_ts;
  std::vector<FitNumericLeaf> leaves;
  // This cache and the maps below live for one call, while what is read goes into the stretch.
  // They hold bare pointers to archive entries, which therefore have to stay at their addresses as
  // further entries are added.
  FitFieldNameCache name_cache;
  std::vector<FitFieldNames*> field_names;  // by position in the decoded message
  std::vector<std::pair<std::uint32_t, std::uint32_t>> name_counts;  // by name id: message, standard fields
  std::vector<const FitDecodedField*> sorted;
  std::unordered_map<std::uint64_t, FitArchiveEntry*> raw_entries;
  std::array<FitLocalSlots, 16> local_slots;
  std::vector<std::string> column_keys;
  std::string leaf_key;
  const std::string no_path;
  // Both slots are made before any message is read, so the two columns exist even if no row fills
  // them.
  const std::uint32_t sog_slot = columns.slot("sog");
  const std::uint32_t altitude_slot = columns.slot("altitude");

  std::size_t pos = s.begin;
  // One object and one decoded message, refilled for every message of the stretch.
  fit::FitObject o;
  fit::FitDecodedMessage decoded;
  // An object that starts before the end is read whole, even if it runs past it. The next stretch
  // therefore has to begin at the first object boundary at or after this end.
  while (pos < s.end) {
    if (auto read = decoder.next(bytes, pos, o); !read.ok()) {
      return fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
    }
    if (o.kind == fit::FitObjectKind::file_header) continue;
    if (o.kind == fit::FitObjectKind::crc) {
      // A CRC closes one FIT file and another may follow in the same bytes. The decoder starts
      // afresh for it, and later rows fall into a new segment.
      decoder.reset();
      ++segment;
      continue;
    }
    if (o.kind == fit::FitObjectKind::definition) {
      // A new definition may put other fields at the same positions. Raw entries are taken by
      // position without checking the number, so a slot left over would file the samples under the
      // wrong field.
      local_slots[o.local].clear();
      // The sum is the index the next data message will get, so the definition is recorded as in
      // force from that message on.
      if (definitions) definitions->add(o, s.first_message + messages.size());
      continue;
    }
    // The index counts from the file's first data message, not the stretch's. The message joins
    // the list at the end of the loop body, so the list's size holds still until then.
    const auto m = static_cast<std::uint32_t>(s.first_message + messages.size());
    const std::string global = std::to_string(o.global);
    FitLocalSlots& slots = local_slots[o.local];
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
      const fit::FitRawField& f = o.fields[i];
      FitArchiveEntry*& entry = fit_local_slot(slots.raw, i);
      // The slots were emptied if the local type was redefined, but the map still knows the field.
      // A field that comes under several definitions or local types thus keeps adding to one
      // entry.
      if (!entry) entry = raw_entries[raw_identity(o.global, std::nullopt, f.number)];
      if (entry) {
        entry->add(m, f.value);
        continue;
      }
      std::string key = "raw:" + global + ":standard:" + std::to_string(f.number);
      archive_fit_field_sample(archive, key,
                               json::make_object({{"stage", "raw"},
                                                  {"globalMessageNumber", std::uint32_t{o.global}},
                                                  {"number", std::uint32_t{f.number}}}),
                               m, f.value);
      entry = &archive.find(key)->second;
      raw_entries[raw_identity(o.global, std::nullopt, f.number)] = entry;
    }
    for (std::size_t i = 0; i < o.developer_fields.size(); ++i) {
      const fit::FitRawDeveloperField& f = o.developer_fields[i];
      FitArchiveEntry*& entry = fit_local_slot(slots.developer, i);
      if (!entry) entry = raw_entries[raw_identity(o.global, f.developer_index, f.number)];
      if (entry) {
        entry->add(m, f.value);
        continue;
      }
      std::string key = "raw:" + global + ":developer:" + std::to_string(f.developer_index) + ":" + std::to_string(f.number);
      archive_fit_field_sample(
          archive, key,
          json::make_object({{"stage", "raw"},
                             {"globalMessageNumber", std::uint32_t{o.global}},
                             {"number", std::uint32_t{f.number}},
                             {"developerDataIndex", std::uint32_t{f.developer_index}}}),
          m, f.value);
      entry = &archive.find(key)->second;
      raw_entries[raw_identity(o.global, f.developer_index, f.number)] = entry;
    }
    if (auto read = decoder.decode(o, decoded); !read.ok()) {
      return fail("FIT profile decode failed for " + std::string(file_name) + ": " + read.error());
    }
    const std::span<FitDecodedField> fields = decoded.fields.span();

    std::optional<std::int64_t> timestamp_ms;
    for (const FitDecodedField& f : fields) {
      // The first standard field of this name settles the matter. If its value is not of the
      // timestamp kind the message counts as untimed, and a later one is not tried.
      if (f.name != "timestamp" || f.developer_index) continue;
      if (f.value.kind == FitValueKind::timestamp) timestamp_ms = static_cast<std::int64_t>(f.value.bits);
      break;
    }
    std::optional<double> timestamp;
    if (timestamp_ms) timestamp = static_cast<double>(*timestamp_ms);
    if (decoded.is_event) {
      for (const FitDecodedField& f : fields) {
        if (f.name != "event" || f.developer_index) continue;
        // Any timer event begins a segment, whether it starts or stops the timer. A stop followed
        // by a start moves segment 3 to 5, so segment numbers can have gaps.
        if (f.value.kind == FitValueKind::string && f.value.text == "timer") ++segment;
        break;
      }
    }
    const bool timed_record = decoded.is_record && timestamp.has_value();

    sorted.clear();
    for (const FitDecodedField& f : fields) sorted.push_back(&f);
    sort_fit_fields(sorted);

    FitActivityRow row;
    // The row's index is fixed before the row is added, because its column values are written
    // first.
    const auto row_id = static_cast<std::uint32_t>(rows.size());
    field_names.assign(fields.size(), nullptr);
    for (const FitDecodedField* fp : sorted) {
      const FitDecodedField& f = *fp;
      // Fields are visited in sorted order, but the caches go by position in the message, which
      // the pointer difference gives back.
      const auto position = static_cast<std::size_t>(fp - fields.data());
      FitFieldNames*& cached = fit_local_slot(slots.names, position);
      const void*& cached_from = fit_local_slot(slots.named_from, position);
      const void* from = position < decoded.named_from.size() ? decoded.named_from[position] : nullptr;
      // Number and developer index are compared for every field. The name and units strings are
      // compared only if the naming source is unknown or has changed, which spares the string work
      // for messages of a steady layout.
      if (!cached || cached->number != f.number || cached->developer_index != f.developer_index ||
          ((from == nullptr || from != cached_from) && (cached->name != f.name || cached->units != f.units))) {
        cached = &fit_field_names(name_cache, global, o.global, f);
      }
      cached_from = from;
      FitFieldNames& names = *cached;
      field_names[position] = &names;
      if (names.last_message != m) {
        names.last_message = m;
        names.seen_in_message = 0;
      }
      const std::uint32_t occurrence = names.seen_in_message++;
      // Occurrences rise one at a time, so one element added to each of the five lists is enough
      // and they stay equally long. The first occurrence takes the plain key, the second adds
      // "_decoded_variant_1".
      if (occurrence >= names.column_bases.size()) {
        names.column_bases.push_back(occurrence == 0 ? names.field_key
                                                     : names.field_key + "_decoded_variant_" + std::to_string(occurrence));
        names.archive_keys.push_back(names.decoded_key + ":variant:" + std::to_string(occurrence));
        names.archive_entries.push_back({});
        names.plain_slots.push_back(UINT32_MAX);
        names.plain_key_listed.push_back(0);
      }
      const std::string& column_base = names.column_bases[occurrence];
      // Text and non-finite scalars leave this list empty. They get no column but are still
      // archived below.
      leaves.clear();
      if (f.value.kind == FitValueKind::array) {
        collect_fit_numeric_leaves(f.value, no_path, leaves);
      } else if (const auto reading = fit_value_as_f64(f.value); reading && std::isfinite(*reading)) {
        // A scalar's one leaf, without the walk.
        leaves.push_back({std::string(), &f.value, *reading});
      }
      const std::string& archive_key = names.archive_keys[occurrence];
      FitArchiveEntry*& entry = names.archive_entries[occurrence];
      // The usual case: at most one scalar leaf, whose column key the entry lists already.
      const bool scalar = leaves.empty() || (leaves.size() == 1 && leaves.front().path.empty());
      // A reading too large for a float, such as 1e39, makes no column, so the entry needs no
      // column key for it.
      const bool plain_key = timed_record && !leaves.empty() &&
                             std::isfinite(static_cast<float>(leaves.front().reading));
      // An entry first made by an untimed message has no column key yet. The flag sends the first
      // timed value down the long way so that the key gets listed; after that the short way is
      // enough.
      if (entry && scalar && (!plain_key || names.plain_key_listed[occurrence])) {
        entry->add(m, f.value);
      } else {
        column_keys.clear();
        if (timed_record) {
          for (const FitNumericLeaf& leaf : leaves) {
            if (std::isfinite(static_cast<float>(leaf.reading))) column_keys.push_back(column_base + leaf.path);
          }
        }
        // The full description is built when there is no entry yet or the append returns false,
        // and the entry's pointer is then looked up again.
        if (!entry || !append_fit_field_sample(*entry, column_keys, m, f.value)) {
          archive_fit_field_sample(
            archive, archive_key,
            json::make_object({{"stage", "decoded"},
                               {"globalMessageNumber", std::uint32_t{o.global}},
                               {"number", std::uint32_t{f.number}},
                               {"developerDataIndex",
                                f.developer_index ? json::Value(std::uint32_t{*f.developer_index}) : json::Value()},
                               {"name", f.name},
                               {"units", f.units},
                               {"columnKeys", json::Array(column_keys.begin(), column_keys.end())},
                               {"decoderVariant", occurrence}}),
            m, f.value);
          entry = &archive.find(archive_key)->second;
        }
        if (std::find(column_keys.begin(), column_keys.end(), column_base) != column_keys.end()) {
          names.plain_key_listed[occurrence] = 1;
        }
      }
      if (!timed_record) continue;
      for (const FitNumericLeaf& leaf : leaves) {
        const double x = leaf.reading;
        const auto v = static_cast<float>(x);
        if (!std::isfinite(v)) continue;
        // Counts values that change on the way to float: 0.1 is counted, 0.5 is not. Aliases and
        // the computed speed and altitude do not add to it.
        if (static_cast<double>(v) != x) bump_fit_count(counters.float32RoundedProjectionCount);
        std::uint32_t slot;
        if (leaf.path.empty()) {
          // A plain value: its column is the base name, looked up once per import.
          if (names.plain_slots[occurrence] == UINT32_MAX) names.plain_slots[occurrence] = columns.slot(column_base);
          slot = names.plain_slots[occurrence];
        } else {
          leaf_key.assign(column_base).append(leaf.path);
          slot = columns.slot(leaf_key);
        }
        // A key set twice in one row ends the reading with a failure; the first value is not
        // overwritten.
        if (!columns.insert(slot, row_id, v)) return fail("FIT field column collision: " + columns.key(slot));
        columns.patch_once(slot, f, patches);
      }
      auto checked = check_fit_source_cog(f, row.source_course);
      if (!checked.ok()) return std::move(checked).failure();
    }

    std::optional<std::uint64_t> row_index;
    if (decoded.is_record) {
      bump_fit_count(counters.recordMessages);
      if (!timestamp) {
        bump_fit_count(counters.recordsWithoutAbsoluteTimestamp);
      } else {
        // Time running backwards begins a segment, equal times do not: after 1000 and 3000, a row
        // at 2000 starts a new one. The first row of a stretch has no earlier time to compare with
        // here.
        if (last_row_ts && *last_row_ts > *timestamp) ++segment;
        const auto lat = fit_field_number(fields, "position_lat");
        const auto lon = fit_field_number(fields, "position_long");
        // A position of exactly 0, 0 counts as none, while latitude 0 with longitude 10 is kept. A
        // row without a usable position stays in the rows with its other values.
        if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
          row.lat = *lat;
          row.lon = *lon;
        } else {
          bump_fit_count(counters.retainedRowsWithoutPosition);
          row.lat = row.lon = std::nan("");
        }
        if (const auto speed = raw_reading_either(o, 73, 6)) {
          // The raw reading is in thousandths of a metre per second: 5000 is 5 m/s, about 9.72
          // knots.
          const auto sog = static_cast<float>(*speed / 1000.0 * kKnotsPerMetrePerSecond);
          if (std::isfinite(sog)) columns.set(sog_slot, row_id, sog);
        }
        if (const auto altitude = raw_reading_either(o, 78, 2)) {
          // The raw reading has a scale of 5 and an offset of 500: 2750 gives 550 - 500 = 50
          // metres.
          const auto metres = static_cast<float>(*altitude / 5.0 - 500.0);
          if (std::isfinite(metres)) columns.set(altitude_slot, row_id, metres);
        }
        // How many standard fields of the message bear each name, counted once rather than per field.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].developer_index) continue;
          const std::uint32_t id = field_names[i]->name_id;
          if (id >= name_counts.size()) name_counts.resize(id + 1, {UINT32_MAX, 0});
          // Counts left by an earlier message are known by their index and restarted here, so the
          // list need not be cleared per message.
          if (name_counts[id].first != m) name_counts[id] = {m, 0};
          ++name_counts[id].second;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const FitDecodedField& f = fields[i];
          if (f.developer_index || field_names[i]->reserved_alias) continue;
          FitFieldNames& names = *field_names[i];
          // The counts must be complete before this test, hence the second loop. A name borne by
          // two standard fields gives no alias for either; developer fields were not counted and
          // do not stand in the way.
          if (name_counts[names.name_id].second != 1) continue;
          const auto reading = fit_value_as_f64(f.value);
          if (!reading || !std::isfinite(*reading) || !std::isfinite(static_cast<float>(*reading))) continue;
          if (names.alias_slot == UINT32_MAX) names.alias_slot = columns.slot(names.alias);
          // Different names can clean to the same alias. If two of them fill it in one row, the
          // import fails rather than choosing between them.
          if (!columns.insert(names.alias_slot, row_id, static_cast<float>(*reading))) {
            return fail("FIT activity alias collision: " + names.alias);
          }
          columns.patch_once(names.alias_slot, f, patches);
        }
        row.timestamp = *timestamp;
        row.message_index = m;
        row.segment = segment;
        row_index = rows.size();
        if (rows.empty()) {
          s.first_row_ts = *timestamp;
          // This is a position in the stretch's own message list, unlike the row's message index,
          // which counts from the start of the file.
          s.first_row_message = messages.size();
        } else if (FitActivityRow& before = rows.back(); before.has_position() && row.has_position()) {
          // The course derivation needs little else than these bearings: here they are spread over the
          // reading parts.
          before.next_bearing = great_circle_bearing_deg(before.lat, before.lon, row.lat, row.lon);
          before.next_bearing_known = true;
        }
        rows.push_back(std::move(row));
        last_row_ts = *timestamp;
      }
    }
    // Every data message that was read is listed, whether or not it made a row; the row index
    // stays empty for the others. Adding it last keeps the list in step with the message indexes
    // used above.
    messages.push_back({o.bytes, timestamp_ms, row_index, segment, o.global});
  }
  return {};
}

}  // namespace bw::core
