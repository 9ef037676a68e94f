// Version 4 metadata summary.
#include "brightwake/core/kf2_v4/metadata_summary.h"

#include <cmath>
#include <cstring>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

constexpr std::string_view kIntegerKeys[] = {
    "raceNumber", "raceStartTime", "boatNumber", "metadataSchemaVersion", "thumbnailSchemaVersion",
    "thumbnailMaxPoints", "thumbnailPointCount", "sailGpWingConfigNumber", "sailGpBoardSelectionNumber",
    "sailGpRudderSelectionNumber", "vtkImportSchemaVersion", "vtkTimeOriginSeconds", "vtkCoordinateOriginLatE7",
    "vtkCoordinateOriginLonE7"};

std::int64_t saturate_i64(double r) {
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

std::optional<double> f64_at(ByteSpan bytes, std::size_t at) {
  if (bytes.size() < 8 || at > bytes.size() - 8) return std::nullopt;
  double d;
  std::memcpy(&d, bytes.data() + at, 8);
  return d;
}

// A whole finite timestamp becomes an integer; anything else null.
json::Value timestamp_value(std::optional<double> d) {
  if (!d || !std::isfinite(*d) || *d != std::trunc(*d) || std::fabs(*d) > 9223372036854775808.0) return json::Value();
  return json::Value(saturate_i64(*d));
}

// The record's template: its members are the ones the summary reads from the stored metadata.
Result<json::Value> kf2_v4_summary_template() {
  auto template_value = saved_log_summary_to_value(Kf2MetaOnly{});
  if (!template_value) return fail("KF2 v4 metadata summary template failed: " + template_value.error());
  if (!template_value->is_object()) return fail("KF2 v4 metadata summary template is not an object.");
  return template_value;
}

std::vector<std::string_view> kf2_v4_summary_keys(const json::Value& template_value) {
  std::vector<std::string_view> wanted;
  wanted.reserve(template_value.as_object().size());
  for (const json::Member& m : template_value.as_object()) wanted.push_back(m.key);
  return wanted;
}

// Lays the stored members over the template and adds what the container itself says.
Result<Kf2MetaOnly> summarize_kf2_v4_file(const Kf2V4File& file, json::Value template_value, json::Value stored) {
  json::Object& t = template_value.as_object();
  if (stored.is_object()) {
    for (json::Member& m : stored.as_object()) {
      if (json::Value* slot = t.find(m.key)) *slot = std::move(m.value);
    }
  }
  for (std::string_view key : kIntegerKeys) {
    json::Value* v = t.find(key);
    double d;
    if (v == nullptr || !v->is_number() || !v->to_double(d) || !std::isfinite(d)) continue;
    *v = json::Value(saturate_i64(round_half_away(d)));
  }

  std::uint64_t changes = 0;
  json::Array schema;
  for (std::size_t i = 3; i < file.sourceKeys.size(); ++i) {
    schema.emplace_back(file.sourceKeys[i]);
    if (file.find_source(file.sourceKeys[i])->storageMode == Kf2V4StorageMode::change) ++changes;
  }
  std::uint64_t stored_bytes = 0;
  for (const auto& b : file.blocks) {
    if (stored_bytes > UINT64_MAX - b.storedBytes) return fail("KF2 v4 stored-byte summary overflow.");
    stored_bytes += b.storedBytes;
  }
  std::uint64_t raw_bytes = 0;
  for (const auto& b : file.blocks) {
    if (raw_bytes > UINT64_MAX - b.rawBytes) return fail("KF2 v4 decoded-byte summary overflow.");
    raw_bytes += b.rawBytes;
  }
  ByteSpan core[3];
  const char* core_keys[3] = {"timestamp", "latitude", "longitude"};
  std::optional<Kf2V4SourceView> views[3];
  for (int i = 0; i < 3; ++i) {
    auto view = read_kf2_v4_value_block(file, core_keys[i]);
    if (!view) return view.failure();
    views[i] = std::move(*view);
    core[i] = kf2_v4_block_bytes(views[i]->values);
  }

  t.insert("bwlVersion", json::Value(std::uint64_t{4}));
  t.insert("rowsCount", json::Value(file.rowCount));
  t.insert("headerSize", json::Value(std::uint64_t{256}));
  t.insert("valueCount", json::Value(static_cast<std::uint64_t>(file.sourceKeys.size() - 3)));
  t.insert("candidateCount", json::Value());
  t.insert("candidateKeys", json::Value(json::Array{}));
  t.insert("schemaColumns", json::Value(std::move(schema)));
  t.insert("timestampColumn", json::Value("timestamp"));
  t.insert("timestampIdx", json::Value(std::uint64_t{0}));
  t.insert("changeBasedCount", json::Value(changes));
  t.insert("payloadMode", json::Value("blocks"));
  t.insert("payloadStoredLength", json::Value(stored_bytes));
  t.insert("payloadRawLength", json::Value(raw_bytes));
  t.insert("firstTs", timestamp_value(f64_at(core[0], 0)));
  t.insert("lastTs", timestamp_value(core[0].size() >= 8 ? f64_at(core[0], core[0].size() - 8) : std::nullopt));
  t.insert("firstLat", finite_number_or_null(f64_at(core[1], 0)));
  t.insert("firstLon", finite_number_or_null(f64_at(core[2], 0)));
  json::Value* zone = t.find("timeZone");
  if (!zone->is_string() || trim(zone->as_string()).empty()) *zone = json::Value("UTC");

  auto record = kf2_meta_only_from_value(std::move(template_value));
  if (!record) return fail("KF2 v4 metadata summary decode failed: " + record.error());
  return record;
}

}  // namespace

Result<Kf2MetaOnly> kf2_v4_metadata_summary(const Kf2V4File& file) {
  auto template_value = kf2_v4_summary_template();
  if (!template_value) return template_value.failure();
  // Only the summary's own members are built: the metadata may carry a large archive.
  const std::vector<std::string_view> wanted = kf2_v4_summary_keys(*template_value);
  auto stored = decode_kf2_v4_metadata_members(file, wanted);
  if (!stored) return stored.failure();
  return summarize_kf2_v4_file(file, std::move(*template_value), std::move(*stored));
}

Result<Kf2MetaOnly> kf2_v4_bytes_summary(ByteSpan bytes) {
  auto template_value = kf2_v4_summary_template();
  if (!template_value) return template_value.failure();
  const std::vector<std::string_view> wanted = kf2_v4_summary_keys(*template_value);
  json::Value stored;
  auto file = open_kf2_v4_in_place(bytes, wanted, stored);
  if (!file) return file.failure();
  return summarize_kf2_v4_file(*file, std::move(*template_value), std::move(stored));
}

}  // namespace bw::core
