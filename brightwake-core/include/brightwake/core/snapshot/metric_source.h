// Metric source descriptors: where each stored column of a lean log lives among its packed buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `MetricBufferReferences`: buffer ids; `indexes` and `timestamps` serve change-only sources.
struct MetricBufferReferences {
  std::string values;
  std::optional<std::string> indexes;
  std::optional<std::string> timestamps;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricBufferReferences& other) const = default;
};

// `MetricSourceDescriptor` (9 fields).
struct MetricSourceDescriptor {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string key;
  std::string source_kind;
  std::string storage_mode;
  std::uint64_t row_count = 0;
  std::uint64_t sample_count = 0;
  MetricBufferReferences buffers;
  // Free JSON carried unchanged; never a null at its top.
  std::optional<json::Value> metadata;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricSourceDescriptor& other) const = default;
};

}  // namespace bw::core
