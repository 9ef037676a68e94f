// Throughput of the JSON contract codec against nlohmann::json on the same contract texts: records
// read from text and written as text, and whole Values parsed and written.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

#ifdef BW_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using bw::json::field;
using bw::json::RecordSpec;

// A metadata-like row: texts, optional numbers, flags, a list of texts.
struct Row {
  std::string log_id;
  std::uint32_t contract_version = 0;
  std::optional<std::string> team_name;
  std::optional<double> header_twd;
  std::optional<std::int64_t> race_start_time;
  double first_lat = 0.0;
  double first_lon = 0.0;
  std::uint64_t rows_count = 0;
  bool is_sail_gp = false;
  std::vector<std::string> schema_columns;
  static const RecordSpec& json_record();
};

// The spec is a function-local static, built on the first call and returned by reference after
// that. Its strings are the keys of the JSON text, and row_from_nlohmann and row_to_nlohmann
// repeat them by hand, so a renamed key must change in all three places.
const RecordSpec& Row::json_record() {
  static const RecordSpec record_spec("Row", {
      field("logId", &Row::log_id),
      field("contractVersion", &Row::contract_version),
      field("teamName", &Row::team_name),
      field("headerTwd", &Row::header_twd),
      field("raceStartTime", &Row::race_start_time),
      field("firstLat", &Row::first_lat),
      field("firstLon", &Row::first_lon),
      field("rowsCount", &Row::rows_count),
      field("isSailGpCsv", &Row::is_sail_gp),
      field("schemaColumns", &Row::schema_columns),
  });
  return record_spec;
}

// A document of rows plus metric columns of one number per sample.
struct Doc {
  std::string contract_name;
  std::vector<Row> rows;
  std::vector<double> ts;
  std::vector<double> values;
  static const RecordSpec& json_record();
};

const RecordSpec& Doc::json_record() {
  static const RecordSpec record_spec("Doc", {
      field("contractName", &Doc::contract_name),
      field("rows", &Doc::rows),
      field("ts", &Doc::ts),
      field("values", &Doc::values),
  });
  return record_spec;
}

// Shapes of contract text: 0 metadata rows only; 1 a metric read (millisecond times and values with
// instrument resolution); 2 full-precision computed floats.
Doc make_doc(int shape) {
  Doc d;
  d.contract_name = "BrightwakeBenchDocument";
  // Shapes 1 and 2 keep just 20 rows, so the 20,000 samples added below make up nearly all of
  // their text.
  const int rows = shape == 0 ? 2000 : 20;
  for (int i = 0; i < rows; ++i) {
    Row r;
    r.log_id = "log-" + std::to_string(i);
    r.contract_version = 1;
    // Odd rows get a name with quotes in it, so the text needs escapes; even rows leave it empty.
    // Row 1 is named Team "1".
    if (i % 2) r.team_name = "Team \"" + std::to_string(i) + "\"";
    // Rows 0, 3, 6 and so on have no value here; row 4 gets 274.5.
    if (i % 3) r.header_twd = 270.5 + i;
    r.race_start_time = 1700000000000 + i * 1000;
    r.first_lat = 52.123456789 + i * 1e-4;
    r.first_lon = -4.987654321 - i * 1e-4;
    r.rows_count = 86400u + static_cast<std::uint64_t>(i);
    r.is_sail_gp = i % 5 == 0;
    r.schema_columns = {"ts", "lat", "lon", "sog", "cog", "twd", "tws"};
    d.rows.push_back(std::move(r));
  }
  if (shape == 0) return d;
  for (int i = 0; i < 20000; ++i) {
    d.ts.push_back(1700000000000.0 + i * 100.0);
    // A slow sine on a rising line gives values with long fractions. At i = 10 the result is about
    // 2.624998: shape 1 rounds it to 2.62, a short decimal, while shape 2 keeps all the digits.
    const double v = std::sin(i * 0.001) * 12.5 + i * 0.25;
    d.values.push_back(shape == 1 ? std::round(v * 100.0) / 100.0 : v);
  }
  return d;
}

// All three texts are made together on the first call, whatever the shape, and live to the end of
// the program, so callers may hold the reference. The benchmarks call this before their timing
// loop to keep that work out of the measurement. The index isn't checked: shape must be 0 to 2,
// which DenseRange(0, 2) provides.
const std::string& doc_text(int shape) {
  static const std::string texts[] = {bw::json::write_contract_compact(make_doc(0)),
                                      bw::json::write_contract_compact(make_doc(1)),
                                      bw::json::write_contract_compact(make_doc(2))};
  return texts[shape];
}

// Copies one parsed row into the typed struct by key. at() throws when a key is missing, so this
// depends on the text carrying all ten keys, with null standing for an empty optional.
Row row_from_nlohmann(const nlohmann::json& j) {
  Row r;
  r.log_id = j.at("logId").get<std::string>();
  r.contract_version = j.at("contractVersion").get<std::uint32_t>();
  // get<std::string>() would throw on null, so null is tested first and leaves the optional empty.
  if (auto& t = j.at("teamName"); !t.is_null()) r.team_name = t.get<std::string>();
  if (auto& t = j.at("headerTwd"); !t.is_null()) r.header_twd = t.get<double>();
  if (auto& t = j.at("raceStartTime"); !t.is_null()) r.race_start_time = t.get<std::int64_t>();
  r.first_lat = j.at("firstLat").get<double>();
  r.first_lon = j.at("firstLon").get<double>();
  r.rows_count = j.at("rowsCount").get<std::uint64_t>();
  r.is_sail_gp = j.at("isSailGpCsv").get<bool>();
  r.schema_columns = j.at("schemaColumns").get<std::vector<std::string>>();
  return r;
}

// ordered_json keeps keys in the order they are inserted, so the assignments follow the field
// order of Row::json_record.
nlohmann::ordered_json row_to_nlohmann(const Row& r) {
  nlohmann::ordered_json j;
  j["logId"] = r.log_id;
  j["contractVersion"] = r.contract_version;
  // A default-constructed ordered_json is null, so an empty optional still writes its key. Both
  // arms are wrapped because the conditional needs one common type.
  j["teamName"] = r.team_name ? nlohmann::ordered_json(*r.team_name) : nlohmann::ordered_json();
  j["headerTwd"] = r.header_twd ? nlohmann::ordered_json(*r.header_twd) : nlohmann::ordered_json();
  j["raceStartTime"] = r.race_start_time ? nlohmann::ordered_json(*r.race_start_time) : nlohmann::ordered_json();
  j["firstLat"] = r.first_lat;
  j["firstLon"] = r.first_lon;
  j["rowsCount"] = r.rows_count;
  j["isSailGpCsv"] = r.is_sail_gp;
  j["schemaColumns"] = r.schema_columns;
  return j;
}

void BM_ReadRecordText(benchmark::State& state) {
  const std::string& text = doc_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = bw::json::read_contract_from_text<Doc>(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordText)->DenseRange(0, 2);

void BM_ReadRecordTextNlohmann(benchmark::State& state) {
  const std::string& text = doc_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // nlohmann parses into a full tree first and the fields are then copied out, so the time
    // covers both steps needed to end with the same Doc as BM_ReadRecordText.
    auto j = nlohmann::json::parse(text);
    Doc d;
    d.contract_name = j.at("contractName").get<std::string>();
    for (const auto& r : j.at("rows")) d.rows.push_back(row_from_nlohmann(r));
    d.ts = j.at("ts").get<std::vector<double>>();
    d.values = j.at("values").get<std::vector<double>>();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordTextNlohmann)->DenseRange(0, 2);

void BM_WriteRecordText(benchmark::State& state) {
  const Doc doc = make_doc(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = bw::json::write_contract_compact(doc);
    // Throughput counts output text here, summed from the strings produced, where the reading
    // benchmarks count input text.
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordText)->DenseRange(0, 2);

void BM_WriteRecordTextNlohmann(benchmark::State& state) {
  const Doc doc = make_doc(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The tree is rebuilt in each pass because BM_WriteRecordText also starts from a Doc;
    // BM_WriteValueNlohmann times dump() alone.
    nlohmann::ordered_json j;
    j["contractName"] = doc.contract_name;
    // rows refers to an element inside j, and ordered_json holds its members in a vector, so
    // adding a key can move them. The row loop must therefore finish before ts and values are
    // added.
    auto& rows = j["rows"] = nlohmann::ordered_json::array();
    for (const Row& r : doc.rows) rows.push_back(row_to_nlohmann(r));
    j["ts"] = doc.ts;
    j["values"] = doc.values;
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordTextNlohmann)->DenseRange(0, 2);

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = doc_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = bw::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->DenseRange(0, 2);

void BM_ParseValueNlohmann(benchmark::State& state) {
  const std::string& text = doc_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueNlohmann)->DenseRange(0, 2);

void BM_WriteValue(benchmark::State& state) {
  const bw::json::Value v = *bw::json::parse(doc_text(static_cast<int>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = bw::json::to_compact(v);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteValue)->DenseRange(0, 2);

void BM_WriteValueNlohmann(benchmark::State& state) {
  // nlohmann::json sorts object keys by name, so dump() writes the members in that order and not
  // in the order of the source text.
  const nlohmann::json j = nlohmann::json::parse(doc_text(static_cast<int>(state.range(0))));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteValueNlohmann)->DenseRange(0, 2);

// A multiscale level as a batch writer sends it (Python's ", " separators): 2,300 millisecond
// times, one float value and one row index a point.
struct Level {
  std::vector<double> timestamps;
  std::vector<std::optional<float>> values;
  std::vector<std::int32_t> row_indexes;
  static const RecordSpec& json_record();
};

const RecordSpec& Level::json_record() {
  static const RecordSpec record_spec("Level", {
      field("timestamps", &Level::timestamps),
      field("values", &Level::values),
      field("rowIndexes", &Level::row_indexes),
  });
  return record_spec;
}

// Builds the three lists side by side in one loop, once per program run. Point 1 adds ",
// 1750507201000.0", ", 1.5" and ", 1"; point 0 has no separator before it.
const std::string& level_text() {
  static const std::string text = [] {
    std::string ts, values, rows;
    for (int i = 0; i < 2300; ++i) {
      const char* sep = i ? ", " : "";
      ts += sep + std::to_string(1750507200000 + 1000 * std::int64_t{i}) + ".0";
      values += sep + std::string("1.5");
      rows += sep + std::to_string(i);
    }
    return "{\"timestamps\": [" + ts + "], \"values\": [" + values + "], \"rowIndexes\": [" + rows + "]}";
  }();
  return text;
}

void BM_ReadLevelColumns(benchmark::State& state) {
  const std::string& text = level_text();
  for (auto _ : state) {
    auto level = bw::json::read_contract_from_text<Level>(text);
    benchmark::DoNotOptimize(level);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Three lists of 2,300 entries make 6,900 items a pass. The number repeats the loop bound in
  // level_text, so the two must change together.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3 * 2300));
}
BENCHMARK(BM_ReadLevelColumns);

#ifdef BW_HAVE_SIMDJSON
// simdjson's on-demand reader taking the same three lists into the same vectors.
void BM_ReadLevelColumnsSimdjson(benchmark::State& state) {
  // simdjson may read a little past the end of its input, so the text is copied into a buffer with
  // padding. The copy is made before timing starts.
  const simdjson::padded_string text(level_text());
  // Kept outside the loop so its internal buffers are reused from pass to pass.
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    Level level;
    level.timestamps.reserve(2300);
    level.values.reserve(2300);
    level.row_indexes.reserve(2300);
    auto doc = parser.iterate(text);
    // On-demand parsing converts numbers as the loop reaches them. The lists are taken in the
    // order they stand in the text, so the reader moves forward without going back to look for a
    // key.
    for (double t : doc["timestamps"].get_array()) level.timestamps.push_back(t);
    for (double v : doc["values"].get_array()) level.values.emplace_back(static_cast<float>(v));
    for (std::int64_t r : doc["rowIndexes"].get_array()) level.row_indexes.push_back(static_cast<std::int32_t>(r));
    benchmark::DoNotOptimize(level);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 3 * 2300));
}
BENCHMARK(BM_ReadLevelColumnsSimdjson);
#endif

}  // namespace
