// The benchmarks run under the allocator setting of the application, as the shipped program does.
#include <benchmark/benchmark.h>

#include "brightwake/foundation/large_buffers.h"

int main(int argc, char** argv) {
  bw::tune_allocator_for_large_columns();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
