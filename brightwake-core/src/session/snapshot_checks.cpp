// Checks the snapshot decoders run on nested records.
#include "brightwake/core/session/snapshot_checks.h"

namespace bw::core {

void check_contract_envelope(std::string_view actual_name, std::uint32_t actual_version,
                             std::string_view expected_name, std::string_view path,
                             std::vector<std::string>& problems) {
  // Name and version are tested apart, so a record with a foreign name and version 2 adds two
  // messages and a matching one adds none. Messages are appended, so those already collected stay
  // in place.
  if (actual_name != expected_name) {
    problems.push_back(std::string(path) + ".contractName expected " + std::string(expected_name) + ", got " +
                       std::string(actual_name));
  }
  if (actual_version != 1) {
    problems.push_back(std::string(path) + ".contractVersion expected 1, got " + std::to_string(actual_version));
  }
}

MetricSourceReference parse_metric_source_reference(std::string_view source_kind, std::string_view key) {
  MetricSourceReference ref;
  ref.key = std::string(key);
  // Names match byte for byte. Other text raises no error here and leaves ref.kind at the value
  // MetricSourceReference starts with.
  if (source_kind == "core") ref.kind = MetricSourceKind::core;
  else if (source_kind == "value") ref.kind = MetricSourceKind::value;
  else if (source_kind == "derived") ref.kind = MetricSourceKind::derived;
  else if (source_kind == "subset") ref.kind = MetricSourceKind::subset;
  if (ref.kind == MetricSourceKind::core) {
    static constexpr std::pair<std::string_view, CoreColumn> kCore[] = {
        {"ts", CoreColumn::ts}, {"lat", CoreColumn::lat}, {"lon", CoreColumn::lon},
        {"x", CoreColumn::x},   {"y", CoreColumn::y},     {"seq", CoreColumn::seq}};
    // A core key outside these six leaves core_column as it was constructed, with ref.key still
    // holding the text.
    for (const auto& [name, column] : kCore) {
      if (key == name) ref.core_column = column;
    }
  }
  return ref;
}

}  // namespace bw::core
