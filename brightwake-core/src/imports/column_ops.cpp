// Gains, header aliases and NMEA sample merging of the importers.
#include "brightwake/core/imports/column_ops.h"

#include <bit>
#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/metrics/speed_units.h"

namespace bw::core {

namespace {

// Knots per metre per second (3600 / 1852) as the 32-bit pattern the columns are scaled with.
constexpr std::uint32_t kKnotsPerMetrePerSecondBits = 0x3FF8CFE5u;

struct Alias {
  std::string_view name;
  std::string_view key;
};

// Names here are in the cleaned form that clean_csv_header gives, because the lookup compares them
// exactly. A match is not looked up again, so each entry must name its final key.
constexpr Alias kHeaderAliases[] = {
    {"lat", "latitude"}, {"lon", "longitude"}, {"bsp", "sog"},
    {"heading", "cog"},  {"roll", "heel"},     {"isodatetimeutc", "timestamp"},
};

}  // namespace

// The name is cleaned before the lookup, so the map has to be keyed by cleaned names; a name
// without an entry keeps its values unscaled.
float gain_for_column_key(const std::map<std::string, float>& gains, std::string_view name) {
  if (gains.empty()) return 1.0f;
  auto it = gains.find(clean_csv_header(name));
  return it == gains.end() ? 1.0f : it->second;
}

// The target key decides first: a column that does not end up in knots gets 1.0 whatever its
// source. Next comes the header's own "m_s", and only then the provider. A header with "m_s" is
// therefore scaled for every provider.
float speed_unit_gain(std::string_view provider_id, std::string_view source_column, std::string_view target_key) {
  const float knots_per_mps = std::bit_cast<float>(kKnotsPerMetrePerSecondBits);
  if (!is_imported_knots_key(target_key)) return 1.0f;
  if (clean_csv_header(source_column).find("m_s") != std::string::npos) return knots_per_mps;
  return provider_id == "airmar-csv" || provider_id == "sailmon-csv" ? knots_per_mps : 1.0f;
}

std::string canonical_header_alias(std::string_view header_cell) {
  std::string name = clean_csv_header(header_cell);
  for (const Alias& alias : kHeaderAliases) {
    if (alias.name == name) return std::string(alias.key);
  }
  return name;
}

std::optional<std::size_t> find_boat_y_column(std::span<const std::string> headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == "boat_y") return i;
  }
  return std::nullopt;
}

// Slots compete by priority through offer_nmea_slot, but the timestamp and time text are first
// come, first kept. The order in which samples are merged therefore matters for those two.
void merge_nmea_time_sample(NmeaTimeSample& stored, const NmeaTimeSample& incoming) {
  for (std::size_t i = 0; i < kNmeaSlotCount; ++i) {
    const NmeaSampleSlot& in = incoming.slots[i];
    if (in.present) offer_nmea_slot(stored.slots[i], in.value, in.priority);
  }
  if (!stored.timestampMs) stored.timestampMs = incoming.timestampMs;
  if (stored.timeText.empty() && !incoming.timeText.empty()) stored.timeText = incoming.timeText;
}

}  // namespace bw::core
