// The session store at fleet scale: 60 saved logs of 500,000 rows attached, one batch of a single
// mutation, a metric read of 10 columns of every log, and a log integrity pass over every log.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/core/session/metric_read.h"

#include "bench_logs.h"

namespace {

using namespace bw;
using namespace bw::core;

// Measures attaching, changing and reading a large session built from one synthetic log image. The
// image is encoded once and attached under 60 different ids. The two load benchmarks start from an
// empty session each time, while the mutation, metric read and integrity benchmarks share one
// static session, so a change made by one of them is still there for the next.
constexpr int kLogs = 60;
constexpr std::uint32_t kRows = 500'000;
constexpr int kValueColumns = 10;

// The function-local static encodes the image on the first call and returns the same bytes
// afterwards, so callers that time something else call it once beforehand.
const Bytes& fleet_log_bytes() {
  static const Bytes bytes = [] {
    Kf2ColumnarRecord r;
    r.rowCount = kRows;
    r.meta = json::Value(json::Object());
    std::vector<double> ts(kRows), lat(kRows), lon(kRows);
    for (std::uint32_t i = 0; i < kRows; ++i) {
      // A step of 100 ms is 10 Hz, so 500,000 rows span 50,000 s, nearly 14 hours.
      ts[i] = 1.7e12 + 100.0 * i;
      lat[i] = 47.6 + 1e-3 * std::sin(i * 1e-4);
      lon[i] = -122.3 + 1e-3 * std::cos(i * 1e-4);
    }
    // Copies the elements' raw bytes in the machine's own byte order; 500,000 doubles become
    // 4,000,000 bytes.
    auto bytes_of = [](const auto& v) {
      Bytes b(v.size() * sizeof(v[0]));
      std::memcpy(b.data(), v.data(), b.size());
      return b;
    };
    // These columns carry no keys, so their order, time then latitude then longitude, is what
    // tells them apart.
    r.coreColumns = {bytes_of(ts), bytes_of(lat), bytes_of(lon)};
    const char* keys[kValueColumns] = {"sog", "cog", "tws", "twa", "twd", "aws", "awa", "hdg", "heel", "trim"};
    for (int c = 0; c < kValueColumns; ++c) {
      std::vector<float> v(kRows);
      // Values stay between 1 and 9, and the factor c + 1 gives each column its own period: about
      // 6,283 rows for the first and 628 for the tenth.
      for (std::uint32_t i = 0; i < kRows; ++i) v[i] = 5.0f + 4.0f * std::sin(i * 1e-3f * (c + 1));
      // The schema list and the column list grow together and keep the same key order.
      r.schemaColumns.push_back(keys[c]);
      r.valueColumns.push_back({keys[c], "float32", bytes_of(v), kRows});
    }
    return write_kf2_v4(r, default_kf2_v4_write_policy(Kf2V4Codec::lz4), canonical_kf2_v4_provenance())->bytes;
  }();
  return bytes;
}

void attach_fleet(ResidentSession& session) {
  for (int i = 0; i < kLogs; ++i) {
    // Every log gets its own probe and file object, so the cost of opening is paid 60 times even
    // though the bytes are shared.
    auto opened = probe_kf2_v4(fleet_log_bytes(), kKf2V4DecodeAllBudget);
    const std::string id = "log-" + std::to_string(i);
    auto attached = attach_kf2_v4_all(session, std::make_shared<const Kf2V4File>(std::move(opened).value()), id);
    // Stops the process, since a partly attached fleet would give a time for less work.
    if (!attached) std::abort();
  }
}

ResidentSession& loaded_fleet() {
  static ResidentSession session = [] {
    ResidentSession s;
    attach_fleet(s);
    return s;
  }();
  return session;
}

void BM_SessionStoreLoad60x500k(benchmark::State& state) {
  // Encodes the image before the clock starts; otherwise the first attach would include it.
  fleet_log_bytes();
  for (auto _ : state) {
    // Declared inside the loop, so tearing the session down counts in the time as well.
    ResidentSession session;
    attach_fleet(session);
    benchmark::DoNotOptimize(session);
  }
}

// Bytes of every buffer of every column the session holds.
double session_column_bytes(const ResidentSession& session) {
  double bytes = 0;
  auto add = [&](const TypedBuffer& b) {
    // Unset buffers are skipped. The count is elements times element size, without spare capacity:
    // a column of 500,000 floats adds 2,000,000 bytes.
    if (b) std::visit([&](const auto& v) { bytes += static_cast<double>(v.size() * sizeof(v[0])); }, *b);
  };
  for (const auto& log : session.logs) {
    for (const ResidentColumn& c : log->columns) {
      add(c.values);
      add(c.indexes);
      add(c.timestamps);
    }
  }
  return bytes;
}

// Resident memory the loaded fleet adds, over the bytes of its columns.
void BM_SessionStoreLoadMemory(benchmark::State& state) {
  // Built before the child starts its measurement, so that the image does not count as memory
  // added by the load.
  fleet_log_bytes();
  double ratio = 0;
  double column_mib = 0;
  for (auto _ : state) {
    auto measured = bench::measure_in_child([]() -> std::array<double, 2> {
      const long start = bench::status_kib("VmRSS");
      ResidentSession session;
      attach_fleet(session);
      // The braces evaluate left to right, so resident memory is read while the session is alive
      // and before its columns are walked. The reading is in KiB, hence the factor 1024.
      return {static_cast<double>(bench::status_kib("VmRSS") - start) * 1024.0, session_column_bytes(session)};
    });
    if (!measured) {
      state.SkipWithError("load failed");
    } else {
      // A ratio of 1.0 would mean memory grew by exactly the column bytes, and 1.5 half as much
      // again.
      ratio = (*measured)[0] / (*measured)[1];
      column_mib = (*measured)[1] / (1024.0 * 1024.0);
    }
  }
  state.counters["rss_over_column_bytes"] = ratio;
  state.counters["column_MiB"] = column_mib;
}

void BM_SessionStoreSingleMutationBatch(benchmark::State& state) {
  ResidentSession& session = loaded_fleet();
  std::vector<std::optional<float>> values(kRows, 1.5f);
  std::uint64_t transaction = 0;
  for (auto _ : state) {
    CoreSessionMutationRequest mutation;
    mutation.contract_name = "BrightwakeCoreSessionMutationRequest";
    mutation.contract_version = 1;
    mutation.command = "setValueColumn";
    mutation.log_handle = 1;
    mutation.key = "bench_value";
    // The request is consumed by each call, so the 500,000 values are copied afresh inside the
    // timed loop.
    mutation.values = values;
    AtomicMutationBatchRequest batch;
    batch.contract_name = "BrightwakeCoreSessionAtomicMutationBatchRequest";
    batch.contract_version = 1;
    batch.transaction_id = "bench-" + std::to_string(++transaction);
    // Read again on every iteration, because a committed batch can move the revision the next one
    // has to expect.
    batch.expected_model_revision = session.revisions.model_revision;
    batch.mutations.push_back(std::move(mutation));
    auto result = apply_atomic_mutation_batch(session, std::move(batch));
    // A call can succeed without committing, so both are checked.
    if (!result || !result->committed) state.SkipWithError("batch refused");
    benchmark::DoNotOptimize(result);
  }
}

void BM_SessionStoreMetricRead10Columns(benchmark::State& state) {
  ResidentSession& session = loaded_fleet();
  MetricBatchReadRequest request;
  request.contract_name = "BrightwakeMetricBatchReadRequest";
  request.contract_version = 1;
  const char* keys[kValueColumns] = {"sog", "cog", "tws", "twa", "twd", "aws", "awa", "hdg", "heel", "trim"};
  for (std::uint64_t handle : session.log_order) {
    for (const char* key : keys) {
      // The id is taken from the size before the push, giving q0 to q599: 60 logs by 10 keys, each
      // over the whole log, or 300 million values per iteration.
      request.queries.push_back({"q" + std::to_string(request.queries.size()), handle, key, std::nullopt, {{0, kRows}}});
    }
  }
  for (auto _ : state) {
    auto result = read_metrics(session, request);
    if (!result) state.SkipWithError("read refused");
    benchmark::DoNotOptimize(result);
  }
}

void BM_SessionStoreIntegrityPass(benchmark::State& state) {
  ResidentSession& session = loaded_fleet();
  LogIntegrityBatchRequest request;
  request.contractName = std::string(kLogIntegrityBatchRequestContract);
  request.contractVersion = kLogIntegrityBatchContractVersion;
  for (std::uint64_t handle : session.log_order) {
    request.queries.push_back({"q" + std::to_string(handle), handle, false});
  }
  for (auto _ : state) {
    auto result = analyze_log_integrity_batch(session, request);
    if (!result) state.SkipWithError("integrity refused");
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(BM_SessionStoreLoad60x500k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SessionStoreLoadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// Registered ahead of the read and integrity runs, so in a full run those two work on a session
// that already holds bench_value.
BENCHMARK(BM_SessionStoreSingleMutationBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreMetricRead10Columns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreIntegrityPass)->Unit(benchmark::kMillisecond);

}  // namespace
