// Multiscale values: strided copies (levels) of a log's value columns, held in packed buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `MultiscaleBufferReferences`: ids of a level's three buffers.
struct MultiscaleBufferReferences {
  std::string timestamps;
  std::string values;
  std::string row_indexes;

  static const json::RecordSpec& json_record();
  bool operator==(const MultiscaleBufferReferences& other) const = default;
};

// `MultiscaleLevel`: sample i of a level built from a whole column is row i * stride.
struct MultiscaleLevel {
  std::string level_id;
  std::uint64_t stride = 0;
  std::uint64_t length = 0;
  std::string source;
  std::optional<double> created_at_ms;
  MultiscaleBufferReferences buffers;

  static const json::RecordSpec& json_record();
  bool operator==(const MultiscaleLevel& other) const = default;
};

// `MultiscaleValue`: the levels of one value key.
struct MultiscaleValue {
  std::string key;
  std::optional<double> updated_at_ms;
  std::vector<MultiscaleLevel> levels;

  static const json::RecordSpec& json_record();
  bool operator==(const MultiscaleValue& other) const = default;
};

}  // namespace bw::core
