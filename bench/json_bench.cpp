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

const RecordSpec& Row::json_record() {
  static const RecordSpec spec("Row", {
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
  return spec;
}

// A document of rows plus a metric column of one float per sample.
struct Doc {
  std::string contract_name;
  std::vector<Row> rows;
  std::vector<double> values;
  static const RecordSpec& json_record();
};

const RecordSpec& Doc::json_record() {
  static const RecordSpec spec("Doc", {
      field("contractName", &Doc::contract_name),
      field("rows", &Doc::rows),
      field("values", &Doc::values),
  });
  return spec;
}

Doc make_doc() {
  Doc d;
  d.contract_name = "BrightwakeBenchDocument";
  for (int i = 0; i < 200; ++i) {
    Row r;
    r.log_id = "log-" + std::to_string(i);
    r.contract_version = 1;
    if (i % 2) r.team_name = "Team \"" + std::to_string(i) + "\"";
    if (i % 3) r.header_twd = 270.5 + i;
    r.race_start_time = 1700000000000 + i * 1000;
    r.first_lat = 52.123456789 + i * 1e-4;
    r.first_lon = -4.987654321 - i * 1e-4;
    r.rows_count = 86400u + static_cast<std::uint64_t>(i);
    r.is_sail_gp = i % 5 == 0;
    r.schema_columns = {"ts", "lat", "lon", "sog", "cog", "twd", "tws"};
    d.rows.push_back(std::move(r));
  }
  for (int i = 0; i < 20000; ++i) d.values.push_back(std::sin(i * 0.001) * 12.5 + i * 0.25);
  return d;
}

const std::string& doc_text() {
  static const std::string text = bw::json::write_contract_compact(make_doc());
  return text;
}

Row row_from_nlohmann(const nlohmann::json& j) {
  Row r;
  r.log_id = j.at("logId").get<std::string>();
  r.contract_version = j.at("contractVersion").get<std::uint32_t>();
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

nlohmann::ordered_json row_to_nlohmann(const Row& r) {
  nlohmann::ordered_json j;
  j["logId"] = r.log_id;
  j["contractVersion"] = r.contract_version;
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
  const std::string& text = doc_text();
  for (auto _ : state) {
    auto doc = bw::json::read_contract_from_text<Doc>(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordText);

void BM_ReadRecordTextNlohmann(benchmark::State& state) {
  const std::string& text = doc_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    Doc d;
    d.contract_name = j.at("contractName").get<std::string>();
    for (const auto& r : j.at("rows")) d.rows.push_back(row_from_nlohmann(r));
    d.values = j.at("values").get<std::vector<double>>();
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordTextNlohmann);

void BM_WriteRecordText(benchmark::State& state) {
  const Doc doc = make_doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = bw::json::write_contract_compact(doc);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordText);

void BM_WriteRecordTextNlohmann(benchmark::State& state) {
  const Doc doc = make_doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::ordered_json j;
    j["contractName"] = doc.contract_name;
    auto& rows = j["rows"] = nlohmann::ordered_json::array();
    for (const Row& r : doc.rows) rows.push_back(row_to_nlohmann(r));
    j["values"] = doc.values;
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordTextNlohmann);

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = doc_text();
  for (auto _ : state) {
    auto v = bw::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue);

void BM_ParseValueNlohmann(benchmark::State& state) {
  const std::string& text = doc_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueNlohmann);

void BM_WriteValue(benchmark::State& state) {
  const bw::json::Value v = *bw::json::parse(doc_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = bw::json::to_compact(v);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteValue);

void BM_WriteValueNlohmann(benchmark::State& state) {
  const nlohmann::json j = nlohmann::json::parse(doc_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteValueNlohmann);

}  // namespace
