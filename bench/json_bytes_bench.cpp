// Byte lists of the command surface: a 16 MB log as a JSON array of byte values ("bytes" of an import
// request, with the separators a script's JSON writer uses), read into its typed buffer and written
// from it. Beside them: the same text parsed into a Value per element (the reading before arguments
// kept byte arrays packed) and, when built with it, simdjson reading the same array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "bench_pool.h"

#ifdef BW_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

using bw::json::field;
using bw::json::RecordSpec;

struct ImportLike {
  std::string provider_id;
  std::string file_name;
  std::vector<std::uint8_t> bytes;
  static const RecordSpec& json_record();
};

const RecordSpec& ImportLike::json_record() {
  static const RecordSpec record_spec("ImportLike", {
      field("providerId", &ImportLike::provider_id),
      field("fileName", &ImportLike::file_name),
      field("bytes", &ImportLike::bytes),
  });
  return record_spec;
}

// GPX-like bytes: a track point line with changing digits, repeated to 16 MB.
const std::vector<std::uint8_t>& log_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text;
    for (int i = 0; text.size() < (16u << 20); ++i) {
      text += "<trkpt lat=\"43." + std::to_string(3000000 + i * 7) + "\" lon=\"5." + std::to_string(3000000 + i * 3) +
              "\"><time>2025-06-21T12:00:00." + std::to_string(i % 1000) + "Z</time><extensions><speed>" +
              std::to_string(i % 9) + ".25</speed></extensions></trkpt>\n";
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return bytes;
}

// {"request": {"providerId": ..., "bytes": [60, 116, ...]}} as Python's json.dumps writes it.
const std::string& request_text() {
  static const std::string text = [] {
    std::string out = R"({"request": {"providerId": "gpx", "fileName": "track.gpx", "bytes": [)";
    bool first = true;
    for (std::uint8_t b : log_bytes()) {
      if (!first) out += ", ";
      first = false;
      out += std::to_string(b);
    }
    out += "]}}";
    return out;
  }();
  return text;
}

// The command path: arguments parsed with byte arrays packed, the request read from its value.
void BM_ReadByteListArguments(benchmark::State& state) {
  const std::string& text = request_text();
  bw::Executor& executor = bw::bench::executor_of(state);
  for (auto _ : state) {
    auto args = bw::json::parse_arguments(text, executor);
    auto request = bw::json::read_contract_from_value<ImportLike>(std::move(*args->as_object().find("request")));
    benchmark::DoNotOptimize(request->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadByteListArguments)->Apply(bw::bench::with_and_without_pool);

// The record read straight from the text.
void BM_ReadByteListText(benchmark::State& state) {
  const std::string& text = request_text();
  const std::string_view inner = std::string_view(text).substr(12, text.size() - 13);
  for (auto _ : state) {
    auto request = bw::json::read_contract_from_text<ImportLike>(inner);
    benchmark::DoNotOptimize(request->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inner.size()));
}
BENCHMARK(BM_ReadByteListText)->Unit(benchmark::kMillisecond);

// Before: a Value per element, then the request read from the values.
void BM_ReadByteListValues(benchmark::State& state) {
  const std::string& text = request_text();
  for (auto _ : state) {
    auto args = bw::json::parse(text);
    auto request = bw::json::read_contract_from_value<ImportLike>(std::move(*args->as_object().find("request")));
    benchmark::DoNotOptimize(request->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadByteListValues)->Unit(benchmark::kMillisecond);

#ifdef BW_HAVE_SIMDJSON
// The peer with the same care as our reader: the parser kept warm across runs, the output reserved at
// the list's length, and simdjson's fastest kernel for this processor (its name is the label).
void BM_ReadByteListSimdjson(benchmark::State& state) {
  const simdjson::padded_string text(request_text());
  const std::size_t count = log_bytes().size();
  simdjson::ondemand::parser parser;
  state.SetLabel(std::string(simdjson::get_active_implementation()->name()));
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    auto doc = parser.iterate(text);
    for (auto element : doc["request"]["bytes"].get_array()) {
      std::uint64_t v = element.get_uint64();
      bytes.push_back(static_cast<std::uint8_t>(v));
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadByteListSimdjson)->Unit(benchmark::kMillisecond);
#endif

// Writing the byte list of a reply from its buffer.
void BM_WriteByteList(benchmark::State& state) {
  ImportLike request{"gpx", "track.gpx", log_bytes()};
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = bw::json::write_contract_compact(request);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteByteList)->Unit(benchmark::kMillisecond);

// The same text handed to a transport a piece at a time, as replies are sent.
void BM_WriteByteListPieces(benchmark::State& state) {
  struct Counted : bw::json::TextSink {
    std::size_t size = 0;
    void write(std::string_view piece) override {
      benchmark::DoNotOptimize(piece.data());
      size += piece.size();
    }
  };
  ImportLike request{"gpx", "track.gpx", log_bytes()};
  bw::Executor& executor = bw::bench::executor_of(state);
  std::size_t size = 0;
  for (auto _ : state) {
    Counted sink;
    bw::json::write_contract_compact(request, sink, executor);
    size = sink.size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteByteListPieces)->Apply(bw::bench::with_and_without_pool);

// Before: the same text through the general integer column writer.
void BM_WriteByteListGeneral(benchmark::State& state) {
  const std::vector<std::uint16_t> wide(log_bytes().begin(), log_bytes().end());
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = bw::json::write_contract_compact(wide);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteByteListGeneral)->Unit(benchmark::kMillisecond);

}  // namespace
