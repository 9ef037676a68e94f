// Aligned heap buffers for opened files and decoded blocks.
#include "brightwake/core/kf2_v4/aligned_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "brightwake/foundation/large_buffers.h"

namespace bw::core {

// A zero length still allocates one byte, so data_ is non-null for every buffer built here. The
// length_ member keeps the requested size even when the allocation is rounded up.
AlignedBytes::AlignedBytes(std::size_t length, std::size_t alignment, bool zeroed)
    : length_(length), allocated_(std::max<std::size_t>(length, 1)), alignment_(alignment) {
  // Large buffers take whole huge pages, so every page of them can be one.
  if (allocated_ >= kLargeBufferBytes) {
    alignment_ = std::max(alignment_, kHugePageBytes);
    // Rounds up to a multiple of the huge page size: one byte more than a page takes two pages,
    // and an exact multiple stays as it is.
    allocated_ = (allocated_ + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }
  data_ = static_cast<std::uint8_t*>(::operator new(allocated_, std::align_val_t(alignment_)));
  // The advice comes before the memset because clearing touches the pages, and they should be
  // advised before they are first populated.
  advise_huge_pages(data_, allocated_);
  if (zeroed) std::memset(data_, 0, allocated_);
}

AlignedBytes::~AlignedBytes() {
  // Aligned delete must receive the alignment used for the allocation, which is why the
  // constructor stores the raised value.
  if (data_ != nullptr && owned_) ::operator delete(data_, std::align_val_t(alignment_));
}

AlignedBytes::AlignedBytes(AlignedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      allocated_(std::exchange(other.allocated_, 0)),
      alignment_(other.alignment_),
      owned_(other.owned_) {}

AlignedBytes& AlignedBytes::operator=(AlignedBytes&& other) noexcept {
  if (this != &other) {
    // The old buffer is released before alignment_ is overwritten, since the delete needs the old
    // value. Without the self-assignment guard this would free the buffer being kept.
    if (data_ != nullptr && owned_) ::operator delete(data_, std::align_val_t(alignment_));
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    allocated_ = std::exchange(other.allocated_, 0);
    alignment_ = other.alignment_;
    owned_ = other.owned_;
  }
  return *this;
}

// Wraps memory owned elsewhere, which must outlive the result. The const_cast only fits the
// member's type; read-only memory must still not be written through it.
AlignedBytes AlignedBytes::borrowed(ByteSpan bytes) {
  AlignedBytes out;
  out.data_ = const_cast<std::uint8_t*>(bytes.data());
  out.length_ = bytes.size();
  out.allocated_ = bytes.size();
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
  // Isolates the lowest set bit, the largest power of two dividing the address: 0x1030 gives 16.
  out.alignment_ = address == 0 ? 1 : static_cast<std::size_t>(address & (~address + 1));
  out.owned_ = false;
  return out;
}

AlignedBytes copy_to_aligned_buffer(ByteSpan bytes, std::size_t alignment) {
  AlignedBytes out(bytes.size(), alignment, bytes.size() == 0);
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

}  // namespace bw::core
