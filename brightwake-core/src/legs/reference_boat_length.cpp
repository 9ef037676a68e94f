// Log and episode boat lengths from the sailing class registry.
#include "brightwake/core/legs/reference_boat_length.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "brightwake/core/offset_marks/offset_frame.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

namespace bw::core {

namespace {

// The registry's unknown class is this long; so is a fleet of no known boat.
constexpr double kDefaultBoatLengthM = 7;

// Race identity and boat-length members a request may give per log.
constexpr std::array<std::string_view, 13> kGateMetadataKeys = {
    "raceId", "race", "raceNumber", "raceName", "boatLengthM", "boatLengthMeters", "boatLength",
    "loaM", "loaMeters", "loa", "lengthOverallM", "lengthOverallMeters", "lengthOverall"};
// Columns the gate input tries to provide; a log lacking one simply has no entry for it.
constexpr std::array<std::string_view, 5> kGateColumns = {"ts", "x", "y", "lat", "lon"};

}  // namespace

// The flag tells that the class was not recognised. It is set when nothing resolves, where 7 m
// stands in, and also when the registry answers with its unknown class, where the length is the
// registry's.
LogBoatLength log_boat_length(std::string_view sailing_class) {
  auto resolved = resolve_log_sailing_class(sailing_class, std::nullopt);
  if (!resolved) return {kDefaultBoatLengthM, true};
  return {resolved->maneuver_reference_length_m, !resolved->known || resolved->canonical_class_id == "unknown"};
}

// Median length of the boats that sailed the episode: same race and at least one passage.
ReferenceBoatLength episode_reference_length(const Episode& episode, const std::vector<PreparedLegLog>& logs) {
  std::vector<double> lengths;
  bool fallback = false;
  for (const PreparedLegLog& log : logs) {
    if (log.race_key != episode.race_key) continue;
    const bool passed = std::any_of(episode.passages.begin(), episode.passages.end(),
                                    [&](const Passage& p) { return p.log_id == log.log_id; });
    if (!passed) continue;
    const LogBoatLength length = log_boat_length(log.sailing_class);
    // One unknown boat sets the flag for the whole episode, even though the median may come from
    // known ones: 7 (unknown), 10 and 12 give 10 with the flag set.
    fallback = fallback || length.unknown_class;
    if (std::isfinite(length.length_m) && length.length_m > 0) lengths.push_back(length.length_m);
  }
  // With no usable length the default keeps the later division by the reference away from zero. If
  // no log matched at all, the flag stays false.
  if (lengths.empty()) return {kDefaultBoatLengthM, fallback};
  return {median_of_finite(std::move(lengths)), fallback};
}

}  // namespace bw::core

namespace bw::core {

std::vector<LeewardGateLogInput> build_gate_log_input(const std::vector<LegCalculationOutput>& outputs,
                                                      const ResidentSession& session,
                                                      const LegCalculationRequest& request) {
  std::vector<LeewardGateLogInput> out;
  for (const LegCalculationOutput& output : outputs) {
    // Outputs of this mode get no gate input, nor do those whose log the session no longer finds,
    // so the result can be shorter than the list of outputs.
    if (output.source_mode == "shared_day") continue;
    const ResidentLog* log = session.log_for_handle(output.log_handle);
    if (log == nullptr) continue;
    LeewardGateLogInput input;
    input.metadata = log_metadata_to_value(log->metadata);
    const auto given = request.gate_detection.metadata_by_log.find(output.log_id);
    if (given != request.gate_detection.metadata_by_log.end() && given->second.is_object() &&
        input.metadata.is_object()) {
      // Only the listed members are taken over from the request; anything else it gives for the
      // log is ignored.
      for (std::string_view key : kGateMetadataKeys) {
        if (const json::Value* v = given->second.find(key)) input.metadata.as_object().insert(std::string(key), *v);
      }
    }
    input.legs.reserve(output.legs.size());
    for (const LegSummary& leg : output.legs) input.legs.push_back(leg_summary_to_value(leg));
    for (std::string_view key : kGateColumns) {
      if (const ResidentColumn* column = resolve_value_column(*log, key, std::nullopt)) {
        // Hands on a pointer into the resident log instead of copying the rows, so the session's
        // columns must stay in place while the input is used.
        input.columns.emplace(std::string(key), column);
      }
    }
    // Id and row count come from the resident log, whereas the request's metadata was looked up
    // under the output's log id.
    input.log_id = log->log_id;
    input.row_count = log->length;
    out.push_back(std::move(input));
  }
  return out;
}

}  // namespace bw::core
