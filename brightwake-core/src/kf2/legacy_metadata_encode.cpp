// Encoding of the legacy metadata block from a metadata object.
#include "brightwake/core/kf2/legacy_metadata_encode.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

// Builds the legacy metadata block from a JSON object. encode_kf2_metadata_block goes through two
// row tables, with the resolved boat number between them, and appends the entries whose ids the
// reader did not know. push_row finds a row's value under one of its key spellings and passes it
// to the writer for its rule. Those writers skip values they cannot use, so a missing field simply
// has no entry. Everything ends in write_legacy_metadata_entry, which lays down the bytes.
enum class EncodeRule : std::uint8_t { text, integer, real, json_text, bucket_list, flag };

// One field of the block: the id it is stored under, how its value is converted, and the object
// keys that may hold it.
struct Row {
  std::uint16_t id;
  EncodeRule rule;
  std::array<std::string_view, 3> keys;  // tried in order; empty names end the list
};

// The block's entries in block order (not id order); the boat number (id 15) follows row 25.
constexpr Row kRowsBeforeBoatNumber[] = {
    {68, EncodeRule::text, {"logKind", "log_kind"}},
    {1, EncodeRule::text, {"teamName", "team_name"}},
    {2, EncodeRule::text, {"fileSource", "file_source"}},
    {65, EncodeRule::text, {"csvProviderId", "csv_provider_id"}},
    {3, EncodeRule::text, {"eventName", "event_name"}},
    {53, EncodeRule::text, {"season"}},
    {4, EncodeRule::text, {"headerTitle", "header_title"}},
    {5, EncodeRule::text, {"headerComments", "header_comments"}},
    {42, EncodeRule::text, {"venueName", "venue_name", "venue"}},
    {43, EncodeRule::integer, {"raceNumber", "race_number"}},
    {6, EncodeRule::text, {"sailingClass", "sailing_class"}},
    {7, EncodeRule::text, {"timeZone", "time_zone"}},
    {8, EncodeRule::text, {"raceType", "race_type"}},
    {9, EncodeRule::integer, {"raceStartTime", "race_start_time"}},
    {10, EncodeRule::real, {"portStartLat", "port_start_lat"}},
    {11, EncodeRule::real, {"portStartLon", "port_start_lon"}},
    {12, EncodeRule::real, {"stbdStartLat", "stbd_start_lat"}},
    {13, EncodeRule::real, {"stbdStartLon", "stbd_start_lon"}},
    {66, EncodeRule::json_text, {"raceLines", "race_lines"}},
    {67, EncodeRule::json_text, {"vakarosRaceIdentity", "vakaros_race_identity"}},
    {62, EncodeRule::json_text, {"importedStartEvents", "imported_start_events"}},
    {63, EncodeRule::json_text, {"bearingSourceMetadata", "bearing_source_metadata"}},
    {44, EncodeRule::json_text, {"vkxStartEvents", "vkx_start_events"}},
    {14, EncodeRule::real, {"headerTwd", "header_twd"}},
    {64, EncodeRule::text, {"boatNo", "boat_no"}},
};

// Row order is byte order in the block, so moving a row changes the output even though the reader
// finds fields by id.
constexpr Row kRowsAfterBoatNumber[] = {
    {16, EncodeRule::integer, {"firstTs", "first_ts"}},
    {17, EncodeRule::integer, {"lastTs", "last_ts"}},
    {18, EncodeRule::real, {"firstLat", "first_lat"}},
    {19, EncodeRule::real, {"firstLon", "first_lon"}},
    {31, EncodeRule::integer, {"metadataSchemaVersion", "metadata_schema_version"}},
    {32, EncodeRule::integer, {"thumbnailSchemaVersion", "thumbnail_schema_version"}},
    {33, EncodeRule::text, {"thumbnailAlgorithm", "thumbnail_algorithm"}},
    {34, EncodeRule::integer, {"thumbnailMaxPoints", "thumbnail_max_points"}},
    {35, EncodeRule::integer, {"thumbnailPointCount", "thumbnail_point_count"}},
    {36, EncodeRule::text, {"thumbnailLatLon", "thumbnail_lat_lon"}},
    {37, EncodeRule::text, {"thumbnailPoints", "thumbnail_points"}},
    {38, EncodeRule::real, {"thumbnailMinLat", "thumbnail_min_lat"}},
    {39, EncodeRule::real, {"thumbnailMaxLat", "thumbnail_max_lat"}},
    {40, EncodeRule::real, {"thumbnailMinLon", "thumbnail_min_lon"}},
    {41, EncodeRule::real, {"thumbnailMaxLon", "thumbnail_max_lon"}},
    {30, EncodeRule::text, {"originalFileName", "original_file_name"}},
    {20, EncodeRule::text, {"sailGpSessionId", "sail_gp_session_id"}},
    {21, EncodeRule::text, {"sailGpConfigId", "sail_gp_config_id"}},
    {22, EncodeRule::text, {"sailGpVenue", "sail_gp_venue"}},
    {23, EncodeRule::text, {"sailGpSessionType", "sail_gp_session_type"}},
    {24, EncodeRule::text, {"sailGpPerformancePolarId", "sail_gp_performance_polar_id"}},
    {25, EncodeRule::text, {"sailGpPolarNumber", "sail_gp_polar_number"}},
    {26, EncodeRule::text, {"sailGpWingType", "sail_gp_wing_type"}},
    {27, EncodeRule::text, {"sailGpBoardType", "sail_gp_board_type"}},
    {28, EncodeRule::text, {"sailGpRudderType", "sail_gp_rudder_type"}},
    {45, EncodeRule::integer, {"sailGpWingConfigNumber", "sail_gp_wing_config_number"}},
    {46, EncodeRule::integer, {"sailGpBoardSelectionNumber", "sail_gp_board_selection_number"}},
    {47, EncodeRule::integer, {"sailGpRudderSelectionNumber", "sail_gp_rudder_selection_number"}},
    {48, EncodeRule::real, {"sailGpTwsKmhMedian", "sail_gp_tws_kmh_median"}},
    {49, EncodeRule::real, {"sailGpTwsKmhP125", "sail_gp_tws_kmh_p125"}},
    {50, EncodeRule::real, {"sailGpTwsKmhP875", "sail_gp_tws_kmh_p875"}},
    {51, EncodeRule::bucket_list, {"sailGpTwsKmhBuckets", "sail_gp_tws_kmh_buckets"}},
    {52, EncodeRule::text, {"sailGpTwsKmhBucketSummary", "sail_gp_tws_kmh_bucket_summary"}},
    {29, EncodeRule::text, {"sailGpFrequency", "sail_gp_frequency"}},
    {54, EncodeRule::integer, {"vtkImportSchemaVersion", "vtk_import_schema_version"}},
    {55, EncodeRule::integer, {"vtkTimeOriginSeconds", "vtk_time_origin_seconds"}},
    {56, EncodeRule::integer, {"vtkCoordinateOriginLatE7", "vtk_coordinate_origin_lat_e7"}},
    {57, EncodeRule::integer, {"vtkCoordinateOriginLonE7", "vtk_coordinate_origin_lon_e7"}},
    {58, EncodeRule::json_text, {"vtkIntegerCodebooks", "vtk_integer_codebooks"}},
    {59, EncodeRule::json_text, {"vtkFieldCatalog", "vtk_field_catalog"}},
    {60, EncodeRule::flag, {"isVtkRtkMarkProjection", "is_vtk_rtk_mark_projection"}},
    {61, EncodeRule::real, {"gpsDeviceOffsetFromBowM", "gps_device_offset_from_bow_m"}},
};

// The number of a value: JSON numbers, and strings that parse as decimal literals; finite only.
std::optional<double> number_of(const json::Value* value) {
  // A null pointer stands for a key that was not found, so callers can pass the result of find()
  // straight in.
  if (value == nullptr) return std::nullopt;
  std::optional<double> n;
  if (value->is_number()) {
    double d = 0;
    value->to_double(d);
    n = d;
  } else if (value->is_string()) {
    n = parse_decimal_number(trim(value->as_string()));
  }
  // Booleans, arrays, objects, null and unparseable strings reach this point without a number and
  // give none.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Rounded half away from zero, clamped to the signed 64-bit range.
std::int64_t rounded_integer(double x) {
  const double r = std::round(x);
  // 2^63 is exact as a double and is the first value too large, hence >=. The lower limit -2^63
  // still fits, hence < below. Halves go outward: 2.5 gives 3 and -2.5 gives -3.
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// number_of has already removed NaN and infinities, which rounded_integer could not cast.
std::optional<std::int64_t> rounded_of(const json::Value* value) {
  auto n = number_of(value);
  if (!n) return std::nullopt;
  return rounded_integer(*n);
}

// Shared by the text, JSON and bucket writers. Blank text produces no entry, so an empty field and
// an absent one look the same in the block.
void push_text_bytes(Bytes& block, std::uint16_t key_id, std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) return;
  write_legacy_metadata_entry(block, key_id, kKf2MetaText,
                              ByteSpan(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
}

void push_i64(Bytes& block, std::uint16_t key_id, std::int64_t v) {
  std::uint8_t payload[8];
  // Least significant byte first, whatever the machine's own order: 258 is stored as 2, 1 and six
  // zeros. The unsigned cast gives negative numbers their two's complement bytes.
  for (int i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  write_legacy_metadata_entry(block, key_id, kKf2MetaInteger, payload);
}

// Searches arrays and objects to any depth and stops at the first hit, without copying anything.
bool holds_negative_zero(const json::Value& value) {
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  if (value.is_float()) return value.as_float() == 0.0 && std::signbit(value.as_float());
  if (value.is_array()) {
    for (const json::Value& item : value.as_array()) {
      if (holds_negative_zero(item)) return true;
    }
  } else if (value.is_object()) {
    for (const json::Member& m : value.as_object()) {
      if (holds_negative_zero(m.value)) return true;
    }
  }
  return false;
}

// The value with every -0.0 as 0.0: a number's text has one form for zero.
json::Value with_positive_zeros(const json::Value& value) {
  // Both zeros pass the comparison and come out as 0.0; other floats are returned unchanged.
  if (value.is_float()) return value.as_float() == 0.0 ? json::Value(0.0) : value;
  if (value.is_array()) {
    json::Array items;
    items.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) items.push_back(with_positive_zeros(item));
    return json::Value(std::move(items));
  }
  if (value.is_object()) {
    json::Object members;
    members.reserve(value.as_object().size());
    // Only the values are rebuilt; the keys are carried over as they are.
    for (const json::Member& m : value.as_object()) members.push_back_sorted(m.key, with_positive_zeros(m.value));
    return json::Value(std::move(members));
  }
  return value;
}

void push_json_text_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  // JSON null counts as absent. An empty array is still written, because its text "[]" is not
  // blank.
  if (value == nullptr || value->is_null()) return;
  // A copy only for the rare value that holds a negative zero.
  push_text_bytes(block, key_id, json::to_compact(holds_negative_zero(*value) ? with_positive_zeros(*value) : *value));
}

// Joins the string elements with the bar that the reader's bucket_rule splits on: ["10-15", 7,
// "15-20"] becomes "10-15|15-20". A plain string is taken as an already joined list.
void push_bucket_list_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  if (value == nullptr) return;
  std::string text;
  if (value->is_array()) {
    bool first = true;
    for (const json::Value& element : value->as_array()) {
      if (!element.is_string()) continue;
      // The flag, not text.empty(), decides on the separator, so an empty first string still
      // counts as an element.
      if (!first) text += '|';
      first = false;
      text += element.as_string();
    }
  } else if (value->is_string()) {
    text = value->as_string();
  }
  push_text_bytes(block, key_id, text);
}

void push_flag_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  if (value == nullptr) return;
  // Booleans are handled apart because number_of gives nothing for them. Otherwise a number or
  // numeric string must round to 1, so 1.2 and "1" both set the flag.
  const bool set = value->is_bool() ? value->as_bool() : rounded_of(value) == std::int64_t{1};
  // A cleared flag has no entry, which the reader sees as false by default.
  if (set) push_i64(block, key_id, 1);
}

// With no object the value stays null, and the writer of every rule then returns without adding
// bytes.
void push_row(Bytes& block, const Row& row, const json::Object* object) {
  const json::Value* value = nullptr;
  if (object != nullptr) {
    for (std::string_view key : row.keys) {
      if (key.empty()) break;
      // The first key present ends the search, even if its value turns out to be unusable: an
      // empty teamName beside a filled team_name writes no entry.
      if ((value = object->find(key)) != nullptr) break;
    }
  }
  switch (row.rule) {
    case EncodeRule::text: write_legacy_text_entry(block, row.id, value); break;
    case EncodeRule::integer: write_legacy_integer_entry(block, row.id, value); break;
    case EncodeRule::real: write_legacy_real_entry(block, row.id, value); break;
    case EncodeRule::json_text: push_json_text_entry(block, row.id, value); break;
    case EncodeRule::bucket_list: push_bucket_list_entry(block, row.id, value); break;
    case EncodeRule::flag: push_flag_entry(block, row.id, value); break;
  }
}

// Carries entries the reader could not assign through a rewrite. They follow all known rows, and a
// malformed element is skipped without affecting the others.
void push_extra_entries(Bytes& block, const json::Object& object) {
  const json::Value* list = object.find("unknownMetadataEntries");
  if (list == nullptr) list = object.find("unknown_metadata_entries");
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& element : list->as_array()) {
    if (!element.is_object() || element.as_object().empty()) continue;
    const json::Object& e = element.as_object();
    const auto id = rounded_of(e.find("id"));
    // The id must fit the u16 field and 0 is refused; without this test the cast below would wrap
    // 65536 to 0.
    if (!id || *id < 1 || *id > 65535) continue;
    const json::Value* type_value = e.find("type");
    if (type_value == nullptr) type_value = e.find("r#type");
    const auto type = rounded_of(type_value);
    // The type field is a single byte, so larger numbers cannot be represented.
    if (!type || *type < 1 || *type > 255) continue;
    const json::Value* value = e.find("value");
    if (value == nullptr) continue;
    const auto key_id = static_cast<std::uint16_t>(*id);
    // Integer and real keep their type. All others go out as text entries, which mirrors the
    // reader, where any other type is decoded as text.
    if (*type == kKf2MetaInteger) {
      write_legacy_integer_entry(block, key_id, value);
    } else if (*type == kKf2MetaReal) {
      write_legacy_real_entry(block, key_id, value);
    } else {
      write_legacy_text_entry(block, key_id, value);
    }
  }
}

}  // namespace

// Appends an 8-byte header, then the payload, with id and length in little-endian order. Id 68
// with 3 bytes starts 68, 0, type, 0, 3, 0, 0, 0 and takes 11 bytes in total. The length field is
// a u32, so the payload must stay below 4 GiB.
void write_legacy_metadata_entry(Bytes& block, std::uint16_t key_id, std::uint8_t value_type, ByteSpan payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  const std::uint8_t header[8] = {static_cast<std::uint8_t>(key_id), static_cast<std::uint8_t>(key_id >> 8),
                                  value_type, 0,
                                  static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  block.insert(block.end(), header, header + 8);
  block.insert(block.end(), payload.begin(), payload.end());
}

// Numbers are accepted and written as their text; booleans, null, arrays and objects write
// nothing.
void write_legacy_text_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  if (value == nullptr) return;
  if (value->is_string()) {
    push_text_bytes(block, key_id, value->as_string());
  } else if (value->is_number()) {
    push_text_bytes(block, key_id, json_to_text(*value));
  }
}

// A fractional number is rounded and a numeric string is accepted; anything without a finite
// number adds no entry.
void write_legacy_integer_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  if (auto v = rounded_of(value)) push_i64(block, key_id, *v);
}

void write_legacy_real_entry(Bytes& block, std::uint16_t key_id, const json::Value* value) {
  auto n = number_of(value);
  if (!n) return;
  std::uint64_t bits = 0;
  // Copies the bit pattern, so the exact double is stored, not a rounded decimal form.
  std::memcpy(&bits, &*n, sizeof bits);
  std::uint8_t payload[8];
  for (int i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  write_legacy_metadata_entry(block, key_id, kKf2MetaReal, payload);
}

Bytes encode_kf2_metadata_block(const json::Value& meta) {
  // An empty object is treated like a value that is no object at all.
  const json::Object* object = meta.is_object() && !meta.as_object().empty() ? &meta.as_object() : nullptr;
  Bytes block;
  for (const Row& row : kRowsBeforeBoatNumber) push_row(block, row, object);
  // Written unconditionally, so the block is never empty: with no usable metadata it consists of
  // this one 16-byte entry.
  push_i64(block, kKf2BoatNumberKeyId, resolve_boat_number_of(meta).boatNumber);
  for (const Row& row : kRowsAfterBoatNumber) push_row(block, row, object);
  // Added last, so that the known fields keep their fixed places at the front of the block.
  if (object != nullptr) push_extra_entries(block, *object);
  return block;
}

}  // namespace bw::core
