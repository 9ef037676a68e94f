// The sailing-like log the KF2 benchmarks share: 10 Hz timestamps, a smooth track, value columns of
// smooth values with noise, every fifth one slowly stepping.
#pragma once

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/foundation/bytes.h"

extern "C" char** environ;

namespace bw::bench {

// Runs a program found on PATH with its arguments; false when it cannot be started or fails.
inline bool run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline core::Kf2ColumnarRecord make_bench_log(std::uint32_t rows, int value_columns) {
  core::Kf2ColumnarRecord r;
  r.rowCount = rows;
  r.meta = json::Value(json::make_object({{"logName", "Bench"}}));
  std::vector<double> ts(rows), lat(rows), lon(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    ts[i] = 1.7e12 + 100.0 * i;
    lat[i] = 47.6 + 1e-4 * std::sin(i * 1e-3);
    lon[i] = -122.3 + 1e-4 * std::cos(i * 1e-3);
  }
  auto bytes_of = [](const auto& v) {
    Bytes b(v.size() * sizeof(v[0]));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  r.coreColumns = {bytes_of(ts), bytes_of(lat), bytes_of(lon)};
  std::uint32_t seed = 1;
  for (int c = 0; c < value_columns; ++c) {
    std::vector<float> v(rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = static_cast<float>(seed >> 8) / 16777216.0f;
      v[i] = c % 5 == 0 ? static_cast<float>(i / 600) : 10.0f * std::sin(i * 1e-3f * (c + 1)) + noise;
    }
    std::string key = "value_" + std::to_string(100 + c);
    r.schemaColumns.push_back(key);
    r.valueColumns.push_back({key, "float32", bytes_of(v), rows});
  }
  return r;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unreadable.
inline long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::strtol(line + n + 1, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Resets the process's resident high-water mark to its current size.
inline void reset_peak_rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Runs `measure` in a forked child that starts with the allocator's free memory returned (it is
// resident already and would hide growth) and its resident high-water mark reset. The two numbers it
// returns come back, or nothing when the first is negative or the child failed.
template <class Measure>
std::optional<std::array<double, 2>> measure_in_child(Measure measure) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    reset_peak_rss();
    const std::array<double, 2> result = measure();
    [[maybe_unused]] auto written = write(fds[1], result.data(), sizeof(result));
    _exit(0);
  }
  std::array<double, 2> result{-1, -1};
  const auto got = read(fds[0], result.data(), sizeof(result));
  close(fds[0]);
  close(fds[1]);
  waitpid(child, nullptr, 0);
  if (got != static_cast<ssize_t>(sizeof(result)) || result[0] < 0) return std::nullopt;
  return result;
}

inline Bytes write_bench_log(std::uint32_t rows, int value_columns) {
  return core::write_kf2_v4(make_bench_log(rows, value_columns), core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                            core::canonical_kf2_v4_provenance())
      ->bytes;
}

}  // namespace bw::bench
