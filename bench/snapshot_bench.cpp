// Throughput of a session snapshot load's document read: 20 logs of 200,000 rows whose columns
// travel as hex packed buffers, decoded straight into typed columns in one pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "brightwake/core/snapshot/core_state_snapshot.h"

namespace {

using namespace bw::core;

// Times the parsing of one large snapshot text into typed columns. Synthetic logs are assembled as
// structs, written once to compact JSON and kept as a static string, which each iteration reads
// from the start. Within a log, a metric source points to its data by a buffer id of the form
// kind:key:values, so the ids given to the buffers must be spelled exactly as the sources spell
// them.
constexpr std::size_t kLogs = 20;
constexpr std::size_t kRows = 200'000;
// Value columns per log besides the six core columns, as an instrumented boat carries them.
constexpr std::size_t kValueColumns = 6;

// The scalar type is passed as text and not derived from T, so the caller must keep the two in
// step: f64 with double, f32 with float, i32 with a 32-bit integer.
template <class T>
PackedBuffer buffer(std::string id, std::string scalar_type, std::vector<T> values) {
  PackedBuffer b;
  b.contract_name = "BrightwakePackedBuffer";
  b.contract_version = 1;
  b.id = std::move(id);
  b.scalar_type = std::move(scalar_type);
  b.byte_order = "little";
  // The lengths are taken before the values are moved out below; afterwards the vector could no
  // longer supply them.
  b.length = values.size();
  b.byte_length = values.size() * sizeof(T);
  b.ownership = "owned_copy";
  b.encoding = "hex";
  // Two hex digits per byte: 200,000 doubles are 1,600,000 bytes and 3,200,000 characters.
  b.data_hex.text_length = 2 * b.byte_length;
  b.data_hex.elements = std::move(values);
  return b;
}

MetricSourceDescriptor dense_source(const std::string& kind, const std::string& key) {
  MetricSourceDescriptor d;
  d.contract_name = "BrightwakeMetricSourceDescriptor";
  d.contract_version = 1;
  d.key = key;
  d.source_kind = kind;
  d.storage_mode = "dense";
  // Dense storage has one sample for every row, so both counts are the same.
  d.row_count = d.sample_count = kRows;
  d.buffers.values = kind + ":" + key + ":values";
  return d;
}

LeanLogSnapshot log_snapshot(std::size_t index) {
  LeanLogSnapshot log;
  log.contract_name = "BrightwakeLeanLogSnapshot";
  log.contract_version = 1;
  // Counting from 100 keeps all the ids equally long, log-100 to log-119, so they sort as text in
  // index order.
  log.log_id = "log-" + std::to_string(100 + index);
  log.length = kRows;
  log.metadata.contract_name = "BrightwakeLogMetadata";
  log.metadata.contract_version = 1;
  log.metadata.log_id = log.log_id;
  log.metadata.log_name = "Race " + std::to_string(index);
  log.metadata.time_zone = "UTC";
  log.metadata.source_type = "file";
  log.metadata.is_open = true;

  std::vector<double> ts(kRows), lat(kRows), lon(kRows);
  std::vector<float> x(kRows), y(kRows);
  std::vector<std::int32_t> seq(kRows);
  for (std::size_t r = 0; r < kRows; ++r) {
    const double t = static_cast<double>(r);
    ts[r] = 1.7e12 + t * 100.0;
    // The log's index shifts the phase, so latitudes differ from log to log while longitudes
    // repeat.
    lat[r] = 36.5 + 0.001 * std::sin(t * 1e-3 + static_cast<double>(index));
    lon[r] = -6.25 + 0.001 * std::cos(t * 1e-3);
    x[r] = static_cast<float>(lon[r] * 1000.0);
    // Rows 0, 997, 1994 and so on have no value, 201 of them per log, so the read also meets NaN
    // among the packed floats.
    y[r] = r % 997 == 0 ? NAN : static_cast<float>(lat[r] * 1000.0);
    seq[r] = static_cast<std::int32_t>(r);
  }
  for (const char* key : {"ts", "lat", "lon", "x", "y", "seq"}) log.metric_sources.push_back(dense_source("core", key));
  // The buffers are added in ascending order of id, unlike the sources above, which start with ts;
  // the id links them, not the position.
  log.buffers.push_back(buffer("core:lat:values", "f64", std::move(lat)));
  log.buffers.push_back(buffer("core:lon:values", "f64", std::move(lon)));
  log.buffers.push_back(buffer("core:seq:values", "i32", std::move(seq)));
  log.buffers.push_back(buffer("core:ts:values", "f64", std::move(ts)));
  log.buffers.push_back(buffer("core:x:values", "f32", std::move(x)));
  log.buffers.push_back(buffer("core:y:values", "f32", std::move(y)));
  for (std::size_t c = 0; c < kValueColumns; ++c) {
    const std::string key = "value" + std::to_string(c);
    std::vector<float> v(kRows);
    // A ramp from c to c + 9.99 that repeats every 1,000 rows: column 2 at row 1,250 holds 2 +
    // 0.01 x 250 = 4.5.
    for (std::size_t r = 0; r < kRows; ++r) v[r] = static_cast<float>(c) + 0.01f * static_cast<float>(r % 1000);
    log.value_keys.push_back(key);
    log.metric_sources.push_back(dense_source("value", key));
    log.buffers.push_back(buffer("value:" + key + ":values", "f32", std::move(v)));
  }
  return log;
}

const std::string& snapshot_text() {
  static const std::string text = [] {
    CoreStateSnapshot s;
    s.contract_name = "BrightwakeCoreStateSnapshot";
    s.contract_version = 1;
    s.common_origin = CommonOrigin{36.5, -6.25};
    s.value_registry.contract_name = "BrightwakeValueRegistrySnapshot";
    s.value_registry.contract_version = 1;
    s.value_registry.key_normalization = "clean_csv_header_v1";
    s.value_registry.default_definition.key = "defaultvalues";
    // A row takes 60 bytes over its 12 columns, so a log packs 12 MB, or 24 MB as hex, and the 20
    // logs come to about 480 MB of text.
    for (std::size_t i = 0; i < kLogs; ++i) s.logs.push_back(log_snapshot(i));
    return bw::json::write_contract_compact(s);
  }();
  return text;
}

void BM_ReadCoreStateSnapshot(benchmark::State& state) {
  // Fetched before the loop, so building and writing the document stay out of the time.
  const std::string& text = snapshot_text();
  for (auto _ : state) {
    auto snapshot = deserialize_core_state_snapshot(text);
    if (!snapshot.ok()) state.SkipWithError(snapshot.error().c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  // Counts characters of text read, not decoded column bytes, which are about half as many.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadCoreStateSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
