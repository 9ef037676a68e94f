// Column and value operations the importers share beyond the canonical record's own: per-column gains
// and speed unit factors, header aliases, the boat.y column, and merging of NMEA samples per time key.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw::core {

// 1.0 when the map is empty or holds no gain for the cleaned name.
float gain_for_column_key(const std::map<std::string, float>& gains, std::string_view name);
// Knots per metre per second when the target is a speed key and the source is in m/s (by name or by
// provider); 1.0 otherwise.
float speed_unit_gain(std::string_view provider_id, std::string_view source_column, std::string_view target_key);
// Cleaned header with the TF35 and Custom CSV aliases applied.
std::string canonical_header_alias(std::string_view header_cell);
// Position of the first header that is exactly "boat_y".
std::optional<std::size_t> find_boat_y_column(std::span<const std::string> headers);

// One value slot of a merged NMEA observation.
struct NmeaSampleSlot {
  bool present = false;
  double value = 0;
  std::int32_t priority = 0;
};

// Slot positions, in the fixed order of `NmeaTimeSample::slots`.
enum class NmeaSlot : std::uint8_t { lat, lon, sog, cog, heading, heading_deg, twd, twd_mag, tws_kn, awa, aws_kn };
inline constexpr std::size_t kNmeaSlotCount = 11;

struct NmeaTimeSample {
  std::optional<std::int64_t> timestampMs;
  std::array<NmeaSampleSlot, kNmeaSlotCount> slots{};
  std::string key;
  std::string timeText;

  NmeaSampleSlot& slot(NmeaSlot s) { return slots[static_cast<std::size_t>(s)]; }
  const NmeaSampleSlot& slot(NmeaSlot s) const { return slots[static_cast<std::size_t>(s)]; }
};

// The slot rule: a finite candidate replaces an absent slot, a slot of lower or equal priority, or a
// slot holding a value that is not finite. Returns whether the slot changed.
// Inline: every sentence offers its values and the sample's channels through it.
inline bool offer_nmea_slot(NmeaSampleSlot& slot, double value, std::int32_t priority) {
  if (!std::isfinite(value)) return false;
  if (slot.present && priority < slot.priority && std::isfinite(slot.value)) return false;
  slot.present = true;
  slot.value = value;
  slot.priority = priority;
  return true;
}
// Every slot of the incoming sample offered by the slot rule; the time and the time text are filled
// only where still missing; the key never changes.
void merge_nmea_time_sample(NmeaTimeSample& stored, const NmeaTimeSample& incoming);

}  // namespace bw::core
