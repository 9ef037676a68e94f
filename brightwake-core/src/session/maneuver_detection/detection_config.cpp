// Maneuver detection settings: field tables, the settings entries and their normalisation.
#include "brightwake/core/session/maneuver_detection/detection_config.h"

#include <algorithm>
#include <cmath>

namespace bw::core {

using json::field;

namespace {

// Defines how maneuver detection settings are read from JSON, checked and brought into range. The
// record tables tie JSON keys to struct members. Checking and normalising are separate steps:
// validate_maneuver_settings reports numbers that are negative or not finite, and
// normalize_maneuver_config silently limits the rest to the bounds below. The check has to come
// first, because clamping turns a NaN into a lower bound or a default and so hides it.
// detect_maneuvers calls the two in that order.
constexpr double kDetectionMinGapSec = 1.0;
constexpr double kDetectionMaxWindowSec = 60.0;
constexpr double kMinAngleDeg = 5.0;
constexpr double kMaxAngleDeg = 90.0;
constexpr double kDetectionMaxLateralBl = 20.0;

// The argument order matters. For a NaN, std::max(lo, v) returns lo, so the result is the lower
// bound. If lo were above hi the answer would be hi, whereas std::clamp leaves that case
// undefined.
double clamp_to(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

// Brings one maneuver type's settings into range. The caller passes the default angle because tack
// and gybe each have their own.
ManeuverDetectionTypeConfig normalize_type(const ManeuverDetectionTypeConfig& c, double default_angle) {
  ManeuverDetectionTypeConfig out;
  // Zero, a negative number or NaN selects the default angle, and only a positive angle is
  // clamped. So 3 becomes 5, 120 becomes 90, and 0 becomes default_angle rather than 5.
  out.min_angle_deg = c.min_angle_deg > 0 ? clamp_to(c.min_angle_deg, kMinAngleDeg, kMaxAngleDeg) : default_angle;
  // Zero is a valid lower bound here and for the times below, so it stays zero and does not select
  // a default.
  out.min_lateral_dist_bl = clamp_to(c.min_lateral_dist_bl, 0, kDetectionMaxLateralBl);
  out.pre_sec = clamp_to(c.pre_sec, 0, kDetectionMaxWindowSec);
  out.post_sec = clamp_to(c.post_sec, 0, kDetectionMaxWindowSec);
  out.sail_before_sec = clamp_to(c.sail_before_sec, 0, kDetectionMaxWindowSec);
  out.sail_after_sec = clamp_to(c.sail_after_sec, 0, kDetectionMaxWindowSec);
  return out;
}

}  // namespace

const json::RecordSpec& SpecialMomentDefinitionConfig::json_record() {
  using R = SpecialMomentDefinitionConfig;
  // The strings are the JSON contract and are independent of the member names: renaming a member
  // changes nothing for the sender, but changing a string does. Every field of this record is
  // marked defaulted.
  static const json::RecordSpec record_spec = json::RecordSpec("SpecialMomentDefinitionConfig",
                                            {
                                                field("id", &R::id).defaulted(),
                                                field("kind", &R::kind).defaulted(),
                                                field("enabled", &R::enabled).defaulted(),
                                                field("metricKey", &R::metric_key).defaulted(),
                                                field("metricLabel", &R::metric_label).defaulted(),
                                                field("unitLabel", &R::unit_label).defaulted(),
                                                field("compareMode", &R::compare_mode).defaulted(),
                                                field("direction", &R::direction).defaulted(),
                                                field("travelDirection", &R::travel_direction).defaulted(),
                                                field("threshold", &R::threshold).defaulted(),
                                                field("thresholdDisplay", &R::threshold_display).defaulted(),
                                                field("startValue", &R::start_value).defaulted(),
                                                field("startValueDisplay", &R::start_value_display).defaulted(),
                                                field("endValue", &R::end_value).defaulted(),
                                                field("endValueDisplay", &R::end_value_display).defaulted(),
                                                field("timeoutSec", &R::timeout_sec).defaulted(),
                                                field("preSec", &R::pre_sec).defaulted(),
                                                field("postSec", &R::post_sec).defaulted(),
                                                field("guardEnabled", &R::guard_enabled).defaulted(),
                                                field("guardBeforeSec", &R::guard_before_sec).defaulted(),
                                                field("guardAfterSec", &R::guard_after_sec).defaulted(),
                                                field("compareKey", &R::compare_key).defaulted(),
                                                field("windDependency", &R::wind_dependency).defaulted(),
                                                field("label", &R::label).defaulted(),
                                                field("shortLabel", &R::short_label).defaulted(),
                                            }).count_skipped_nesting().wide_integers_as_integers();
  return record_spec;
}

const json::RecordSpec& ManeuverDetectionTypeConfig::json_record() {
  using R = ManeuverDetectionTypeConfig;
  // None of these fields is marked defaulted, although `tack` and `gybe` are in the enclosing
  // config. The lateral distance has a second accepted key that differs only in the case of its
  // last letter.
  static const json::RecordSpec record_spec("ManeuverDetectionTypeConfig",
                                            {
                                                field("minAngleDeg", &R::min_angle_deg),
                                                field("minLateralDistBL", &R::min_lateral_dist_bl).alias("minLateralDistBl"),
                                                field("preSec", &R::pre_sec),
                                                field("postSec", &R::post_sec),
                                                field("sailBeforeSec", &R::sail_before_sec),
                                                field("sailAfterSec", &R::sail_after_sec),
                                            });
  return record_spec;
}

// The list itself has no bound (the host's settings keep 50, but this request may carry more); this
// one only stops a hostile list, 200 times any real one, before its records are built.
constexpr std::size_t kMaxSpecialMoments = 10'000;

const json::RecordSpec& ManeuverDetectionConfig::json_record() {
  using R = ManeuverDetectionConfig;
  static const json::RecordSpec record_spec(
      "ManeuverDetectionConfig",
      {
          field("enabled", &R::enabled).defaulted(),
          field("minTimeBetweenTacksSec", &R::min_time_between_tacks_sec).defaulted(),
          field("minTimeBetweenGybesSec", &R::min_time_between_gybes_sec).defaulted(),
          field("gybeEnabled", &R::gybe_enabled).defaulted(),
          field("tack", &R::tack).defaulted(),
          field("gybe", &R::gybe).defaulted(),
          field("roundingPreSec", &R::rounding_pre_sec).defaulted(),
          field("roundingPostSec", &R::rounding_post_sec).defaulted(),
          field("sailGpTransitionsEnabled", &R::sail_gp_transitions_enabled).defaulted(),
          field("sailGpTransitionPreSec", &R::sail_gp_transition_pre_sec).defaulted(),
          field("sailGpTransitionPostSec", &R::sail_gp_transition_post_sec).defaulted(),
          field("sailGpTransitionPreStableSec", &R::sail_gp_transition_pre_stable_sec).defaulted(),
          field("sailGpTransitionPreHiccupMaxSec", &R::sail_gp_transition_pre_hiccup_max_sec).defaulted(),
          field("sailGpPortStarboardSource", &R::sail_gp_port_starboard_source).defaulted(),
          field("specialMoments", &R::special_moments).at_most<kMaxSpecialMoments>().defaulted(),
      });
  return record_spec;
}

// The defaults come from the struct's own member initialisers, so they are changed there and not
// here.
ManeuverDetectionConfig default_maneuver_detection_config() { return ManeuverDetectionConfig{}; }

// Flattens the numeric settings into key and value pairs, with dotted keys for the nested types,
// as in "tack.preSec". The validation sees just what is listed, so a new numeric setting has to be
// added here or it goes unchecked. The switches, the port/starboard source and the special moments
// are not in the list; validate_request checks the numbers of the special moments itself.
std::vector<ManeuverSettingsEntry> maneuver_settings_entries(const ManeuverDetectionConfig& c) {
  return {
      {"minTimeBetweenTacksSec", c.min_time_between_tacks_sec},
      {"minTimeBetweenGybesSec", c.min_time_between_gybes_sec},
      {"tack.minAngleDeg", c.tack.min_angle_deg},
      {"tack.minLateralDistBL", c.tack.min_lateral_dist_bl},
      {"tack.preSec", c.tack.pre_sec},
      {"tack.postSec", c.tack.post_sec},
      {"tack.sailBeforeSec", c.tack.sail_before_sec},
      {"tack.sailAfterSec", c.tack.sail_after_sec},
      {"gybe.minAngleDeg", c.gybe.min_angle_deg},
      {"gybe.minLateralDistBL", c.gybe.min_lateral_dist_bl},
      {"gybe.preSec", c.gybe.pre_sec},
      {"gybe.postSec", c.gybe.post_sec},
      {"gybe.sailBeforeSec", c.gybe.sail_before_sec},
      {"gybe.sailAfterSec", c.gybe.sail_after_sec},
      {"roundingPreSec", c.rounding_pre_sec},
      {"roundingPostSec", c.rounding_post_sec},
      {"sailGpTransitionPreSec", c.sail_gp_transition_pre_sec},
      {"sailGpTransitionPostSec", c.sail_gp_transition_post_sec},
      {"sailGpTransitionPreStableSec", c.sail_gp_transition_pre_stable_sec},
      {"sailGpTransitionPreHiccupMaxSec", c.sail_gp_transition_pre_hiccup_max_sec},
  };
}

// Appends one diagnostic for each bad entry and keeps what `into` already holds, so a caller can
// report these together with its own findings.
void validate_maneuver_settings(const ManeuverDetectionConfig& config, std::vector<SessionDiagnostic>& into) {
  for (const ManeuverSettingsEntry& e : maneuver_settings_entries(config)) {
    // Zero passes, and so does a value above the upper bound: a preSec of 600 is accepted here and
    // becomes 60 in the normalisation. NaN and both infinities are refused.
    if (!std::isfinite(e.value) || e.value < 0) {
      into.push_back(core_error_with_detail("maneuver_detection_config", "Maneuver configuration " + std::string(e.key) +
                                                                             " must be finite and non-negative"));
    }
  }
}

ManeuverDetectionConfig normalize_maneuver_config(const ManeuverDetectionConfig& config) {
  // Starting from a copy carries over what is not clamped below: the switches, the port/starboard
  // source and the special moments.
  ManeuverDetectionConfig out = config;
  // The gap between two maneuvers never falls below one second: 0 becomes 1, and 300 becomes 60.
  out.min_time_between_tacks_sec = clamp_to(config.min_time_between_tacks_sec, kDetectionMinGapSec, kDetectionMaxWindowSec);
  out.min_time_between_gybes_sec = clamp_to(config.min_time_between_gybes_sec, kDetectionMinGapSec, kDetectionMaxWindowSec);
  // Each type falls back to its own default angle when its configured one is not positive.
  out.tack = normalize_type(config.tack, kDefaultTackConfig.min_angle_deg);
  out.gybe = normalize_type(config.gybe, kDefaultGybeConfig.min_angle_deg);
  out.rounding_pre_sec = clamp_to(config.rounding_pre_sec, 0, kDetectionMaxWindowSec);
  out.rounding_post_sec = clamp_to(config.rounding_post_sec, 0, kDetectionMaxWindowSec);
  out.sail_gp_transition_pre_sec = clamp_to(config.sail_gp_transition_pre_sec, 0, kDetectionMaxWindowSec);
  out.sail_gp_transition_post_sec = clamp_to(config.sail_gp_transition_post_sec, 0, kDetectionMaxWindowSec);
  out.sail_gp_transition_pre_stable_sec = clamp_to(config.sail_gp_transition_pre_stable_sec, 0, kDetectionMaxWindowSec);
  // The upper bound is the stable time already clamped on the line before, so these two must keep
  // their order. A stable time of 90 and a hiccup of 80 both end as 60; a stable time of 5 cuts a
  // hiccup of 8 to 5; a stable time of 0 forces 0.
  out.sail_gp_transition_pre_hiccup_max_sec =
      clamp_to(config.sail_gp_transition_pre_hiccup_max_sec, 0, out.sail_gp_transition_pre_stable_sec);
  return out;
}

}  // namespace bw::core
