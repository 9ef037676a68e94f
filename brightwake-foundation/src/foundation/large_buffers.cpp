// Huge-page hints for large buffers and the allocator setting of the programs.
#include "brightwake/foundation/large_buffers.h"

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bw {

#if defined(__linux__)
namespace {
// madvise wants page-aligned ranges: advises the whole pages of `page` bytes inside the buffer.
void advise_whole_pages(void* data, std::size_t length, std::uintptr_t page, int advice) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + length) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
}
}  // namespace
#endif

void advise_huge_pages(void* data, std::size_t length) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (data == nullptr || length < kLargeBufferBytes) return;
  // Only whole 2 MiB pages inside the buffer can be huge anyway.
  advise_whole_pages(data, length, kHugePageBytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)length;
#endif
}

void prefault_for_writing(void* data, std::size_t length) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (data == nullptr || length < kPrefaultedBytes) return;
  advise_whole_pages(data, length, 4096, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)length;
#endif
}

void take_written_spare(Bytes& bytes, std::size_t count) {
  const std::uint8_t* written = bytes.data() + bytes.size();
  bytes.insert(bytes.end(), written, written + count);
}

void tune_allocator_for_large_columns() {
#if defined(__GLIBC__)
  // glibc's default maps every allocation above a moving threshold anew and unmaps it when freed,
  // so each decoded column would fault in fresh pages.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapAllocationCeilingBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kRetainedHeapBytes));
#endif
}

void tune_allocator_for_one_command_at_a_time() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, static_cast<int>(kBatchHeapGrowthBytes));
  // Small chunks freed go straight back to the heap: left in the fast lists, every later allocation
  // of a kilobyte or more first merged them all, a walk that took a tenth of a batch's time.
  mallopt(M_MXFAST, 0);
#endif
}

namespace {
std::atomic<bool> one_command{false};
}  // namespace

void tune_allocator_for_one_command() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOneCommandMappedBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kOneCommandMappedBytes));
  mallopt(M_ARENA_MAX, 1);
#endif
  one_command.store(true, std::memory_order_relaxed);
}

void give_back_free_heap_in_one_command() {
  if (one_command.load(std::memory_order_relaxed)) give_back_free_heap();
}

void give_back_copied_pages(const void* data, std::size_t length) {
#if defined(__linux__)
  if (data == nullptr) return;
  advise_whole_pages(const_cast<void*>(data), length, 4096, MADV_DONTNEED);
#else
  (void)data;
  (void)length;
#endif
}

void give_back_copied_pages_in_one_command(const void* data, std::size_t length) {
  if (one_command.load(std::memory_order_relaxed)) give_back_copied_pages(data, length);
}

void give_back_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Bytes& writable_kept(std::shared_ptr<Bytes>& kept) {
  if (!kept || kept.use_count() > 1) {
    kept = std::make_shared<Bytes>();
  } else {
    // The last reply let go of it: its reads happen before these writes.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *kept;
}

}  // namespace bw
