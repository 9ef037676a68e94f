// Large buffers filled past their end and then taken in.
#include <gtest/gtest.h>

#include "brightwake/foundation/large_buffers.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bw {
namespace {

TEST(LargeBuffers, take_written_spare_keeps_the_bytes_written_past_the_end) {
  struct Case {
    const char* name;
    std::size_t before;
    std::size_t written;
  };
  const Case cases[] = {{"into an empty buffer", 0, 5000}, {"after bytes already held", 3, 70000}, {"nothing", 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.before, 0xAB);
    bytes.reserve(c.before + c.written);
    for (std::size_t i = 0; i < c.written; ++i) bytes.data()[c.before + i] = static_cast<std::uint8_t>(i * 7 + 1);
    take_written_spare(bytes, c.written);
    ASSERT_EQ(bytes.size(), c.before + c.written);
    for (std::size_t i = 0; i < c.before; ++i) EXPECT_EQ(bytes[i], 0xAB);
    for (std::size_t i = 0; i < c.written; ++i) ASSERT_EQ(bytes[c.before + i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  }
}

#if defined(__GLIBC__)
// The allocator's heaps, by its own report.
int heap_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;) {
    rest.remove_prefix(rest.find("<heap nr=") + 1);
    ++count;
  }
  std::free(text);
  return count;
}
#endif

TEST(LargeBuffers, a_batch_allocates_on_its_threads_from_one_heap_and_keeps_no_fast_lists) {
#if defined(__GLIBC__)
  tune_allocator_for_one_command_at_a_time();
  const int heaps = heap_count();
  // Blocks freed before the setting may still lie in the fast lists.
  const std::size_t fast_before = mallinfo2().fsmblks;
  std::thread([] {
    // Many small blocks freed: more than the per-thread cache holds of one size.
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(std::malloc(48));
    for (void* b : blocks) std::free(b);
  }).join();
  EXPECT_EQ(heap_count(), heaps) << "a worker thread got a heap of its own";
  EXPECT_LE(mallinfo2().fsmblks, fast_before) << "freed small blocks were left in the fast lists";
#else
  GTEST_SKIP() << "the allocator setting is glibc's";
#endif
}

}  // namespace
}  // namespace bw
