// Builds VTK files for the tests: protobuf fields, records with their length prefix.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace bw::core::test {

using VtkBytes = std::vector<std::uint8_t>;

inline void put_varint(VtkBytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// A message of varint fields (field number, raw value).
inline VtkBytes varint_message(std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> fields) {
  VtkBytes out;
  for (const auto& [field, value] : fields) {
    put_varint(out, static_cast<std::uint64_t>(field) << 3);
    put_varint(out, value);
  }
  return out;
}

// The wrapper of one record: field `record` holding the embedded message.
inline VtkBytes record_payload(std::uint32_t record, const VtkBytes& message) {
  VtkBytes out;
  put_varint(out, (static_cast<std::uint64_t>(record) << 3) | 2);
  put_varint(out, message.size());
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

// Appends the record with its 16-bit little-endian length prefix.
inline void append_record(VtkBytes& file, const VtkBytes& payload) {
  file.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  file.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  file.insert(file.end(), payload.begin(), payload.end());
}

inline void append(VtkBytes& file, std::uint32_t record, std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> fields) {
  append_record(file, record_payload(record, varint_message(fields)));
}

// A trackpoint: seconds, sub-second value, position in degrees, speed in tenths of a knot.
inline void append_trackpoint(VtkBytes& file, std::uint32_t seconds, std::uint32_t sub, double lat, double lon,
                              std::uint32_t sog_e1 = 50) {
  append(file, 1,
         {{1, seconds},
          {2, sub},
          {3, zigzag(std::llround(lat * 1e7))},
          {4, zigzag(std::llround(lon * 1e7))},
          {5, sog_e1}});
}

}  // namespace bw::core::test
