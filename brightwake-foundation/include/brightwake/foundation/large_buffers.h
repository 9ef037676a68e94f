// Large buffers filled once (a whole file, a decoded column): backed by 2 MiB pages where the system
// allows it, and kept by the allocator for the next log once freed. Filling fresh memory costs one
// page fault per 4 KiB page, which on virtual machines costs more than the copy itself.
#pragma once

#include <cstddef>
#include <memory>

#include "brightwake/foundation/bytes.h"

namespace bw {

// Buffers from this size on are worth the hint.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// Allocations below this come from the heap and are reused after they are freed.
inline constexpr std::size_t kHeapAllocationCeilingBytes = std::size_t{32} << 20;
// Freed heap memory up to this much is kept for the next allocations rather than returned.
inline constexpr std::size_t kRetainedHeapBytes = std::size_t{256} << 20;
// In a process that runs one command: allocations from this size on are mapped on their own.
inline constexpr std::size_t kOneCommandMappedBytes = std::size_t{256} << 10;
// How much the heap of a batch grows by at a time beyond what an allocation needs.
inline constexpr std::size_t kBatchHeapGrowthBytes = std::size_t{16} << 20;

// Asks for huge pages over the untouched range; only a hint, a no-op where unsupported or small.
void advise_huge_pages(void* data, std::size_t length);

// Faults in the whole pages of a range about to be written in one call: so that several threads can
// share the cost of fresh pages, and so that a list read into its exact room takes its pages for
// less than a fault each costs. Only a hint, a no-op where unsupported or below kPrefaultedBytes.
// The contents stay as they are.
inline constexpr std::size_t kPrefaultedBytes = std::size_t{16} << 10;
void prefault_for_writing(void* data, std::size_t length);

// Takes into `bytes` the `count` bytes written in its spare capacity, straight past its end (the caller
// reserved them): several threads can fill a large buffer that way, where a resize would first fill it
// with zeros on one thread. The vector copies each byte onto itself, which the C library's memmove
// skips.
void take_written_spare(Bytes& bytes, std::size_t count);

// A large buffer kept between replies, to be written over: a new one while an earlier reply still
// holds the last, so its pages are only faulted in afresh when they must be.
Bytes& writable_kept(std::shared_ptr<Bytes>& kept);

// Sets the process allocator for a program that decodes one large log after another: column-sized
// allocations come from the heap and freed ones are reused. Called once, first thing in main.
void tune_allocator_for_large_columns();
// Returns the heap's free pages to the system at once. Under the setting above freed memory is kept
// for reuse; a program calls this after letting go of a large buffer it will not need again (a
// request's text once read into its record), so its pages are not held while the work runs.
void give_back_free_heap();

// Sets the allocator for a process that runs its commands one after another (a batch), after the
// large-column setting: every thread allocating from one heap that grows kBatchHeapGrowthBytes at a time. A
// command's records are decoded on a worker thread, whose own heap would grow a page per step, a
// system call each (some 30,000 for a batch of 10,000 logs).
void tune_allocator_for_one_command_at_a_time();

// Sets the allocator for a process that runs one command and ends, after the setting above: large
// allocations mapped afresh and given back as soon as they are freed (there is no next log to keep
// them for, and a freed column left in the heap only raises the process's peak), and every thread
// allocating from one heap, so that memory one part frees serves the next instead of lying in the
// part's own heap. Called before the first thread starts.
void tune_allocator_for_one_command();
// In a process set up as above, gives the heap's free pages back at once (as give_back_free_heap),
// for a step that is about to fill a large buffer after freeing much in small pieces; elsewhere
// nothing, the freed memory kept for the next log.
void give_back_free_heap_in_one_command();
// Gives back the whole pages inside a buffer that is about to be freed and whose contents were
// copied elsewhere and are no longer read (they read as zeros after), in any process: a buffer copied
// a slice at a time into a new one is then never held whole beside its copy.
void give_back_copied_pages(const void* data, std::size_t length);
// In a process set up as above, gives back the whole pages inside a buffer that is about to be freed
// and whose contents were copied elsewhere and are no longer read (they read as zeros after): a
// large buffer copied a slice at a time is then never held whole beside its copy. Elsewhere nothing.
void give_back_copied_pages_in_one_command(const void* data, std::size_t length);

}  // namespace bw
