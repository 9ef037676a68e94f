// The host's planning at the page's larger scale: an open preflight of 200 library logs beside 60
// open ones, and the admission of 50 import outputs against a library of 2,000 records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "brightwake/host/host_application/import_admission.h"
#include "brightwake/host/host_application/open_preflight.h"

namespace bw::bench {
namespace {

constexpr int kPreflightOpenLogs = 60;
constexpr int kPreflightLibraryLogs = 200;
constexpr int kImportFiles = 50;
constexpr int kLibraryRecords = 2000;
constexpr double kHourMs = 3.6e6;

// Boats of one race: two hours each, starting six seconds apart.
std::vector<host::OpenLogEvidence> evidence(const char* prefix, int count, double start) {
  constexpr double kStaggerMs = 6e3;
  std::vector<host::OpenLogEvidence> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({prefix + std::to_string(i), "Log " + std::to_string(i),
                   host::LogCoverage{start + i * kStaggerMs, start + i * kStaggerMs + 2 * kHourMs}});
  }
  return out;
}

// Argument 0: the library logs are of the open logs' race, no pair mismatches; argument 1: they are
// a week later, so every one of the 12,000 pairs is a mismatch listed in the confirmation.
void BM_OpenPreflight60Open200Library(benchmark::State& state) {
  const auto existing = evidence("open-", kPreflightOpenLogs, 0);
  const double later = state.range(0) == 0 ? 0 : 7 * 24 * kHourMs;
  const auto incoming = evidence("library-", kPreflightLibraryLogs, later);
  host::OpenPreflightState preflight;
  for (auto _ : state) {
    auto plan = host::begin_open_preflight(preflight, "op", incoming, existing);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(BM_OpenPreflight60Open200Library)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A SHA-256 in lowercase hex from a number, so that every record has its own identity.
std::string hash_of(int n, char filler) {
  std::string text = std::to_string(n);
  return text + std::string(64 - text.size(), filler);
}

void BM_ImportAdmission50Files2000Records(benchmark::State& state) {
  std::vector<host::ImportCatalogEvidence> library;
  for (int i = 0; i < kLibraryRecords; ++i) {
    library.push_back({"log-" + std::to_string(i),
                       host::ImportOutputIdentity{hash_of(i, 'a'), hash_of(i, 'b'), "track", std::nullopt},
                       host::ImportPayloadState::valid, i % 10 == 0});
  }
  std::vector<host::ImportOutputIdentity> files;
  // Half the files are already in the library, half are new.
  for (int i = 0; i < kImportFiles; ++i) {
    const int n = i % 2 == 0 ? i * 7 + 1 : kLibraryRecords + i;
    files.push_back({hash_of(n, 'a'), hash_of(n, 'b'), "track", std::nullopt});
  }
  for (auto _ : state) {
    host::ImportAdmissionState admission;
    for (int i = 0; i < kImportFiles; ++i) {
      auto decision = host::reserve_import_output(admission, "import", "file-" + std::to_string(i), files[i], library,
                                                  false);
      benchmark::DoNotOptimize(decision);
    }
  }
}
BENCHMARK(BM_ImportAdmission50Files2000Records)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bw::bench
