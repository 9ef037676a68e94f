// Little-endian readers and writers over byte spans; reads are bounds-checked and never pass the end.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <string_view>

#include "brightwake/foundation/bytes.h"

namespace bw {

// Reads values in sequence; a read past the end returns std::nullopt and leaves the position unchanged.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }
  bool seek(std::size_t pos);
  bool skip(std::size_t n);

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<std::int32_t> i32();
  std::optional<std::int64_t> i64();
  std::optional<float> f32();
  std::optional<double> f64();
  // A view of the next n bytes.
  std::optional<ByteSpan> bytes(std::size_t n);

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

// Appends little-endian values to a byte vector.
class ByteWriter {
 public:
  explicit ByteWriter(Bytes& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f32(float v);
  void f64(double v);
  void bytes(ByteSpan data) { out_.insert(out_.end(), data.begin(), data.end()); }
  void text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  std::size_t size() const { return out_.size(); }

 private:
  Bytes& out_;
};

namespace byte_order {
template <class T>
T swapped(T v) {
  auto b = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(v);
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  return std::bit_cast<T>(b);
}
}  // namespace byte_order

// Unchecked loads and stores at an offset the caller has bounds-checked. Inline, so a loop over a
// buffer on a little-endian machine reads its values in place.
template <class T>
T load_le(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byte_order::swapped(v);
  return v;
}
template <class T>
void store_le(std::uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::big) v = byte_order::swapped(v);
  std::memcpy(p, &v, sizeof v);
}
inline std::uint16_t load_u16_le(const std::uint8_t* p) { return load_le<std::uint16_t>(p); }
inline std::uint32_t load_u32_le(const std::uint8_t* p) { return load_le<std::uint32_t>(p); }
inline std::uint64_t load_u64_le(const std::uint8_t* p) { return load_le<std::uint64_t>(p); }
inline void store_u32_le(std::uint8_t* p, std::uint32_t v) { store_le(p, v); }
inline void store_u64_le(std::uint8_t* p, std::uint64_t v) { store_le(p, v); }

// Reads consecutive little-endian elements of a byte buffer (this machine's order), so a typed vector
// can be built from bytes in one copy, without zero-filling it first.
template <class T>
class LeElementIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  explicit LeElementIterator(const std::uint8_t* p) : p_(p) {}
  T operator*() const {
    T v;
    std::memcpy(&v, p_, sizeof(T));
    return v;
  }
  LeElementIterator& operator++() {
    p_ += sizeof(T);
    return *this;
  }
  LeElementIterator operator++(int) {
    LeElementIterator old = *this;
    p_ += sizeof(T);
    return old;
  }
  difference_type operator-(const LeElementIterator& o) const {
    return (p_ - o.p_) / static_cast<difference_type>(sizeof(T));
  }
  bool operator==(const LeElementIterator& o) const { return p_ == o.p_; }

 private:
  const std::uint8_t* p_;
};

// The whole elements of `bytes` as a vector; trailing bytes are dropped.
template <class T>
std::vector<T> vector_from_le_bytes(ByteSpan bytes) {
  const std::uint8_t* first = bytes.data();
  return std::vector<T>(LeElementIterator<T>(first), LeElementIterator<T>(first + bytes.size() / sizeof(T) * sizeof(T)));
}

}  // namespace bw
