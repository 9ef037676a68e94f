// FIT activity import: one row per timed record, value columns per decoded field, the lossless archive.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/core/imports/great_circle.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"
#include "fit_archive.h"
#include "fit_decoder.h"
#include "fit_import_stretches.h"

namespace bw::core {

namespace {

struct FitCounters {
  std::uint32_t recordMessages = 0;
  std::uint32_t parsedRows = 0;
  std::uint32_t recordsWithoutAbsoluteTimestamp = 0;
  std::uint32_t retainedRowsWithoutPosition = 0;
  std::uint32_t sourceCogCount = 0;
  std::uint32_t derivedCogCount = 0;
  std::uint32_t float32RoundedProjectionCount = 0;
};

void bump(std::uint32_t& n) { n = saturating_add_u32(n, 1); }

bool is_reserved_alias(std::string_view name) {
  static constexpr std::string_view kReserved[] = {
      "ts",    "sog",     "cog",      "atw",       "lat",          "lon",           "speed",
      "heading", "altitude", "timestamp", "position_lat", "position_long", "enhanced_speed", "enhanced_altitude"};
  return std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved);
}

json::Value field_patch(std::string_view key, const FitDecodedField& field) {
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

std::string units_hex(std::string_view units) {
  return to_hex(ByteSpan(reinterpret_cast<const std::uint8_t*>(units.data()), units.size()));
}

std::optional<double> raw_reading(const fit::FitObject& data, std::uint8_t number) {
  for (const fit::FitRawField& f : data.fields) {
    if (f.number != number) continue;
    const auto reading = fit_value_as_f64(f.value);
    if (reading && std::isfinite(*reading)) return reading;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> raw_reading_either(const fit::FitObject& data, std::uint8_t preferred, std::uint8_t fallback) {
  if (auto r = raw_reading(data, preferred)) return r;
  return raw_reading(data, fallback);
}

// Field order of the columns: number, standard before developer, developer index, name, units, value.
bool field_before(const FitDecodedField& a, const FitDecodedField& b) {
  if (a.number != b.number) return a.number < b.number;
  if (a.developer_index.has_value() != b.developer_index.has_value()) return !a.developer_index.has_value();
  if (a.developer_index != b.developer_index) return *a.developer_index < *b.developer_index;
  if (a.name != b.name) return a.name < b.name;
  if (a.units != b.units) return a.units < b.units;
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
  return (std::uint64_t{global} << 17) | (developer_index ? (1u << 16) | (std::uint32_t{*developer_index} << 8) : 0u) |
         number;
}

// Field names by raw identity, then by decoded name and units (nearly always one per identity).
struct FitFieldNameCache {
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
  names.name_id = cache.name_ids.try_emplace(f.name, static_cast<std::uint32_t>(cache.name_ids.size())).first->second;
  names.alias = clean_csv_header(f.name);
  names.reserved_alias = is_reserved_alias(names.alias);
  names.field_key = (f.developer_index ? "fit_dev_" + std::to_string(*f.developer_index) + "_" +
                                             std::to_string(f.number) + "_"
                                       : "fit_record_" + std::to_string(f.number) + "_") +
                    names.alias + "_" + units_hex(f.units);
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

// Value columns of the rows as they are appended, one per key. A column remembers the last row that set
// it, so a key set twice in one row is seen without a map per row.
class FitRowColumns {
 public:
  std::uint32_t slot(const std::string& key) {
    auto [it, added] = slots_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
    if (added) {
      keys_.push_back(key);
      values_.emplace_back();
      stamps_.push_back(0);
      patched_.push_back(0);
    }
    return it->second;
  }
  std::optional<std::uint32_t> find(const std::string& key) const {
    auto it = slots_.find(key);
    if (it == slots_.end()) return std::nullopt;
    return it->second;
  }
  const std::string& key(std::uint32_t slot) const { return keys_[slot]; }
  // False when the row holds the key already.
  bool insert(std::uint32_t slot, std::uint32_t row, float value) {
    if (stamps_[slot] == row + 1) return false;
    set(slot, row, value);
    return true;
  }
  void set(std::uint32_t slot, std::uint32_t row, float value) {
    std::vector<float>& column = values_[slot];
    // Grown ahead, as rows come one by one; `finish` cuts every column to the row count.
    if (column.size() <= row) column.resize(std::max<std::size_t>(row + 1, column.size() * 2), absent_f32());
    column[row] = value;
    stamps_[slot] = row + 1;
  }
  // The key's registry patch from the first field that fills the column, unless one is there already.
  void patch_once(std::uint32_t slot, const FitDecodedField& field, std::map<std::string, json::Value>& patches) {
    if (patched_[slot]) return;
    patched_[slot] = 1;
    if (!patches.contains(keys_[slot])) patches.emplace(keys_[slot], field_patch(keys_[slot], field));
  }
  // Takes `part`'s columns for the rows from `rows` on, `part_rows` of them; a column new here is absent
  // in the rows before. `total_rows`: the rows of all parts, room for which is made once.
  void append(FitRowColumns& part, std::size_t rows, std::size_t part_rows, std::size_t total_rows) {
    for (std::uint32_t p = 0; p < part.keys_.size(); ++p) {
      std::vector<float>& column = values_[slot(part.keys_[p])];
      column.reserve(total_rows);
      const std::vector<float>& from = part.values_[p];
      column.resize(rows, absent_f32());
      column.insert(column.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), part_rows)));
    }
  }
  // Every column at `rows` values in the given row order (absent where a row lacks the key).
  void finish(std::size_t rows, std::span<const std::uint32_t> order) {
    std::vector<float> sorted;
    for (std::vector<float>& column : values_) {
      column.resize(rows, absent_f32());
      if (order.empty()) continue;
      sorted.resize(rows);
      for (std::size_t i = 0; i < rows; ++i) sorted[i] = column[order[i]];
      column.swap(sorted);
    }
  }
  std::vector<float>& values(std::uint32_t slot) { return values_[slot]; }
  // Slots in ascending byte order of their keys.
  std::vector<std::uint32_t> slots_by_key() const {
    std::vector<std::uint32_t> order(keys_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys_[a] < keys_[b]; });
    return order;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> slots_;
  std::vector<std::string> keys_;
  std::vector<std::vector<float>> values_;
  std::vector<std::uint32_t> stamps_;
  std::vector<char> patched_;
};

// Where the definitions go as they are read, in file order.
struct FitDefinitionSink {
  std::vector<FitArchivedDefinition> definitions;

  void add(const fit::FitObject& o, std::uint64_t first_message) {
    definitions.push_back({o.bytes, first_message, o.global, o.local});
  }
};

// What reading messages builds, for a stretch of the file or for the stretches joined.
struct FitReading {
  FitFieldArchive archive;
  std::vector<FitArchivedMessage> messages;
  std::vector<FitActivityRow> rows;
  FitRowColumns columns;
  std::map<std::string, json::Value> patches;
  FitCounters counters;
};

// One stretch of the file's objects read on its own: from the object at `begin` to the first object
// boundary at or after `end`, with the decoder as it stands at `begin`, message indexes counted from the
// file's first data message. Segments and rows are counted within the stretch; the stretches are joined
// in file order after.
struct FitStretch : FitReading {
  fit::FitDecoder decoder;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint32_t first_message = 0;

  std::uint64_t segment = 0;  // segments begun within the stretch
  std::optional<double> first_row_ts;
  std::optional<double> last_row_ts;
  std::size_t first_row_message = 0;  // in `messages`: the message of the first row
  Status status;
};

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
  FitFieldNameCache name_cache;
  std::vector<FitFieldNames*> field_names;  // by position in the decoded message
  std::vector<std::pair<std::uint32_t, std::uint32_t>> name_counts;  // by name id: message, standard fields
  std::vector<const FitDecodedField*> sorted;
  std::unordered_map<std::uint64_t, FitArchiveEntry*> raw_entries;
  std::array<FitLocalSlots, 16> local_slots;
  std::vector<std::string> column_keys;
  std::string leaf_key;
  const std::string no_path;
  const std::uint32_t sog_slot = columns.slot("sog");
  const std::uint32_t altitude_slot = columns.slot("altitude");

  std::size_t pos = s.begin;
  // One object and one decoded message, refilled for every message of the stretch.
  fit::FitObject o;
  fit::FitDecodedMessage decoded;
  while (pos < s.end) {
    if (auto read = decoder.next(bytes, pos, o); !read.ok()) {
      return fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
    }
    if (o.kind == fit::FitObjectKind::file_header) continue;
    if (o.kind == fit::FitObjectKind::crc) {
      decoder.reset();
      ++segment;
      continue;
    }
    if (o.kind == fit::FitObjectKind::definition) {
      local_slots[o.local].clear();
      if (definitions) definitions->add(o, s.first_message + messages.size());
      continue;
    }
    const auto m = static_cast<std::uint32_t>(s.first_message + messages.size());
    const std::string global = std::to_string(o.global);
    FitLocalSlots& slots = local_slots[o.local];
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
      const fit::FitRawField& f = o.fields[i];
      FitArchiveEntry*& entry = fit_local_slot(slots.raw, i);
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
      if (f.name != "timestamp" || f.developer_index) continue;
      if (f.value.kind == FitValueKind::timestamp) timestamp_ms = static_cast<std::int64_t>(f.value.bits);
      break;
    }
    std::optional<double> timestamp;
    if (timestamp_ms) timestamp = static_cast<double>(*timestamp_ms);
    if (decoded.is_event) {
      for (const FitDecodedField& f : fields) {
        if (f.name != "event" || f.developer_index) continue;
        if (f.value.kind == FitValueKind::string && f.value.text == "timer") ++segment;
        break;
      }
    }
    const bool timed_record = decoded.is_record && timestamp.has_value();

    sorted.clear();
    for (const FitDecodedField& f : fields) sorted.push_back(&f);
    sort_fit_fields(sorted);

    FitActivityRow row;
    const auto row_id = static_cast<std::uint32_t>(rows.size());
    field_names.assign(fields.size(), nullptr);
    for (const FitDecodedField* fp : sorted) {
      const FitDecodedField& f = *fp;
      const auto position = static_cast<std::size_t>(fp - fields.data());
      FitFieldNames*& cached = fit_local_slot(slots.names, position);
      const void*& cached_from = fit_local_slot(slots.named_from, position);
      const void* from = position < decoded.named_from.size() ? decoded.named_from[position] : nullptr;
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
      if (occurrence >= names.column_bases.size()) {
        names.column_bases.push_back(occurrence == 0 ? names.field_key
                                                     : names.field_key + "_decoded_variant_" + std::to_string(occurrence));
        names.archive_keys.push_back(names.decoded_key + ":variant:" + std::to_string(occurrence));
        names.archive_entries.push_back({});
        names.plain_slots.push_back(UINT32_MAX);
        names.plain_key_listed.push_back(0);
      }
      const std::string& column_base = names.column_bases[occurrence];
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
      const bool plain_key = timed_record && !leaves.empty() &&
                             std::isfinite(static_cast<float>(leaves.front().reading));
      if (entry && scalar && (!plain_key || names.plain_key_listed[occurrence])) {
        entry->add(m, f.value);
      } else {
        column_keys.clear();
        if (timed_record) {
          for (const FitNumericLeaf& leaf : leaves) {
            if (std::isfinite(static_cast<float>(leaf.reading))) column_keys.push_back(column_base + leaf.path);
          }
        }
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
        if (static_cast<double>(v) != x) bump(counters.float32RoundedProjectionCount);
        std::uint32_t slot;
        if (leaf.path.empty()) {
          // A plain value: its column is the base name, looked up once per import.
          if (names.plain_slots[occurrence] == UINT32_MAX) names.plain_slots[occurrence] = columns.slot(column_base);
          slot = names.plain_slots[occurrence];
        } else {
          leaf_key.assign(column_base).append(leaf.path);
          slot = columns.slot(leaf_key);
        }
        if (!columns.insert(slot, row_id, v)) return fail("FIT field column collision: " + columns.key(slot));
        columns.patch_once(slot, f, patches);
      }
      auto checked = check_fit_source_cog(f, row.source_course);
      if (!checked.ok()) return std::move(checked).failure();
    }

    std::optional<std::uint64_t> row_index;
    if (decoded.is_record) {
      bump(counters.recordMessages);
      if (!timestamp) {
        bump(counters.recordsWithoutAbsoluteTimestamp);
      } else {
        if (last_row_ts && *last_row_ts > *timestamp) ++segment;
        const auto lat = fit_field_number(fields, "position_lat");
        const auto lon = fit_field_number(fields, "position_long");
        if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180 && !(*lat == 0 && *lon == 0)) {
          row.lat = *lat;
          row.lon = *lon;
        } else {
          bump(counters.retainedRowsWithoutPosition);
          row.lat = row.lon = std::nan("");
        }
        if (const auto speed = raw_reading_either(o, 73, 6)) {
          const auto sog = static_cast<float>(*speed / 1000.0 * kKnotsPerMetrePerSecond);
          if (std::isfinite(sog)) columns.set(sog_slot, row_id, sog);
        }
        if (const auto altitude = raw_reading_either(o, 78, 2)) {
          const auto metres = static_cast<float>(*altitude / 5.0 - 500.0);
          if (std::isfinite(metres)) columns.set(altitude_slot, row_id, metres);
        }
        // How many standard fields of the message bear each name, counted once rather than per field.
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].developer_index) continue;
          const std::uint32_t id = field_names[i]->name_id;
          if (id >= name_counts.size()) name_counts.resize(id + 1, {UINT32_MAX, 0});
          if (name_counts[id].first != m) name_counts[id] = {m, 0};
          ++name_counts[id].second;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const FitDecodedField& f = fields[i];
          if (f.developer_index || field_names[i]->reserved_alias) continue;
          FitFieldNames& names = *field_names[i];
          if (name_counts[names.name_id].second != 1) continue;
          const auto reading = fit_value_as_f64(f.value);
          if (!reading || !std::isfinite(*reading) || !std::isfinite(static_cast<float>(*reading))) continue;
          if (names.alias_slot == UINT32_MAX) names.alias_slot = columns.slot(names.alias);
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
    messages.push_back({o.bytes, decoded.kind, timestamp_ms, row_index, segment, o.global});
  }
  return {};
}

// A file of fewer bytes than two of these is read in one stretch: below that the parts cost more than
// they save.
constexpr std::size_t kFitStretchBytes = 64 * 1024;
// The most parts reading stretches at once.
constexpr std::size_t kMostFitStretches = 8;
// Stretches per part, each of at least half the bytes above: a part that starts late or reads a dense
// stretch takes fewer.
constexpr std::size_t kFitStretchesPerPart = 2;

std::size_t fit_stretch_count(std::size_t bytes, const Executor& executor) {
  const std::size_t parts = parts_worth(executor, bytes / kFitStretchBytes, kMostFitStretches);
  if (parts <= 1) return 1;
  return std::min(bytes / (kFitStretchBytes / 2), parts * kFitStretchesPerPart);
}

// How far the join of the stretches has come.
constexpr std::uint32_t kJoinWaits = 0, kJoinRows = 1, kJoinEntries = 2, kJoinSkipped = 3;

// Where each stretch begins, found by a walk over the file's objects while the stretches are read: every
// object skimmed (the running sums carried on, no values kept), the data messages counted and the
// definitions written, and at the first object boundary past each stretch's first byte its start
// published (the decoder copied). A skim fails only where a full read fails, and ends the walk: the
// stretch holding the object reads it and fails the same way, and the stretches after it never begin.
// The file CRC is for the stretch holding the file header to check.
class FitStretchPlan {
 public:
  explicit FitStretchPlan(std::vector<FitStretch>& stretches) : stretches_(stretches), states_(stretches.size()) {}

  Status walk(std::span<const std::uint8_t> bytes, std::string_view file_name, FitDefinitionSink& definitions) {
    fit::FitDecoder decoder;
    fit::FitObject o;
    std::uint32_t messages = 0;
    std::size_t pos = 0;
    std::size_t next = 0;
    Status status;
    while (pos < bytes.size()) {
      // A stretch that ends before its first object begins here too, with nothing to read.
      for (; next < stretches_.size() && pos >= stretches_[next].begin; ++next) {
        FitStretch& s = stretches_[next];
        s.decoder = decoder;
        s.begin = pos;
        s.first_message = messages;
        settle(next, kBegun);
      }
      if (auto read = decoder.skim(bytes, pos, o); !read.ok()) {
        status = fail("FIT decode failed for " + std::string(file_name) + ": " + read.error());
        break;
      }
      if (o.kind == fit::FitObjectKind::crc) {
        decoder.reset();
      } else if (o.kind == fit::FitObjectKind::definition) {
        definitions.add(o, messages);
      } else if (o.kind == fit::FitObjectKind::data) {
        decoder.carry_sums(o);
        ++messages;
      }
    }
    for (; next < stretches_.size(); ++next) settle(next, kNeverBegun);
    return status;
  }

  // Waits until stretch `k` has begun or the walk has ended; false when the stretch never began.
  bool wait(std::size_t k) {
    std::uint32_t state;
    while ((state = states_[k].load(std::memory_order_acquire)) == kWaiting) states_[k].wait(kWaiting, std::memory_order_acquire);
    return state == kBegun;
  }

 private:
  static constexpr std::uint32_t kWaiting = 0, kBegun = 1, kNeverBegun = 2;

  // Each stretch has its own state, so that settling one wakes only the thread waiting for it (32 bits:
  // the size the futex waits on directly; smaller atomics share a waiting list).
  void settle(std::size_t k, std::uint32_t state) {
    states_[k].store(state, std::memory_order_release);
    states_[k].notify_one();
  }

  std::vector<FitStretch>& stretches_;
  std::vector<std::atomic<std::uint32_t>> states_;
};

// One entry from the same key's entries of the stretches, in file order: their samples one after the
// other, the first one's descriptor with the column keys of all (as archiving sample by sample makes it).
void join_fit_archive_entries(std::span<FitArchiveEntry* const> from, FitArchiveEntry& into) {
  if (from.size() == 1) {
    into = std::move(*from.front());
    return;
  }
  into.descriptor = std::move(from.front()->descriptor);
  const json::Value* keys = into.descriptor.find("columnKeys");
  if (keys && keys->is_array()) {
    for (FitArchiveEntry* entry : from.subspan(1)) {
      const json::Value* other = entry->descriptor.find("columnKeys");
      if (!other || !other->is_array() || other->as_array() == keys->as_array()) continue;
      unite_fit_column_keys(into.descriptor, *other);
      keys = into.descriptor.find("columnKeys");
    }
  }
  into.samples = std::move(from.front()->samples);
  for (FitArchiveEntry* entry : from.subspan(1)) {
    into.samples.append(entry->samples);
    entry->samples = FitSampleColumns();
  }
}

// The stretches read as one file: messages, rows and columns one after the other (segments carried on,
// row numbers moved on), the archive's entries joined by key, patches of the first stretch that made
// one, counters summed.
class FitStretchJoin {
 public:
  // `entry_tasks`: how many tasks join the entries, in runs of about as many samples each.
  FitStretchJoin(std::vector<FitStretch>& stretches, std::size_t entry_tasks)
      : stretches_(stretches), entry_tasks_(std::max<std::size_t>(entry_tasks, 1)) {}

  // Where each stretch's messages and rows go, and the counters; before the row tasks.
  void plan_rows() {
    places_.reserve(stretches_.size());
    std::uint64_t segment = 0;
    std::optional<double> last_row_ts;
    std::size_t rows = 0;
    for (const FitStretch& s : stretches_) {
      // The first row of a stretch begins a segment when its time goes back from the row before it.
      const std::uint64_t back = last_row_ts && s.first_row_ts && *last_row_ts > *s.first_row_ts ? 1 : 0;
      places_.push_back({segment, back, rows});
      segment += s.segment + back;
      if (s.last_row_ts) last_row_ts = s.last_row_ts;
      rows += s.rows.size();
      message_count_ += s.messages.size();
      const auto add = [](std::uint32_t& to, std::uint32_t n) { to = saturating_add_u32(to, n); };
      FitCounters& counters = joined_.counters;
      add(counters.recordMessages, s.counters.recordMessages);
      add(counters.parsedRows, s.counters.parsedRows);
      add(counters.recordsWithoutAbsoluteTimestamp, s.counters.recordsWithoutAbsoluteTimestamp);
      add(counters.retainedRowsWithoutPosition, s.counters.retainedRowsWithoutPosition);
      add(counters.sourceCogCount, s.counters.sourceCogCount);
      add(counters.derivedCogCount, s.counters.derivedCogCount);
      add(counters.float32RoundedProjectionCount, s.counters.float32RoundedProjectionCount);
    }
    row_count_ = rows;
  }

  // Where each key's entries go; before the entry tasks.
  void prepare_entries() {
    // The entries of each key, in file order.
    for (FitStretch& s : stretches_) {
      for (auto& [key, entry] : s.archive) by_key_[key].push_back(&entry);
    }
    joins_.reserve(by_key_.size());
    for (const auto& [key, from] : by_key_) {
      FitArchiveEntry& into = joined_.archive.emplace_hint(joined_.archive.end(), std::string(key), FitArchiveEntry{})->second;
      std::size_t samples = 0;
      for (const FitArchiveEntry* entry : from) samples += entry->samples.size();
      joins_.push_back({from, &into, samples});
      sample_count_ += samples;
    }
  }

  // The row tasks come first (messages and patches, rows, columns), then the entry tasks. Each task runs
  // once, in any order, side by side with the others.
  static constexpr std::size_t kRowTasks = 3;
  std::size_t tasks() const { return kRowTasks + entry_tasks_; }

  void run(std::size_t task) {
    switch (task) {
      case 0: return join_messages();
      case 1: return join_rows();
      case 2: return join_columns();
      default: return join_entries(task - kRowTasks);
    }
  }

  // What the tasks have joined so far (the rows, messages and columns once the row tasks are done).
  FitReading& joined() { return joined_; }
  // The stretches joined, once every task has run.
  FitReading take() { return std::move(joined_); }

 private:
  struct Place {
    std::uint64_t segment = 0;  // segments before the stretch
    std::uint64_t back = 0;     // 1 when its first row begins a segment
    std::size_t row_offset = 0;
  };
  struct Join {
    std::span<FitArchiveEntry* const> from;
    FitArchiveEntry* into;
    std::size_t samples;
  };

  void join_messages() {
    joined_.messages.reserve(message_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      FitStretch& s = stretches_[k];
      const Place& place = places_[k];
      for (std::size_t i = 0; i < s.messages.size(); ++i) {
        FitArchivedMessage& message = s.messages[i];
        message.segment += place.segment + (i >= s.first_row_message ? place.back : 0);
        if (message.row_index) *message.row_index += place.row_offset;
        joined_.messages.push_back(std::move(message));
      }
      joined_.patches.merge(s.patches);
    }
  }

  void join_rows() {
    joined_.rows.reserve(row_count_);
    for (std::size_t k = 0; k < stretches_.size(); ++k) {
      const std::uint64_t segment = places_[k].segment + places_[k].back;
      for (FitActivityRow& row : stretches_[k].rows) {
        row.segment += segment;
        joined_.rows.push_back(std::move(row));
      }
    }
  }

  void join_columns() {
    joined_.columns = std::move(stretches_.front().columns);
    for (std::size_t k = 1; k < stretches_.size(); ++k) {
      joined_.columns.append(stretches_[k].columns, places_[k].row_offset, stretches_[k].rows.size(), row_count_);
    }
  }

  void join_entries(std::size_t task) {
    const std::size_t low = sample_count_ / entry_tasks_ * task;
    const std::size_t high = task + 1 == entry_tasks_ ? SIZE_MAX : sample_count_ / entry_tasks_ * (task + 1);
    std::size_t before = 0;
    for (const Join& join : joins_) {
      if (before >= low && before < high) join_fit_archive_entries(join.from, *join.into);
      before += join.samples;
    }
  }

  std::vector<FitStretch>& stretches_;
  std::size_t entry_tasks_;
  FitReading joined_;
  std::vector<Place> places_;
  std::size_t row_count_ = 0;
  std::size_t message_count_ = 0;
  std::map<std::string_view, std::vector<FitArchiveEntry*>> by_key_;
  std::vector<Join> joins_;
  std::size_t sample_count_ = 0;
};

// The rows in time order with their courses, and the record's columns from them. Reads and changes
// the reading's rows, messages, columns, patches and counters, not its archive.
Result<CanonicalImportRecord> fit_record_of_rows(FitReading& reading) {
  std::vector<FitArchivedMessage>& messages = reading.messages;
  std::vector<FitActivityRow>& rows = reading.rows;
  FitRowColumns& columns = reading.columns;
  std::map<std::string, json::Value>& patches = reading.patches;
  FitCounters& counters = reading.counters;
  if (rows.empty()) {
    return fail(std::string("FIT contains no records with absolute timestamps; no timed activity log can be represented."));
  }
  // Rows in time order (equal times keep file order); the columns follow the same order.
  const std::size_t n = rows.size();
  std::vector<std::uint32_t> order;
  const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return rows[a].timestamp < rows[b].timestamp; };
  if (!std::is_sorted(rows.begin(), rows.end(),
                      [](const FitActivityRow& a, const FitActivityRow& b) { return a.timestamp < b.timestamp; })) {
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), earlier);
    std::vector<FitActivityRow> sorted_rows;
    sorted_rows.reserve(n);
    for (std::uint32_t i : order) {
      sorted_rows.push_back(std::move(rows[i]));
      sorted_rows.back().next_bearing_known = false;  // its next row may be another now
    }
    rows = std::move(sorted_rows);
  }
  for (std::size_t i = 0; i < n; ++i) {
    messages[rows[i].message_index].row_index = i;
  }
  columns.finish(n, order);
  const std::vector<std::optional<double>> derived = derive_fit_courses(rows);
  std::optional<std::uint32_t> cog_slot, flag_slot;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double>& course = rows[i].source_course ? rows[i].source_course : derived[i];
    if (!course) continue;
    if (!cog_slot) {
      cog_slot = columns.slot("cog");
      flag_slot = columns.slot("fit_cog_derived");
      columns.values(*cog_slot).resize(n, absent_f32());
      columns.values(*flag_slot).resize(n, absent_f32());
    }
    columns.values(*cog_slot)[i] = static_cast<float>(*course);
    columns.values(*flag_slot)[i] = rows[i].source_course ? 0.0f : 1.0f;
    bump(rows[i].source_course ? counters.sourceCogCount : counters.derivedCogCount);
  }
  if (counters.sourceCogCount + counters.derivedCogCount > 0) patches["fit_cog_derived"] = fit_cog_derived_patch();
  counters.parsedRows = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));

  CanonicalImportRecord record;
  std::vector<double> ts(n), lat(n), lon(n);
  for (std::size_t i = 0; i < n; ++i) {
    ts[i] = rows[i].timestamp;
    lat[i] = rows[i].lat;
    lon[i] = rows[i].lon;
  }
  for (std::uint32_t slot : columns.slots_by_key()) {
    add_float32_value_column(columns.key(slot), std::move(columns.values(slot)), record.schemaColumns,
                             record.valueColumns);
  }
  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

// The import, its archive in the metadata. The file is read in `stretch_count` stretches run as parts on
// `executor` (0: as many as its size is worth).
Result<CanonicalImportRecord> read_fit_activity(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch, std::size_t stretch_count,
                                                Executor& executor) {
  if (bytes.empty()) return fail(std::string("FIT import bytes are empty."));
  FitDefinitionSink definitions;
  if (stretch_count == 0) stretch_count = fit_stretch_count(bytes.size(), executor);
  std::vector<FitStretch> stretches(std::max<std::size_t>(stretch_count, 1));
  Status planned;
  FitReading joined;
  std::optional<Result<CanonicalImportRecord>> ordered;
  if (stretches.size() == 1) {
    stretches.front().end = bytes.size();
    stretches.front().status = read_fit_stretch(bytes, file_name, stretches.front(), &definitions);
  } else {
    // Stretch k from the first object at or after its share of the bytes; the walk moves `begin` to it.
    for (std::size_t k = 0; k < stretches.size(); ++k) {
      stretches[k].begin = bytes.size() / stretches.size() * k;
      stretches[k].end = k + 1 < stretches.size() ? bytes.size() / stretches.size() * (k + 1) : bytes.size();
    }
    FitStretchPlan plan(stretches);
    const std::size_t parts = parts_worth(executor, stretches.size(), kMostFitStretches);
    FitStretchJoin join(stretches, parts - 1);
    // Part 0 walks; every part then takes the next stretch not taken yet, so that a part that starts
    // late or reads a dense stretch takes fewer. The last to finish (the walk counts as one)
    // plans the join and lets the row tasks start while it prepares the entries'; every part then
    // takes the join's tasks in turn.
    std::atomic<std::size_t> next_stretch{0}, next_task{0}, row_tasks_left{FitStretchJoin::kRowTasks};
    std::atomic<std::size_t> unfinished{stretches.size() + 1};
    std::atomic<std::uint32_t> joining{kJoinWaits};
    const auto publish = [&](std::uint32_t state) {
      joining.store(state, std::memory_order_release);
      joining.notify_all();
    };
    const auto await = [&](std::uint32_t from) {
      std::uint32_t state;
      while ((state = joining.load(std::memory_order_acquire)) == from) joining.wait(from, std::memory_order_acquire);
      return state;
    };
    const auto finished_one = [&] {
      if (unfinished.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      bool ok = planned.ok();
      for (const FitStretch& s : stretches) ok = ok && s.status.ok();
      if (!ok) return publish(kJoinSkipped);
      join.plan_rows();
      publish(kJoinRows);
      join.prepare_entries();
      publish(kJoinEntries);
    };
    run_parts(executor, parts, [&](std::size_t part) {
      if (part == 0) {
        planned = plan.walk(bytes, file_name, definitions);
        finished_one();
      }
      for (std::size_t k; (k = next_stretch.fetch_add(1, std::memory_order_relaxed)) < stretches.size();) {
        if (plan.wait(k)) stretches[k].status = read_fit_stretch(bytes, file_name, stretches[k], nullptr);
        finished_one();
      }
      if (await(kJoinWaits) == kJoinSkipped) return;
      for (std::size_t t; (t = next_task.fetch_add(1, std::memory_order_relaxed)) < join.tasks();) {
        if (t >= FitStretchJoin::kRowTasks) await(kJoinRows);
        join.run(t);
        // The last row task to finish goes on with the rows while the entries are still being joined.
        if (t < FitStretchJoin::kRowTasks && row_tasks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          ordered = fit_record_of_rows(join.joined());
        }
      }
    });
    joined = join.take();
  }
  // The first failure in file order. The walk's comes last: the stretch holding the object it failed on
  // fails there too.
  for (const FitStretch& s : stretches) {
    if (!s.status.ok()) return s.status.failure();
  }
  if (!planned.ok()) return planned.failure();
  if (stretches.size() == 1) {
    joined = std::move(static_cast<FitReading&>(stretches.front()));
    ordered = fit_record_of_rows(joined);
  }
  FitFieldArchive& archive = joined.archive;
  std::vector<FitArchivedMessage>& messages = joined.messages;
  const std::vector<FitActivityRow>& rows = joined.rows;
  std::map<std::string, json::Value>& patches = joined.patches;
  const FitCounters& counters = joined.counters;

  if (!ordered->ok()) return std::move(*ordered).failure();
  CanonicalImportRecord record = std::move(**ordered);

  json::Object diagnostics;
  diagnostics.insert("recordMessages", counters.recordMessages);
  diagnostics.insert("parsedRows", counters.parsedRows);
  diagnostics.insert("recordsWithoutAbsoluteTimestamp", counters.recordsWithoutAbsoluteTimestamp);
  diagnostics.insert("retainedRowsWithoutPosition", counters.retainedRowsWithoutPosition);
  diagnostics.insert("sourceCogCount", counters.sourceCogCount);
  diagnostics.insert("derivedCogCount", counters.derivedCogCount);
  diagnostics.insert("float32RoundedProjectionCount", counters.float32RoundedProjectionCount);
  diagnostics.insert("archivedFields", static_cast<std::uint64_t>(archive.size()));
  diagnostics.insert("archivedMessages", static_cast<std::uint64_t>(messages.size()));
  diagnostics.insert("fitProfileVersion", fit::kFitProfileVersion);
  record.diagnostics = json::Value(std::move(diagnostics));

  json::Array patch_list;
  for (auto& [key, patch] : patches) patch_list.push_back(std::move(patch));
  const std::vector<BearingSourceValue> bearings = {{"cog", "true", std::nullopt}};
  json::Object meta;
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("headerComments", "");
  meta.insert("fileSource", "FIT");
  meta.insert("sourceFormat", "garmin_fit");
  meta.insert("isFit", true);
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", file_name);
  meta.insert("firstTs", rows.front().timestamp);
  meta.insert("lastTs", rows.back().timestamp);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("importProviderId", "fit");
  meta.insert("valueRegistryPatches", std::move(patch_list));
  meta.insert("bearingSourceMetadata", build_fixed_bearing_source_metadata(bearings));
  json::Value merged = json::Value(std::move(meta));
  if (metadata_patch) merged = merge_json_object(std::move(merged), std::move(*metadata_patch));
  if (!merged.is_object()) merged = json::Value(json::Object());
  json::Object& merged_object = merged.as_object();
  json::Value* extensions = merged_object.find("extensions");
  if (!extensions || !extensions->is_object()) extensions = &merged_object.insert("extensions", json::Object());
  json::Value document = stored_fit_archive(definitions.definitions, record.diagnostics, archive, messages);
  extensions->as_object().insert("org.brightwake.fit.v1", std::move(document));
  record.meta = std::move(merged);
  return record;
}

}  // namespace

Result<CanonicalImportRecord> parse_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), 0, executor);
}

Result<NativeImportResult> import_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode, Executor& executor) {
  return import_fit_in_stretches(bytes, file_name, std::move(metadata_patch), std::move(payload_mode), 0, executor);
}

Result<CanonicalImportRecord> parse_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch,
                                                     std::size_t stretches, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor);
}

Result<NativeImportResult> import_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<json::Value> metadata_patch,
                                                   std::optional<std::string> payload_mode, std::size_t stretches,
                                                   Executor& executor) {
  auto record = read_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor);
  if (!record.ok()) return std::move(record).failure();
  return finish_native_import_result("fit", std::move(*record), std::move(payload_mode), {}, nullptr, executor);
}

}  // namespace bw::core
