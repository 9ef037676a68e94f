// Remembered CSV mappings, one per table layout, and the inspection that tries an explicit mapping or
// the remembered ones before it falls back to automatic detection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

// Newest profiles kept.
inline constexpr std::size_t kMaxCsvImportProfiles = 32;

struct InspectUniversalCsvRequest {
  std::vector<std::uint8_t> bytes;
  std::optional<std::int64_t> sourceModifiedAtMs;
  std::optional<json::Value> csvMapping;
  std::optional<json::Value> savedMappings;

  static const json::RecordSpec& json_record();
};

// {"contractName", "contractVersion", "profiles"}: the newest valid profile of each layout, without
// the members that belong to one source file. Never fails.
json::Value normalize_csv_import_profiles(const json::Value& input);
// `request` holds "sourceModifiedAtMs", "csvMapping" and "savedMappings". Never fails.
json::Value inspect_csv_with_profiles(std::span<const std::uint8_t> bytes, const json::Value& request);
json::Value handle_inspect_universal_csv(InspectUniversalCsvRequest request);

}  // namespace bw::host
