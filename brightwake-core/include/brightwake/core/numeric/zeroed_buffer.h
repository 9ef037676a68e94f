// Zero-filled output buffers for the packed kernels, taken zeroed from the allocator (large
// requests come as fresh zero pages, so no clearing pass), and a walk over two parallel lists
// that yields the entries whose item lists differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

namespace bw::core {

namespace detail {
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
// Out of memory (or a byte size that overflows) is fatal, as for any other allocation.
void* calloc_or_die(std::size_t count, std::size_t size);
}  // namespace detail

// An owned buffer of n items, every bit 0; length and capacity are both n.
template <class T>
class ZeroedBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(std::size_t n)
      : data_(static_cast<T*>(n == 0 ? nullptr : detail::calloc_or_die(n, sizeof(T)))), size_(n) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  std::span<T> span() { return {data(), size_}; }
  std::span<const T> span() const { return {data(), size_}; }

 private:
  std::unique_ptr<T, detail::FreeDeleter> data_;
  std::size_t size_ = 0;
};

ZeroedBuffer<std::uint8_t> zeroed_bytes(std::size_t n);
ZeroedBuffer<double> zeroed_f64s(std::size_t n);
// Any 4-byte item type (counts, modes, float32).
template <class T = std::uint32_t>
  requires(sizeof(T) == 4)
ZeroedBuffer<T> zeroed_32bit_items(std::size_t n) {
  return ZeroedBuffer<T>(n);
}

// Walks the first `length` positions of two parallel lists; an absent second entry counts as an
// empty list.
struct ChangedEntryCursor {
  std::span<const std::vector<std::uint64_t>> first;
  std::span<const std::optional<std::vector<std::uint64_t>>> second;
  std::size_t length = 0;
  std::size_t cursor = 0;
};

// The next second-list entry whose items differ from its partner in the first list (it may be the
// absent entry), or nullptr at the end; the cursor then stays at the length.
const std::optional<std::vector<std::uint64_t>>* next_changed_entry(ChangedEntryCursor& state);

}  // namespace bw::core
