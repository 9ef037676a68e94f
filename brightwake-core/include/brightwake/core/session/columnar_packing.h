// Appending the columns of an older saved log to its one contiguous "packed_columnar_bytes"
// payload: single arrays at 4-byte boundaries, triples at 4, 8 and 4.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bw::core {

// Zero bytes up to the next multiple of `boundary`; nothing when already aligned.
void pad_payload_to(std::vector<std::uint8_t>& payload, std::size_t boundary);
// Pads to `boundary`, then appends the bytes in one block copy; the offset of the first byte.
std::uint64_t append_aligned_bytes(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& bytes,
                                   std::size_t boundary);

template <class Identity>
struct ColumnBytesIn {
  Identity identity;
  std::vector<std::uint8_t> bytes;
  std::uint32_t value = 0;
};
template <class Identity>
struct ColumnBytesOut {
  Identity identity;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t value = 0;
  bool operator==(const ColumnBytesOut&) const = default;
};

struct ColumnByteTripleIn {
  std::string identity;
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
  std::vector<std::uint8_t> third;
  std::uint32_t value = 0;
};
struct ColumnByteTripleOut {
  std::string identity;
  std::uint64_t first_offset = 0;
  std::uint64_t first_length = 0;
  std::uint64_t second_offset = 0;
  std::uint64_t second_length = 0;
  std::uint64_t third_offset = 0;
  std::uint64_t third_length = 0;
  std::uint32_t value = 0;
  bool operator==(const ColumnByteTripleOut&) const = default;
};

// Each column's bytes at the next 4-byte boundary; the input's arrays are released as they go.
template <class Identity>
std::vector<ColumnBytesOut<Identity>> append_column_bytes(std::vector<std::uint8_t>& payload,
                                                          std::vector<ColumnBytesIn<Identity>> columns) {
  std::vector<ColumnBytesOut<Identity>> out;
  out.reserve(columns.size());
  for (ColumnBytesIn<Identity>& column : columns) {
    const std::uint64_t offset = append_aligned_bytes(payload, column.bytes, 4);
    out.push_back({std::move(column.identity), offset, column.bytes.size(), column.value});
    std::vector<std::uint8_t>().swap(column.bytes);
  }
  return out;
}

// The three arrays of each column at 4-, 8- and 4-byte boundaries.
std::vector<ColumnByteTripleOut> append_column_byte_triples(std::vector<std::uint8_t>& payload,
                                                            std::vector<ColumnByteTripleIn> columns);

}  // namespace bw::core
