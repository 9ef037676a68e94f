// The executor a benchmark's work splits on: in order (argument 0) or a pool the size of the
// application's blocking pool (argument 1). Such benchmarks report wall time and the CPU time of
// every thread of the process.
#pragma once

#include <benchmark/benchmark.h>

#include "app/shell/task_pool.h"

namespace bw::bench {

// The application's blocking pool holds eight threads.
inline constexpr std::size_t kPoolThreads = 8;

inline Executor& executor_of(const benchmark::State& state, int arg = 0) {
  static app::TaskPool pool("bw-bench-pool", kPoolThreads);
  return state.range(arg) != 0 ? static_cast<Executor&>(pool) : sequential_executor();
}

// In order and on the pool, in wall time and all threads' CPU time.
inline void with_and_without_pool(benchmark::internal::Benchmark* b) {
  b->ArgName("pool")->Arg(0)->Arg(1)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

}  // namespace bw::bench
