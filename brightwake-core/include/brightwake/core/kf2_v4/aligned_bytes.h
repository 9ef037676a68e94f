// A heap buffer whose start is aligned to a power of two, so stored columns can be read in place as typed arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brightwake/foundation/bytes.h"

namespace bw::core {

class AlignedBytes {
 public:
  // A buffer of `length` bytes (at least one byte is allocated), zeroed unless the caller fills it at once.
  AlignedBytes(std::size_t length, std::size_t alignment, bool zeroed = true);
  ~AlignedBytes();
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  AlignedBytes(AlignedBytes&& other) noexcept;
  AlignedBytes& operator=(AlignedBytes&& other) noexcept;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return length_; }
  std::size_t alignment() const { return alignment_; }  // at least the alignment asked for
  std::size_t allocated_size() const { return allocated_; }
  ByteSpan span() const { return {data_, length_}; }

  // Bytes owned elsewhere, read in place and never freed here; they must outlive this object. The
  // alignment is the one their address has.
  static AlignedBytes borrowed(ByteSpan bytes);

 private:
  AlignedBytes() = default;

  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t allocated_ = 0;
  std::size_t alignment_ = 1;
  bool owned_ = true;
};

AlignedBytes copy_to_aligned_buffer(ByteSpan bytes, std::size_t alignment);

}  // namespace bw::core
