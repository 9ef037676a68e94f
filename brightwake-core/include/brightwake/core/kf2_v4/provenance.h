// Where a version 4 file came from: the provenance record its writer stores and its rewrites extend.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kKf2V4ProvenanceSchema = "BrightwakeKf2V4Provenance/v1";
inline constexpr std::string_view kKf2V4ImporterCoreContract = "brightwake-core/kf2-v4/1";
inline constexpr std::string_view kKf2V4NormalizationContract = "BrightwakeCoreColumnar/v1";

struct Kf2V4Provenance {
  std::string schema{kKf2V4ProvenanceSchema};
  std::string sourceFormat;
  std::optional<std::string> sourceContentBlake3;
  std::optional<std::uint32_t> parentKf2Version;
  std::optional<std::string> parentKf2Blake3;
  std::string importerCoreContract{kKf2V4ImporterCoreContract};
  std::string normalizationContract{kKf2V4NormalizationContract};
  std::vector<std::string> transformations;

  bool operator==(const Kf2V4Provenance&) const = default;
  static const json::RecordSpec& json_record();
};

Kf2V4Provenance canonical_kf2_v4_provenance();

struct Kf2V4LegacyProvenance {
  std::string sourceBlake3;
  std::uint32_t sourceVersion = 0;
  Kf2V4Provenance provenance;
};
// For the bytes of a version 1 to 3 file.
Result<Kf2V4LegacyProvenance> legacy_kf2_v4_provenance(ByteSpan file_bytes);

// The writer's acceptance rule: fixed contract texts and non-blank format and transformations.
bool is_valid_kf2_v4_provenance(const Kf2V4Provenance& provenance);

json::Value kf2_v4_provenance_to_value(const Kf2V4Provenance& provenance);
Result<Kf2V4Provenance> kf2_v4_provenance_from_value(const json::Value& value);

}  // namespace bw::core
