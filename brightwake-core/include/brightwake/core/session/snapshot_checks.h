// Checks the snapshot decoders run on nested records: contract envelopes collected as problem
// texts, and a metric source descriptor's kind and key resolved to the column it fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

// Appends "<path>.contractName expected <expected>, got <actual>" when the names differ and,
// independently, "<path>.contractVersion expected 1, got <version>" when the version is not 1.
void check_contract_envelope(std::string_view actual_name, std::uint32_t actual_version,
                             std::string_view expected_name, std::string_view path,
                             std::vector<std::string>& problems);

enum class MetricSourceKind : std::uint8_t { core, value, derived, subset, invalid };
enum class CoreColumn : std::uint8_t { ts, lat, lon, x, y, seq, unrecognised };

struct MetricSourceReference {
  MetricSourceKind kind = MetricSourceKind::invalid;
  CoreColumn core_column = CoreColumn::unrecognised;  // meaningful for kind core only
  std::string key;
  bool operator==(const MetricSourceReference&) const = default;
};

// Exact, case-sensitive matches of a descriptor's `sourceKind` and `key`.
MetricSourceReference parse_metric_source_reference(std::string_view source_kind, std::string_view key);

}  // namespace bw::core
