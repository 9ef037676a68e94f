// The polar window payload: every visible boat's (wind angle, speed) samples thinned to a render
// cadence, with performance-target dots, the ring scale and the packed dots or density grids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/polar/polar_packing.h"
#include "brightwake/core/windows/polar/polar_window_request.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ResidentSession;

inline constexpr std::string_view kPolarWindowPayloadContract = "BrightwakePolarWindowPayload";

// One entry of the angle source chooser.
struct PolarAngleSourceOption {
  std::string id;
  std::string label;

  bool operator==(const PolarAngleSourceOption&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakePolarWindowPayload`.
struct PolarWindowPayload : WindowAnswer {
  PolarWindowPayload() : WindowAnswer(kPolarWindowPayloadContract, 2) {}
  std::string angle_source;
  std::string display_mode;
  std::vector<PolarAngleSourceOption> available_angle_sources;
  double wind_angle_deg = 0;
  std::string speed_units;
  double speed_scale = 1;
  double wind_preview_rotation_per_degree = 0;
  double top_scale_kn = 0;
  double ring_step_kn = 0;
  std::vector<double> ring_values_kn;
  double low_speed_cutoff_percent = 0;
  double low_speed_cutoff_kn = 0;
  std::uint64_t skipped_low_speed_points = 0;
  double render_cadence_hz = 0;
  std::uint64_t render_cadence_source_points = 0;
  std::uint64_t render_cadence_used_points = 0;
  std::uint64_t render_cadence_skipped_points = 0;
  std::uint64_t render_sample_step = 1;
  std::string packed_kind;
  std::string packed_offset_unit;
  std::uint64_t packed_point_stride_bytes = 0;
  std::uint64_t packed_scalar_stride_bytes = 4;
  std::uint64_t packed_byte_length = 0;
  std::optional<PolarHeatmap> heatmap;
  bool target_dots_requested = false;
  bool target_dots_effective = false;
  std::uint64_t target_eligible_log_count = 0;
  std::uint64_t target_point_count = 0;
  std::uint64_t skipped_target_polar_points = 0;
  std::uint64_t skipped_target_tws_points = 0;
  std::uint64_t skipped_target_speed_points = 0;
  std::vector<std::string> target_catalog_file_names;
  std::vector<PolarSeries> series;

  Bytes packed;  // not part of the record

  static const json::RecordSpec& json_record();
};

// The label of an angle source id: "ATW", or "TWA", "True wind angle", "HDG" or "Heading" and the key.
std::string polar_angle_source_label(std::string_view id);
// "atw" and every wind angle or heading column of the visible logs, sorted for the chooser.
std::vector<PolarAngleSourceOption> collect_polar_angle_sources(const ResidentSession& session,
                                                                std::span<const std::string> hidden_log_ids);

// Each log's row pass and its density grid run on parts of the executor; the payload is the same
// whatever the executor.
Result<PolarWindowPayload, CoreError> build_polar_window_payload(ResidentSession& session,
                                                                 const PolarWindowRequest& request,
                                                                 Executor& executor = sequential_executor());

}  // namespace bw::core
