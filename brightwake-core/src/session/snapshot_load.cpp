// Snapshot checks and the build of resident logs and sessions from them.
#include "brightwake/core/session/snapshot_load.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include "brightwake/core/bearing_reference/bearing_source_check.h"
#include "brightwake/core/lines/race_lines_check.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/session_log_metadata.h"
#include "brightwake/core/session/snapshot_checks.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Widest digit count a value definition may show.
constexpr std::uint8_t kMaxDigitsShow = 8;

// Process-wide: every session's resident identities stay unique within the process.
std::atomic<std::uint64_t> g_session_identity{1};

// Checks order and uniqueness in one pass over neighbours. The callers' key functions return
// string views into the items, so no strings are copied, and the order is by bytes: "B" sorts
// before "a". Empty and one-item lists pass.
template <class T, class Key>
bool strictly_increasing(const std::vector<T>& items, Key key) {
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Negating "less than" rejects equal neighbours as well as falling ones, so the keys a, b, b
    // fail at the second b.
    if (!(key(items[i - 1]) < key(items[i]))) return false;
  }
  return true;
}

// Bytes per element, used to tie a buffer's element count to its byte length. A name outside this
// list gives nullopt, which the caller reports as an unsupported type.
std::optional<std::uint64_t> snapshot_scalar_width(std::string_view scalar_type) {
  if (scalar_type == "u8") return 1;
  if (scalar_type == "f32" || scalar_type == "i32" || scalar_type == "u32") return 4;
  if (scalar_type == "f64") return 8;
  return std::nullopt;
}

// Canonical source order: kind rank, then core rank, then key bytes.
std::tuple<int, int, std::string_view> canonical_source_order(const MetricSourceDescriptor& source) {
  static constexpr std::string_view kCoreOrder[] = {"ts", "lat", "lon", "x", "y", "seq"};
  const auto kind = column_kind_from_name(source.source_kind);
  // A kind name that is not recognised still gets a rank, so the order check can go on.
  // validate_sources reports the bad name itself.
  const int kind_rank = kind ? static_cast<int>(*kind) : 4;
  int core_rank = 255;
  if (kind == ColumnKind::core) {
    // The six core columns rank 0 to 5 by their place in kCoreOrder, so "ts" comes before "lat"
    // although its bytes sort later. An unknown core key keeps 254 and follows them. Sources of
    // other kinds share 255, which leaves their order to the key bytes.
    core_rank = 254;
    for (int i = 0; i < 6; ++i) {
      if (source.key == kCoreOrder[i]) core_rank = i;
    }
  }
  // The tuple holds a view of source.key, so the descriptor must outlive the result and stay
  // unchanged while it is in use.
  return {kind_rank, core_rank, source.key};
}

// Stored as the canonicaliser would write it: keys normalised, sorted and unique, references
// checked; an empty list is stored as no metadata at all.
bool canonical_bearing_source_metadata(const BearingSourceMetadata& metadata) {
  auto canonical = check_bearing_source_metadata(metadata);
  // The three tests cover a failed check, a list that canonicalises to nothing, and a list that
  // differs from its canonical form. A present but empty list therefore fails: it has to be stored
  // as absent.
  return canonical && *canonical && **canonical == metadata;
}

// Race lines that come back unchanged through their JSON form and pass the lines check; a time
// that is not finite has no JSON form, so it never compares equal.
bool canonical_race_lines(const RaceLines& lines) {
  auto again = read_valid_race_lines(race_lines_to_value(lines));
  return again && *again == lines;
}

// Core columns and the scalar type their values must use, in the order they are checked.
constexpr std::pair<std::string_view, std::string_view> kCoreColumnTypes[] = {
    {"ts", "f64"}, {"lat", "f64"}, {"lon", "f64"}, {"x", "f32"}, {"y", "f32"}, {"seq", "i32"}};

// Checks each buffer's declared shape and text flags without decoding it. The column, source and
// level checks that follow look buffers up by id and compare lengths, so they build on what is
// checked here.
void validate_buffers(const LeanLogSnapshot& log, const std::string& path, std::vector<std::string>& messages) {
  if (!strictly_increasing(log.buffers, [](const PackedBuffer& b) -> std::string_view { return b.id; })) {
    messages.push_back(path + ".buffers must be sorted and unique by id");
  }
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < log.buffers.size(); ++i) {
    const PackedBuffer& buffer = log.buffers[i];
    const std::string buffer_path = path + ".buffers[" + std::to_string(i) + "]";
    check_contract_envelope(buffer.contract_name, buffer.contract_version, "BrightwakePackedBuffer", buffer_path,
                            messages);
    const auto width = snapshot_scalar_width(buffer.scalar_type);
    // Without a width there is nothing to multiply, so the layout and hex checks are skipped for
    // this buffer. Its envelope and duplicate id checks still run.
    if (!width) {
      messages.push_back(buffer_path + ".scalarType is unsupported");
    } else {
      if (buffer.byte_order != "little" || buffer.ownership != "owned_copy" || buffer.encoding != "hex") {
        messages.push_back(buffer_path + " must be little-endian owned_copy hex");
      }
      // Dividing first keeps the product below from wrapping. An f64 buffer claiming 2^61 elements
      // would otherwise multiply to 2^64, wrap to 0 and agree with a byte length of 0.
      const bool overflow = buffer.length > kU64Max / *width;
      // Short-circuit order matters: the product is formed only when it cannot overflow, and the
      // byte length is held to half the range before it is doubled. Each byte takes two hex
      // digits, so three f32 values need byte_length 12 and 24 characters of text.
      if (overflow || *width * buffer.length != buffer.byte_length || buffer.byte_length > kU64Max / 2 ||
          buffer.data_hex.text_length != 2 * buffer.byte_length) {
        messages.push_back(buffer_path + " byte length does not match scalar length");
      }
      if (!buffer.data_hex.lowercase_hex) messages.push_back(buffer_path + ".dataHex is invalid");
    }
    // The sort check above gives one message for the whole list; this one names the repeated id,
    // even when the two buffers are not neighbours. The set holds views into log.buffers, which
    // stays unchanged here.
    if (!seen.insert(buffer.id).second) messages.push_back(path + ".buffers[" + std::to_string(i) + "] duplicates id " + buffer.id);
  }
}

// A linear scan that returns the first match, or null. It does not rely on sorted ids because
// validation goes on after an order problem has been reported. The pointer is into log.buffers and
// is good only while that vector is left alone.
const PackedBuffer* find_buffer(const LeanLogSnapshot& log, std::string_view id) {
  for (const PackedBuffer& b : log.buffers) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Checks every metric source against the log length and the buffers it names. Problems are
// collected without stopping, so one source can add several messages. Later steps must cope with
// values that an earlier step has already rejected.
void validate_sources(const LeanLogSnapshot& log, const std::string& path, std::vector<std::string>& messages) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::optional<std::tuple<int, int, std::string_view>> previous;
  for (std::size_t i = 0; i < log.metric_sources.size(); ++i) {
    const MetricSourceDescriptor& source = log.metric_sources[i];
    const std::string sp = path + ".metricSources[" + std::to_string(i) + "]";
    check_contract_envelope(source.contract_name, source.contract_version, "BrightwakeMetricSourceDescriptor", sp,
                            messages);
    const auto kind = column_kind_from_name(source.source_kind);
    if (!kind) messages.push_back(sp + ".sourceKind is unsupported");
    if (kind == ColumnKind::core && !(source.key == "x" || source.key == "y" || source.key == "ts" ||
                                      source.key == "lat" || source.key == "lon" || source.key == "seq")) {
      messages.push_back(sp + ".key uses core source kind for a non-core column");
    }
    const bool piecewise = source.storage_mode == "piecewise_constant";
    // Subset sources and piecewise storage go together in both directions: a dense subset is
    // reported, and so is a piecewise value column.
    if ((kind == ColumnKind::subset) != piecewise) messages.push_back(sp + " subset source kind/storage mode mismatch");
    // row_count is the number of log rows the source covers, and sample_count is the number of
    // stored elements. In a log of 1000 rows, a subset with 3 samples has row_count 1000 and
    // buffers of length 3, while a dense source must have 1000 for both.
    if (source.row_count != log.length) messages.push_back(sp + ".rowCount must match log length");
    if (!seen.insert({source.source_kind, source.key}).second) {
      messages.push_back(sp + " duplicates source " + source.source_kind + ":" + source.key);
    }
    const auto order = canonical_source_order(source);
    // Equal order is not reported here, since the duplicate check has its own message. Each source
    // is compared with its direct neighbour, even if that one was itself out of place: for ranks
    // 3, 1, 2 only the second source is reported.
    if (previous && order < *previous) messages.push_back(sp + " is not in canonical source order");
    previous = order;

    std::vector<std::pair<std::string_view, const std::optional<std::string>*>> roles;
    // The values id is a plain string while the other two are optional. This local copy gives all
    // three roles one pointer type, and it must live until the role loop ends because roles keeps
    // its address.
    const std::optional<std::string> values_id = source.buffers.values;
    if (!piecewise && source.storage_mode != "dense") messages.push_back(sp + ".storageMode is unsupported");
    if (source.storage_mode == "dense" && source.sample_count != log.length) {
      messages.push_back(sp + ".sampleCount must match dense log length");
    }
    roles.push_back({"values", &values_id});
    if (piecewise) {
      roles.push_back({"indexes", &source.buffers.indexes});
      roles.push_back({"timestamps", &source.buffers.timestamps});
    }
    for (const auto& [role, id] : roles) {
      const std::string rp = sp + ".buffers." + std::string(role);
      if (!*id) {
        messages.push_back(rp + " is required");
        continue;
      }
      const PackedBuffer* buffer = find_buffer(log, **id);
      // The length is compared with sample_count and not with the log length, so the same test
      // serves dense and piecewise sources.
      if (buffer == nullptr) messages.push_back(rp + " references missing buffer " + **id);
      else if (buffer->length != source.sample_count) messages.push_back(rp + " length mismatch");
    }
    if (!piecewise) continue;
    // An absent id or missing buffer was already reported in the role loop, so a null here just
    // skips the content checks.
    if (const PackedBuffer* indexes = source.buffers.indexes ? find_buffer(log, *source.buffers.indexes) : nullptr) {
      if (indexes->scalar_type != "i32") {
        // The rows are examined only if the buffer is declared i32, holds i32 elements and has
        // valid hex text. Otherwise an order message would be added for data that could not be
        // read properly.
        messages.push_back(sp + ".buffers.indexes must use i32");
      } else if (const auto* rows = std::get_if<std::vector<std::int32_t>>(&indexes->data_hex.elements);
                 rows != nullptr && indexes->data_hex.lowercase_hex) {
        bool ordered = true;
        for (std::size_t r = 0; r < rows->size() && ordered; ++r) {
          const std::int32_t row = (*rows)[r];
          // The sign is tested before the cast to unsigned, so the bound compares a real row
          // number. With a log length of 10, rows 0, 4, 9 pass, while 0, 4, 4 fails on the repeat
          // and 0, 10 on the bound. An empty list passes.
          if (row < 0 || static_cast<std::uint64_t>(row) >= log.length || (r > 0 && row <= (*rows)[r - 1])) {
            ordered = false;
          }
        }
        if (!ordered) messages.push_back(sp + ".buffers.indexes must be strictly increasing and in bounds");
      }
    }
    if (const PackedBuffer* ts = source.buffers.timestamps ? find_buffer(log, *source.buffers.timestamps) : nullptr) {
      if (ts->scalar_type != "f64") messages.push_back(sp + ".buffers.timestamps must use f64");
    }
  }
}

// Every log must carry all six core columns, even one with no rows. The first source with a
// matching key decides, and a source whose values buffer cannot be found counts as a missing
// column, just like an absent source.
void validate_core_columns(const LeanLogSnapshot& log, const std::string& path, std::vector<std::string>& messages) {
  for (const auto& [column, type] : kCoreColumnTypes) {
    const PackedBuffer* values = nullptr;
    for (const MetricSourceDescriptor& source : log.metric_sources) {
      if (source.source_kind == "core" && source.key == column) {
        values = find_buffer(log, source.buffers.values);
        break;
      }
    }
    if (values == nullptr) messages.push_back(path + " is missing core column " + std::string(column));
    else if (values->scalar_type != type) {
      messages.push_back(path + " core column " + std::string(column) + " must use " + std::string(type));
    }
  }
}

// Checks the reduced levels kept for each value, then the derived groups. Levels refer to buffers
// by id in the same list that the metric sources use.
void validate_multiscale(const LeanLogSnapshot& log, const std::string& path, std::vector<std::string>& messages) {
  if (!strictly_increasing(log.multiscale, [](const MultiscaleValue& m) -> std::string_view { return m.key; })) {
    messages.push_back(path + ".multiscale must be sorted and unique by key");
  }
  for (const MultiscaleValue& value : log.multiscale) {
    if (!strictly_increasing(value.levels, [](const MultiscaleLevel& l) -> std::string_view { return l.level_id; })) {
      messages.push_back(path + ".multiscale " + value.key + " levels must be sorted and unique");
    }
    for (const MultiscaleLevel& level : value.levels) {
      const std::string lp = path + ".multiscale " + value.key + ":" + level.level_id;
      const std::pair<std::string_view, const std::string*> roles[] = {{"timestamps", &level.buffers.timestamps},
                                                                       {"values", &level.buffers.values},
                                                                       {"rowIndexes", &level.buffers.row_indexes}};
      for (const auto& [role, id] : roles) {
        const PackedBuffer* buffer = find_buffer(log, *id);
        if (buffer == nullptr) {
          messages.push_back(lp + " " + std::string(role) + " buffer missing");
          continue;
        }
        // The three buffers of a level are parallel arrays, so each must have the level's own
        // length, which need not be the log's. Timestamps and row indexes have fixed scalar types,
        // while values may use any supported one.
        if (buffer->length != level.length) messages.push_back(lp + " " + std::string(role) + " length mismatch");
        if (role == "timestamps" && buffer->scalar_type != "f64") messages.push_back(lp + " timestamps must use f64");
        if (role == "rowIndexes" && buffer->scalar_type != "i32") messages.push_back(lp + " rowIndexes must use i32");
      }
    }
  }
  if (!strictly_increasing(log.derived_groups, [](const DerivedGroup& g) -> std::string_view { return g.group; })) {
    messages.push_back(path + ".derivedGroups must be sorted and unique by group");
  }
  for (const DerivedGroup& group : log.derived_groups) {
    if (!strictly_increasing(group.keys, [](const std::string& k) -> std::string_view { return k; })) {
      messages.push_back(path + ".derivedGroups " + group.group + " keys must be sorted and unique");
    }
  }
}

}  // namespace

// Checks one registry row. The default definition goes through the same rules, with path telling
// the messages apart.
void validate_value_definition(const ValueDefinition& definition, std::string_view path,
                               std::vector<std::string>& messages) {
  const std::string p(path);
  if (definition.key.empty()) messages.push_back(p + ".key must be non-empty");
  if (definition.digits_show > kMaxDigitsShow) messages.push_back(p + ".digitsShow exceeds 8");
  if (!std::isfinite(definition.add_gain) || !std::isfinite(definition.change_min_peak) ||
      !std::isfinite(definition.change_min_time_ms)) {
    messages.push_back(p + " numeric behavior fields must be finite");
  }
  if (!strictly_increasing(definition.extension_fields,
                           [](const ValueExtensionField& f) -> std::string_view { return f.name; })) {
    messages.push_back(p + ".extensionFields must be sorted and unique");
  }
  for (const ValueExtensionField& field : definition.extension_fields) {
    // Name and value ignore ASCII case and the value is trimmed first, so a field "CircularLocked"
    // with " TRUE " demands is360_degrees. Any other value, such as "false", asks for nothing.
    if (ascii_iequals(field.name, "circularlocked") && ascii_iequals(trim(field.value), "true") &&
        !definition.is360_degrees) {
      // load_core_state_snapshot looks for "circularlocked" in the message text to pick the error
      // code, so rewording this message would change the code callers receive. The break keeps it
      // to one message per definition.
      messages.push_back(p + ".is360Degrees must be true when circularlocked is true");
      break;
    }
  }
}

// Appends every problem found in one log and returns nothing, so the caller judges by whether
// messages grew. It only reads the snapshot.
void validate_lean_log_snapshot(const LeanLogSnapshot& log, std::string_view path_text,
                                std::vector<std::string>& messages) {
  const std::string path(path_text);
  check_contract_envelope(log.contract_name, log.contract_version, "BrightwakeLeanLogSnapshot", path, messages);
  if (log.log_id.empty() || log.log_id != log.metadata.log_id) {
    messages.push_back(path + ".logId must be non-empty and match metadata.logId");
  }
  // Null is allowed. The clock range is tested only on a finite value, so a NaN gives one message
  // and not two.
  if (!finite_or_absent(log.created_at_ms)) messages.push_back(path + ".createdAtMs must be finite or null");
  else if (log.created_at_ms && !holds_page_time(*log.created_at_ms)) {
    messages.push_back(time_out_of_range_message(path + ".createdAtMs"));
  }
  const std::string mp = path + ".metadata";
  const LogMetadata& m = log.metadata;
  check_contract_envelope(m.contract_name, m.contract_version, "BrightwakeLogMetadata", mp, messages);
  if (m.log_id.empty()) messages.push_back(mp + ".logId must be non-empty");
  const std::pair<std::string_view, const std::optional<double>*> numbers[] = {
      {"headerTwd", &m.header_twd},
      {"raceStartTime", &m.race_start_time},
      {"portStartLat", &m.port_start_lat},
      {"portStartLon", &m.port_start_lon},
      {"stbdStartLat", &m.stbd_start_lat},
      {"stbdStartLon", &m.stbd_start_lon},
      {"sailGpTwsKmhMedian", &m.sail_gp_tws_kmh_median},
      {"sailGpTwsKmhP125", &m.sail_gp_tws_kmh_p125},
      {"sailGpTwsKmhP875", &m.sail_gp_tws_kmh_p875},
      {"createdAt", &m.created_at},
      {"startTs", &m.start_ts},
      {"endTs", &m.end_ts}};
  for (const auto& [name, value] : numbers) {
    if (!finite_or_absent(*value)) messages.push_back(mp + "." + std::string(name) + " must be finite or null");
  }
  // These four of the twelve numbers are times, so they must also fit the clock range. The
  // coordinates and wind figures need only be finite or null.
  for (const auto& [name, value] : {std::pair{"raceStartTime", &m.race_start_time}, {"createdAt", &m.created_at},
                                    {"startTs", &m.start_ts}, {"endTs", &m.end_ts}}) {
    if (beyond_page_clock(*value)) {
      messages.push_back(time_out_of_range_message(mp + "." + name));
    }
  }
  if (m.bearing_source_metadata && !canonical_bearing_source_metadata(*m.bearing_source_metadata)) {
    messages.push_back(mp + ".bearingSourceMetadata must be canonical BrightwakeBearingSourceMetadata/v1");
  }
  if (m.race_lines && !canonical_race_lines(*m.race_lines)) {
    messages.push_back(mp + ".raceLines must be canonical BrightwakeRaceLines/v1");
  }
  if (!strictly_increasing(log.value_keys, [](const std::string& k) -> std::string_view { return k; })) {
    messages.push_back(path + ".valueKeys must be sorted and unique");
  }
  // All four run whatever the earlier ones found, and their order sets the order of the messages.
  validate_buffers(log, path, messages);
  validate_sources(log, path, messages);
  validate_core_columns(log, path, messages);
  validate_multiscale(log, path, messages);
}

// Returns all problems in the state, or an empty list when it may be loaded. Paths such as
// state.logs[2] count from zero, so that one is the third log.
std::vector<std::string> validate_core_state_snapshot(const CoreStateSnapshot& snapshot) {
  std::vector<std::string> messages;
  check_contract_envelope(snapshot.contract_name, snapshot.contract_version, "BrightwakeCoreStateSnapshot", "state",
                          messages);
  if (snapshot.common_origin &&
      (!std::isfinite(snapshot.common_origin->lat) || !std::isfinite(snapshot.common_origin->lon))) {
    messages.push_back("state.commonOrigin must contain finite coordinates");
  }
  std::set<std::string_view> log_ids;
  for (std::size_t i = 0; i < snapshot.logs.size(); ++i) {
    const LeanLogSnapshot& log = snapshot.logs[i];
    const std::string path = "state.logs[" + std::to_string(i) + "]";
    // Log ids must be unique because the session index maps each id to a single handle; a repeat
    // would overwrite the earlier entry.
    if (!log_ids.insert(log.log_id).second) messages.push_back(path + " duplicates log id " + log.log_id);
    validate_lean_log_snapshot(log, path, messages);
  }
  const ValueRegistrySnapshot& registry = snapshot.value_registry;
  const std::string rp = "state.valueRegistry";
  check_contract_envelope(registry.contract_name, registry.contract_version, "BrightwakeValueRegistrySnapshot", rp,
                          messages);
  if (registry.key_normalization != "clean_csv_header_v1") messages.push_back(rp + ".keyNormalization is unsupported");
  if (registry.default_definition.key != "defaultvalues") {
    messages.push_back(rp + ".defaultDefinition.key must be defaultvalues");
  }
  validate_value_definition(registry.default_definition, rp + ".defaultDefinition", messages);
  // Rows are compared by byte order of the key, and a repeated key fails the same test.
  if (!strictly_increasing(registry.rows, [](const ValueDefinition& d) -> std::string_view { return d.key; })) {
    messages.push_back(rp + ".rows must be sorted and unique by key");
  }
  for (std::size_t i = 0; i < registry.rows.size(); ++i) {
    validate_value_definition(registry.rows[i], rp + ".rows[" + std::to_string(i) + "]", messages);
  }
  return messages;
}

namespace {

// The boat number the library summary gives the log, from the only members it reads for it: a
// batch upserting 10,000 logs would otherwise write each log's whole metadata as a value.
std::int32_t summary_boat_number(const LogMetadata& metadata) {
  json::Object read = json::Object::from_members({
      {"boatNumber", json::contract_to_value(metadata.boat_number)},
      {"isSailGpCsv", json::Value(metadata.is_sail_gp_csv)},
      {"logName", json::Value(metadata.log_name)},
      {"sourceType", json::Value(metadata.source_type)},
      {"teamName", json::Value(metadata.team_name)},
  });
  return resolve_boat_number_of(json::Value(std::move(read))).boatNumber;
}

}  // namespace

// Takes the snapshot by value and moves its parts into the resident log, so each field must be
// read before it is moved. Loading validates first, yet missing buffers and unknown names still
// fail here instead of leaving null columns. On failure the partly built log is dropped.
Result<ResidentLog> build_resident_log(LeanLogSnapshot snapshot, std::uint64_t handle, std::string resident_identity) {
  ResidentLog log;
  // Only the boat number is taken from the library summary; every other field stays as sent.
  const std::optional<std::int32_t> boat_number = summary_boat_number(snapshot.metadata);
  log.metadata = std::move(snapshot.metadata);
  log.metadata.boat_number = boat_number;
  std::unordered_map<std::string, TypedBuffer> buffers;
  buffers.reserve(snapshot.buffers.size());
  for (PackedBuffer& buffer : snapshot.buffers) {
    auto column = take_packed_buffer_column(buffer);
    if (!column) return column.failure();
    // The declared length was checked against the text earlier; this compares it with the number
    // of elements actually decoded, so columns can rely on the declared count.
    if (typed_column_length(*column) != buffer.length) {
      return fail("decoded buffer " + buffer.id + " length mismatch");
    }
    buffers[buffer.id] = make_typed_buffer(std::move(column).value());
  }
  // Gives null for both an absent id and an unknown one, and the callers turn that into a failure.
  // Entries stay in the map, so several columns or levels may name the same buffer.
  const auto buffer_of = [&buffers](const std::optional<std::string>& id) -> TypedBuffer {
    if (!id) return nullptr;
    const auto it = buffers.find(*id);
    return it == buffers.end() ? nullptr : it->second;
  };
  log.columns.reserve(snapshot.metric_sources.size());
  for (MetricSourceDescriptor& source : snapshot.metric_sources) {
    const auto kind = column_kind_from_name(source.source_kind);
    if (!kind) return fail("unsupported metric source kind " + source.source_kind);
    const auto mode = column_storage_mode_from_name(source.storage_mode);
    if (!mode) return fail("unsupported metric storage mode " + source.storage_mode);
    ResidentColumn column;
    column.values = buffer_of(source.buffers.values);
    if (!column.values) return fail("missing values buffer " + source.buffers.values);
    // Only piecewise columns look up indexes and timestamps. Dense columns leave both unset, as
    // their values line up with the rows one to one.
    if (*mode == StorageMode::piecewise_constant) {
      column.indexes = buffer_of(source.buffers.indexes);
      if (!column.indexes) return fail("missing indexes buffer " + source.buffers.indexes.value_or(""));
      column.timestamps = buffer_of(source.buffers.timestamps);
      if (!column.timestamps) return fail("missing timestamps buffer " + source.buffers.timestamps.value_or(""));
    }
    column.key = std::move(source.key);
    column.metadata = std::move(source.metadata);
    column.row_count = source.row_count;
    column.sample_count = source.sample_count;
    column.storage_mode = *mode;
    column.kind = *kind;
    // Must come before the push: the current size is the position this column is about to take,
    // and column.key is emptied of its guarantee once the column is moved. The first column gets
    // index 0.
    log.column_index[{column.kind, column.key}] = log.columns.size();
    log.columns.push_back(std::move(column));
  }
  for (MultiscaleValue& value : snapshot.multiscale) {
    ResidentMultiscaleValue resident{std::move(value.key), value.updated_at_ms, {}};
    for (MultiscaleLevel& level : value.levels) {
      ResidentMultiscaleLevel kept{std::move(level.level_id), level.stride, level.length, std::move(level.source),
                                   level.created_at_ms, buffer_of(level.buffers.timestamps),
                                   buffer_of(level.buffers.values), buffer_of(level.buffers.row_indexes)};
      // All three buffers are needed, so a level missing one fails the whole log. The ids used in
      // these messages are still intact because only level_id and source were moved.
      if (!kept.timestamps) return fail("missing multiscale timestamps " + level.buffers.timestamps);
      if (!kept.values) return fail("missing multiscale values " + level.buffers.values);
      if (!kept.row_indexes) return fail("missing multiscale row indexes " + level.buffers.row_indexes);
      resident.levels.push_back(std::move(kept));
    }
    log.multiscale.push_back(std::move(resident));
  }
  log.created_at_ms = snapshot.created_at_ms;
  log.resident_identity = std::move(resident_identity);
  log.log_id = std::move(snapshot.log_id);
  log.value_keys = std::move(snapshot.value_keys);
  log.derived_groups = std::move(snapshot.derived_groups);
  log.annotations = std::move(snapshot.auxiliary_state.annotations);
  log.handle = handle;
  log.length = snapshot.length;
  log.revisions = snapshot.revisions;
  // Absent maneuver data leaves the pointer null. When present, it is moved into a shared constant
  // value, so holders can share it but not alter it.
  if (snapshot.auxiliary_state.maneuver_data) {
    log.maneuver_data = std::make_shared<const json::Value>(std::move(*snapshot.auxiliary_state.maneuver_data));
  }
  return log;
}

// Claims a session identity, validates the whole snapshot, then builds the logs in snapshot order.
// Any failure returns an error in place of a session. The identity is taken first, so a failed
// load still uses up its number.
Result<ResidentSession, CoreError> load_core_state_snapshot(CoreStateSnapshot snapshot) {
  std::uint64_t identity = g_session_identity.load();
  do {
    // Checked again after each failed exchange, since that reloads identity with the current
    // cursor. The cursor stops at the maximum and never wraps, so no identity is handed out twice.
    if (identity == kU64Max) {
      return fail(boxed_core_error("session_instance_identity_overflow", "Resident session identity cursor overflowed"));
    }
  } while (!g_session_identity.compare_exchange_weak(identity, identity + 1));

  // Validation must finish before the build starts, because building moves data out of the
  // snapshot.
  const std::vector<std::string> problems = validate_core_state_snapshot(snapshot);
  if (!problems.empty()) {
    CoreError error;
    for (const std::string& message : problems) {
      // One CoreError carries an entry per message, each with its own code, so circular lock
      // problems can be told from other state problems in the same load.
      const bool circular = message.find("circularlocked") != std::string::npos;
      error.push_back(core_error_with_detail(circular ? "value_registry_circular_lock_invalid" : "portable_state_invalid",
                                             message));
    }
    return fail(std::move(error));
  }

  ResidentSession session;
  session.instance_identity = identity;
  session.logs.reserve(snapshot.logs.size());
  std::uint64_t handle = 0;
  for (LeanLogSnapshot& log_snapshot : snapshot.logs) {
    if (handle == kU64Max) {
      return fail(boxed_core_error("session_handle_overflow", "Open-log count exceeds the supported session handle range"));
    }
    // Handles start at 1 and follow the log order. The second log of session 5 gets handle 2 and
    // the identity "session-5:resident-2".
    ++handle;
    std::string resident = "session-" + std::to_string(identity) + ":resident-" + std::to_string(handle);
    auto log = build_resident_log(std::move(log_snapshot), handle, std::move(resident));
    if (!log) return fail(boxed_core_error_owned("session_decode_failed", std::move(log).error()));
    session.log_id_index[log->log_id] = handle;
    // Stores the position the log is about to take, so it must run before the push, as must the
    // read of log_id above. For three logs, handles 1, 2, 3 map to positions 0, 1, 2.
    session.handle_index[handle] = session.logs.size();
    session.log_order.push_back(handle);
    session.logs.push_back(std::make_shared<const ResidentLog>(std::move(log).value()));
  }
  session.common_origin = snapshot.common_origin;
  session.revisions = snapshot.revisions;
  session.value_registry = std::make_shared<const ValueRegistry>(value_registry_from_snapshot(std::move(snapshot.value_registry)));
  // Seam: the default line projection is built here once the line state lives in the session.
  session.resident_identity_cursor = handle + 1;
  // Both cursors point one past the last handle used: 4 after three logs, 1 for a state with none.
  session.handle_cursor = handle + 1;
  return session;
}

}  // namespace bw::core
