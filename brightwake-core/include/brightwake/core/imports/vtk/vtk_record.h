// One VTK record payload decoded into its record number and raw field values: known fields by number
// (read as the field table's storage type on access), unknown scalars kept as raw pairs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/foundation/result.h"

namespace bw::core {

struct VtkDecodeCounters;

// Record numbers of the known record kinds.
inline constexpr std::uint32_t kVtkTrackpoint = 1;
inline constexpr std::uint32_t kVtkTimerEvent = 2;
inline constexpr std::uint32_t kVtkStartLineObservation = 5;
inline constexpr std::uint32_t kVtkButtonEvent = 16;
inline constexpr std::uint32_t kVtkHardwareDescription = 17;
inline constexpr std::uint32_t kVtkMagneticDeclination = 18;
inline constexpr std::uint32_t kVtkRtkSession = 26;
inline constexpr std::uint32_t kVtkRtkStatus = 27;
inline constexpr std::uint32_t kVtkStartSnapshot = 28;
inline constexpr std::uint32_t kVtkStartGunAnnouncement = 29;
// Known fields are numbered 1 to 14.
inline constexpr std::uint32_t kVtkMaxKnownField = 14;

struct VtkUnknownScalar {
  std::uint64_t value = 0;
  std::uint32_t fieldNumber = 0;
};

struct VtkRecord {
  std::uint32_t recordNumber = 0;
  bool known = false;  // one of the ten known kinds; otherwise only unknown scalars
  std::array<std::uint64_t, kVtkMaxKnownField + 1> raw{};
  std::uint32_t presentMask = 0;  // bit f for each known field f met
  std::vector<VtkUnknownScalar> unknownScalars;

  bool has(std::uint32_t field) const { return (presentMask >> field) & 1u; }
  // The three storage types: the low 32 bits, those bits as protobuf sint32, the full varint.
  std::optional<std::uint32_t> u32(std::uint32_t field) const {
    if (!has(field)) return std::nullopt;
    return static_cast<std::uint32_t>(raw[field]);
  }
  std::optional<std::int32_t> i32_zigzag(std::uint32_t field) const {
    if (!has(field)) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(raw[field]);
    return static_cast<std::int32_t>((v >> 1) ^ (0u - (v & 1u)));
  }
  std::optional<std::uint64_t> u64(std::uint32_t field) const {
    if (!has(field)) return std::nullopt;
    return raw[field];
  }
};

bool is_known_vtk_record(std::uint32_t record_number);

// One payload to its record, none when no top-level field produced one. Bumps "unknownFields" and
// "retainedUnknownScalarFields" of the counters.
Result<std::optional<VtkRecord>> decode_vtk_record_fields(std::span<const std::uint8_t> payload,
                                                          VtkDecodeCounters& counters);
// The same into a record the caller reuses from payload to payload; true when it now holds one.
Result<bool> decode_vtk_record_fields_into(std::span<const std::uint8_t> payload, VtkDecodeCounters& counters,
                                           VtkRecord& record);

}  // namespace bw::core
