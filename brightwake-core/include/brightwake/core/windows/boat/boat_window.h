// The boat window: per boat, the averages of heel, pitch, wind angle, speed and VMG over the
// selection, with the drawing frame of the side view (hulls at their pitch) and the stern view (masts
// at their heel, degree guides around them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

inline constexpr std::string_view kBoatWindowRequestContract = "BrightwakeBoatWindowRequest";
inline constexpr std::uint32_t kBoatWindowRequestVersion = 1;
inline constexpr std::string_view kBoatWindowPayloadContract = "BrightwakeBoatWindowPayload";
inline constexpr std::uint32_t kBoatWindowPayloadVersion = 1;

// `BoatWindowRequest`.
struct BoatWindowRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double wind_angle_deg = 0;
  FleetRoleScope fleet_role_scope = default_fleet_role_scope();
  std::string speed_unit = "kn";

  static const json::RecordSpec& json_record();
};

Result<BoatWindowRequest> deserialize_boat_window_request(std::string_view text);

// `BoatWindowRow`: one boat; speeds in the payload's speed unit despite their names.
struct BoatWindowRow {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string title;
  std::string team_name;
  std::optional<std::int32_t> boat_number;
  std::string sailing_class;
  FleetRole fleet_role = FleetRole::normal;
  std::uint64_t fleet_role_order = 0;
  std::optional<double> avg_heel_deg;
  std::optional<double> avg_pitch_deg;
  std::optional<double> avg_atw_deg;
  std::optional<double> avg_sog_kn;
  std::optional<double> avg_vmg_kn;

  bool operator==(const BoatWindowRow&) const = default;
  static const json::RecordSpec& json_record();
};

// `BoatChartPreparation`: bounds are (minimum x, maximum x, minimum y, maximum y).
struct BoatChartPreparation {
  std::vector<double> pitch_bounds;
  std::vector<double> heel_bounds;
  std::vector<double> pitch_ticks;
  double heel_minimum_deg = 0;
  double heel_maximum_deg = 0;
  double heel_guide_step_deg = 0;

  bool operator==(const BoatChartPreparation&) const = default;
  static const json::RecordSpec& json_record();
};

// `BrightwakeBoatWindowPayload`.
struct BoatWindowPayload : WindowAnswer {
  BoatWindowPayload() : WindowAnswer(kBoatWindowPayloadContract, kBoatWindowPayloadVersion) {}
  double wind_angle_deg = 0;
  std::string speed_units;
  std::vector<BoatWindowRow> rows;
  BoatChartPreparation chart_preparation;

  bool operator==(const BoatWindowPayload&) const = default;
  static const json::RecordSpec& json_record();
};

// Every failed check, in check order.
CoreError validate_boat_window_request(const BoatWindowRequest& request);

Result<BoatWindowPayload, CoreError> build_boat_window_payload(ResidentSession& session, const BoatWindowRequest& request);

// The frame of the side and stern views from the rows and the built-in boat window policy; fails only
// when the built-in policy lacks a number ("Boat numeric policy").
Result<BoatChartPreparation> build_boat_window_geometry(std::span<const BoatWindowRow> rows);

// Three points per pitch angle (degrees): the hull box's corners and the guide tip of the side view.
Status pitch_hull_points(std::span<const double> angles_deg, std::vector<BoatPoint>& points);

// (min x, max x, min y, max y) of the finite coordinates, each padded by the fraction of its extent
// (at least 0.02); (-1, 1, -1, 1) without points.
std::vector<double> padded_point_bounds(std::span<const BoatPoint> points, double padding_fraction);

}  // namespace bw::core
