// Version 4 metadata summary.
#include "brightwake/core/kf2_v4/metadata_summary.h"

#include <cmath>
#include <cstring>

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/text.h"

namespace bw::core {
namespace {

// Builds a metadata summary record in three ways: from an opened file, from bytes still to be
// opened, or from a writer's result. Each way serialises an empty record as a template, uses its
// keys to pick the stored metadata members, and gathers row, block and core column facts. All meet
// in summarize_kf2_v4, which merges the three inputs and decodes the result back into a record.
// The writer's route reads the report instead of opening the file, and falls back to the bytes
// route when a core column cannot be read directly.
constexpr std::string_view kIntegerKeys[] = {
    "raceNumber", "raceStartTime", "boatNumber", "metadataSchemaVersion", "thumbnailSchemaVersion",
    "thumbnailMaxPoints", "thumbnailPointCount", "sailGpWingConfigNumber", "sailGpBoardSelectionNumber",
    "sailGpRudderSelectionNumber", "vtkImportSchemaVersion", "vtkTimeOriginSeconds", "vtkCoordinateOriginLatE7",
    "vtkCoordinateOriginLonE7"};

// The upper literal rounds to 2^63 as a double, so >= catches the first value that does not fit,
// and the largest double below it, 2^63 - 1024, still casts exactly. NaN passes both comparisons,
// so callers must filter it out first.
std::int64_t saturate_i64(double r) {
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

std::optional<double> f64_at(ByteSpan bytes, std::size_t at) {
  // The size test comes first because size() - 8 would wrap for a shorter span. With 24 bytes,
  // offset 16 is the last one accepted.
  if (bytes.size() < 8 || at > bytes.size() - 8) return std::nullopt;
  double d;
  // Copying the bytes avoids an unaligned read, since the column may start at any address.
  std::memcpy(&d, bytes.data() + at, 8);
  return d;
}

// A whole finite timestamp becomes an integer; anything else null.
json::Value timestamp_value(std::optional<double> d) {
  // 1.5, NaN and infinity give null, while 1200.0 gives 1200. Exactly 2^63 gets through this test
  // and is then saturated to INT64_MAX.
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

// The views refer to the template's own keys, so they must be used before the template is moved
// on.
std::vector<std::string_view> kf2_v4_summary_keys(const json::Value& template_value) {
  std::vector<std::string_view> wanted;
  wanted.reserve(template_value.as_object().size());
  for (const json::Member& m : template_value.as_object()) wanted.push_back(m.key);
  return wanted;
}

// What the summary takes from the container itself besides the metadata.
struct Kf2V4ContainerFacts {
  std::uint64_t rowCount = 0;
  json::Array schema;
  std::uint64_t changes = 0;
  std::uint64_t storedBytes = 0;
  std::uint64_t rawBytes = 0;
  ByteSpan core[3];  // timestamp, latitude, longitude values
};

// The facts of an opened file; `views` hold the core blocks the facts point into.
Result<Kf2V4ContainerFacts> opened_file_facts(const Kf2V4File& file, std::optional<Kf2V4SourceView> (&views)[3]) {
  Kf2V4ContainerFacts facts;
  facts.rowCount = file.rowCount;
  // The first three sources are the core columns, so the schema and the change count start at
  // index 3.
  for (std::size_t i = 3; i < file.sourceKeys.size(); ++i) {
    facts.schema.emplace_back(file.sourceKeys[i]);
    if (file.find_source(file.sourceKeys[i])->storageMode == Kf2V4StorageMode::change) ++facts.changes;
  }
  for (const auto& b : file.blocks) {
    // Testing the remaining room before adding keeps the sum from wrapping: at UINT64_MAX - 5 a
    // block of 5 bytes is accepted and one of 6 fails.
    if (facts.storedBytes > UINT64_MAX - b.storedBytes) return fail("KF2 v4 stored-byte summary overflow.");
    facts.storedBytes += b.storedBytes;
  }
  for (const auto& b : file.blocks) {
    if (facts.rawBytes > UINT64_MAX - b.rawBytes) return fail("KF2 v4 decoded-byte summary overflow.");
    facts.rawBytes += b.rawBytes;
  }
  const char* core_keys[3] = {"timestamp", "latitude", "longitude"};
  for (int i = 0; i < 3; ++i) {
    auto view = read_kf2_v4_value_block(file, core_keys[i]);
    if (!view) return view.failure();
    views[i] = std::move(*view);
    // The span is taken from the view in the caller's array, not from the local one, which ends
    // with this loop turn.
    facts.core[i] = kf2_v4_block_bytes(views[i]->values);
  }
  return facts;
}

// Lays the stored members over the template and adds what the container itself says.
Result<Kf2MetaOnly> summarize_kf2_v4(Kf2V4ContainerFacts facts, json::Value template_value, json::Value stored) {
  json::Object& t = template_value.as_object();
  if (stored.is_object()) {
    for (json::Member& m : stored.as_object()) {
      // Only keys the template already has are taken over. Other stored members are dropped, and a
      // key absent from the metadata keeps the template's default.
      if (json::Value* slot = t.find(m.key)) *slot = std::move(m.value);
    }
  }
  // Numbers under these keys are rounded to whole integers, so 2.6 becomes 3. Missing, non-numeric
  // and non-finite values stay as they are, which also keeps NaN away from saturate_i64.
  for (std::string_view key : kIntegerKeys) {
    json::Value* v = t.find(key);
    double d;
    if (v == nullptr || !v->is_number() || !v->to_double(d) || !std::isfinite(d)) continue;
    *v = json::Value(saturate_i64(round_half_away(d)));
  }

  const ByteSpan* core = facts.core;
  t.insert("bwlVersion", json::Value(std::uint64_t{4}));
  t.insert("rowsCount", json::Value(facts.rowCount));
  t.insert("headerSize", json::Value(std::uint64_t{256}));
  // The count has to be read before schemaColumns moves the array out of the facts.
  t.insert("valueCount", json::Value(static_cast<std::uint64_t>(facts.schema.size())));
  t.insert("candidateCount", json::Value());
  t.insert("candidateKeys", json::Value(json::Array{}));
  t.insert("schemaColumns", json::Value(std::move(facts.schema)));
  t.insert("timestampColumn", json::Value("timestamp"));
  t.insert("timestampIdx", json::Value(std::uint64_t{0}));
  t.insert("changeBasedCount", json::Value(facts.changes));
  t.insert("payloadMode", json::Value("blocks"));
  t.insert("payloadStoredLength", json::Value(facts.storedBytes));
  t.insert("payloadRawLength", json::Value(facts.rawBytes));
  t.insert("firstTs", timestamp_value(f64_at(core[0], 0)));
  // The last timestamp occupies the final eight bytes: a 24-byte column is read at offset 16. The
  // size test keeps the subtraction from wrapping when there are no rows, and the result is then
  // null.
  t.insert("lastTs", timestamp_value(core[0].size() >= 8 ? f64_at(core[0], core[0].size() - 8) : std::nullopt));
  t.insert("firstLat", finite_number_or_null(f64_at(core[1], 0)));
  t.insert("firstLon", finite_number_or_null(f64_at(core[2], 0)));
  json::Value* zone = t.find("timeZone");
  // A time zone that is not a string, or is blank after trimming, is replaced by UTC.
  if (!zone->is_string() || trim(zone->as_string()).empty()) *zone = json::Value("UTC");

  auto record = kf2_meta_only_from_value(std::move(template_value));
  if (!record) return fail("KF2 v4 metadata summary decode failed: " + record.error());
  return record;
}

Result<Kf2MetaOnly> summarize_kf2_v4_file(const Kf2V4File& file, json::Value template_value, json::Value stored) {
  // These views must outlive the summarize call below, because the facts' core spans point into
  // them.
  std::optional<Kf2V4SourceView> views[3];
  auto facts = opened_file_facts(file, views);
  if (!facts) return facts.failure();
  return summarize_kf2_v4(std::move(*facts), std::move(template_value), std::move(stored));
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

Result<Kf2MetaOnly> kf2_v4_written_summary(const Kf2V4EncodeResult& written, const json::Value& metadata) {
  const Kf2V4EncodeReport& report = written.summary;
  // The core columns are read where the writer put them; a compressed one is left to the reading path.
  ByteSpan core[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // The block id serves as an index into the report's blocks, so it is checked before use. A
    // report with fewer than three sources goes to the bytes route.
    if (report.sources.size() < 3 || report.sources[i].valuesBlockId >= report.blocks.size()) {
      return kf2_v4_bytes_summary(written.bytes);
    }
    const Kf2V4BlockSummary& block = report.blocks[report.sources[i].valuesBlockId];
    // The offset is checked first so that the subtraction cannot wrap. In 1000 written bytes, a
    // raw block at offset 900 may hold 100 bytes, and one of 101 takes the fallback.
    if (block.codec != Kf2V4Codec::raw || block.offset > written.bytes.size() ||
        written.bytes.size() - block.offset < block.rawBytes) {
      return kf2_v4_bytes_summary(written.bytes);
    }
    core[i] = ByteSpan(written.bytes.data() + block.offset, static_cast<std::size_t>(block.rawBytes));
  }
  if (!metadata.is_object() || !portable_binary_strings_readable(metadata)) {
    return fail("KF2 v4 metadata binary decode failed: Portable binary string is not UTF-8");
  }
  auto template_value = kf2_v4_summary_template();
  if (!template_value) return template_value.failure();
  json::Object stored;
  for (const json::Member& m : template_value->as_object()) {
    // Values are copied because the metadata belongs to the caller, and only the template's
    // members are copied, however large the rest is.
    if (const json::Value* v = metadata.find(m.key)) stored.insert(m.key, *v);
  }
  Kf2V4ContainerFacts facts;
  facts.rowCount = report.rowCount;
  for (std::size_t i = 3; i < report.sources.size(); ++i) {
    facts.schema.emplace_back(report.sources[i].key);
    if (report.sources[i].storageMode == Kf2V4StorageMode::change) ++facts.changes;
  }
  for (const Kf2V4BlockSummary& b : report.blocks) {
    facts.storedBytes += b.storedBytes;
    facts.rawBytes += b.rawBytes;
  }
  // These spans point into written.bytes, so no block views have to be kept alive here.
  for (int i = 0; i < 3; ++i) facts.core[i] = core[i];
  return summarize_kf2_v4(std::move(facts), std::move(*template_value), json::Value(std::move(stored)));
}

Result<Kf2MetaOnly> kf2_v4_bytes_summary(ByteSpan bytes) {
  auto template_value = kf2_v4_summary_template();
  if (!template_value) return template_value.failure();
  const std::vector<std::string_view> wanted = kf2_v4_summary_keys(*template_value);
  json::Value stored;
  // Opening receives the wanted keys and `stored` together, so this route makes no separate
  // metadata decoding call.
  auto file = open_kf2_v4_in_place(bytes, wanted, stored);
  if (!file) return file.failure();
  return summarize_kf2_v4_file(*file, std::move(*template_value), std::move(stored));
}

}  // namespace bw::core
