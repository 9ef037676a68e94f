// Aligned appends to the packed columnar payload of an older saved log.
#include "brightwake/core/session/columnar_packing.h"

namespace bw::core {

// Builds a byte payload by appending blocks at aligned offsets, with zero bytes filling the space
// before them. Recorded offsets count from the payload's start, so nothing may later be inserted
// ahead of a block. The boundary must not be zero; with 10 bytes and a boundary of 8, the
// remainder 2 adds 6 zeros.
void pad_payload_to(std::vector<std::uint8_t>& payload, std::size_t boundary) {
  const std::size_t rest = payload.size() % boundary;
  if (rest != 0) payload.resize(payload.size() + (boundary - rest), 0);
}

std::uint64_t append_aligned_bytes(std::vector<std::uint8_t>& payload, const std::vector<std::uint8_t>& bytes,
                                   std::size_t boundary) {
  pad_payload_to(payload, boundary);
  // Read after padding, so the offset names the block's first byte.
  const std::uint64_t offset = payload.size();
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return offset;
}

std::vector<ColumnByteTripleOut> append_column_byte_triples(std::vector<std::uint8_t>& payload,
                                                            std::vector<ColumnByteTripleIn> columns) {
  std::vector<ColumnByteTripleOut> out;
  out.reserve(columns.size());
  for (ColumnByteTripleIn& column : columns) {
    ColumnByteTripleOut& o = out.emplace_back();
    o.identity = std::move(column.identity);
    o.first_offset = append_aligned_bytes(payload, column.first, 4);
    o.first_length = column.first.size();
    o.second_offset = append_aligned_bytes(payload, column.second, 8);
    o.second_length = column.second.size();
    o.third_offset = append_aligned_bytes(payload, column.third, 4);
    o.third_length = column.third.size();
    o.value = column.value;
    // Swapping with an empty vector releases the buffer now, where clear would keep its capacity
    // until the whole loop is done.
    std::vector<std::uint8_t>().swap(column.first);
    std::vector<std::uint8_t>().swap(column.second);
    std::vector<std::uint8_t>().swap(column.third);
  }
  return out;
}

}  // namespace bw::core
