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
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace bw {
namespace {

// Checks three memory helpers by what can be observed from outside: buffer contents, page
// residency and the allocator's own figures. The buffer test writes into reserved capacity and
// then has the size grown over it. The page test maps fresh memory and asks the kernel which pages
// are in. The allocator test reads the heap count and fast-list bytes before a worker thread
// starts and again after it is joined.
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
    // The writes below land past size(), so the capacity must be there first. With 3 bytes held
    // and 70000 to write, it has to reach 70003 while size() still says 3.
    bytes.reserve(c.before + c.written);
    for (std::size_t i = 0; i < c.written; ++i) bytes.data()[c.before + i] = static_cast<std::uint8_t>(i * 7 + 1);
    take_written_spare(bytes, c.written);
    ASSERT_EQ(bytes.size(), c.before + c.written);
    for (std::size_t i = 0; i < c.before; ++i) EXPECT_EQ(bytes[i], 0xAB);
    for (std::size_t i = 0; i < c.written; ++i) ASSERT_EQ(bytes[c.before + i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  }
}

TEST(LargeBuffers, prefault_for_writing_takes_in_the_whole_pages_of_a_range_and_keeps_their_contents) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const std::size_t page = 4096;
  const std::size_t pages = 16;
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t length;
    std::size_t first_resident;  // the pages expected in, [first, last)
    std::size_t last_resident;
  };
  // With offset 100 the range is [100, 32868): its first page boundary starts page 1 and its last
  // whole page ends at 32768, so pages 1 to 7 are expected.
  const Case cases[] = {
      {"a range below the floor", 0, kPrefaultedBytes - 1, 1, 1},
      {"whole pages", 0, 8 * page, 0, 8},
      {"whole pages inside an unaligned range", 100, 8 * page, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* mapped = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    // One page written before: what it holds stays.
    bytes[3 * page + 5] = 0x5A;
    prefault_for_writing(bytes + c.offset, c.length);
    unsigned char resident[pages] = {};
    ASSERT_EQ(::mincore(mapped, pages * page, resident), 0);
    for (std::size_t i = 0; i < pages; ++i) {
      const bool expected = i == 3 || (i >= c.first_resident && i < c.last_resident);
      EXPECT_EQ((resident[i] & 1) != 0, expected) << "page " << i;
    }
    EXPECT_EQ(bytes[3 * page + 5], 0x5A);
    // Reading page 1 can itself bring it in, so this check has to follow mincore.
    EXPECT_EQ(bytes[page], 0);
    ::munmap(mapped, pages * page);
  }
#else
  GTEST_SKIP() << "prefaulting is a Linux hint";
#endif
}

#if defined(__GLIBC__)
// The allocator's heaps, by its own report.
int heap_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  // The stream settles text and size when flushed or closed, so it is closed before either is
  // read.
  std::fclose(out);
  int count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;) {
    // Cutting just past the start of the match breaks that tag, so the next search finds the
    // following one.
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
