// Suggested wind direction: the wind axis that best explains the mirror symmetry of the boats'
// speed-by-course histogram, oriented by heel, by the speed of the two halves or by an anchor.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Heel sign convention of a sailing class: which way a boat heels relative to the wind.
enum class SwdHeelPolicy : std::uint8_t { none = 0, leeward = 1, windward = 2 };

struct SwdSample {
  double ts = 0;      // Unix milliseconds
  double speed = 0;   // knots over ground
  double course = 0;  // degrees, course over ground or heading
  std::int32_t boat = 0;  // ordinal of the log in the caller's list
};

struct SwdHeelSample {
  double ts = 0;
  double heel = 0;  // degrees, positive when heeling to starboard
  std::int32_t boat = 0;
  SwdHeelPolicy policy = SwdHeelPolicy::none;
};

// One resampled second of one boat.
struct SwdWeightedSample {
  double ts = 0;
  double speed = 0;
  double course = 0;  // [0, 360)
  double weight = 0;
  std::int32_t boat = 0;
};

struct SwdSpeedBins {
  double speed_min_kn = 0;
  double speed_max_kn = 0;
  double speed_bin_width_kn = 0.5;
  std::uint64_t speed_bin_count = 1;
};

struct SwdAxisScore {
  double score = 0;
  double matched = 0;
  double unmatched = 0;
  double forbidden = 0;
};

struct SwdBilateralEvidence {
  std::uint64_t positive_count = 0;
  std::uint64_t negative_count = 0;
  double positive_weight = 0;
  double negative_weight = 0;
  std::uint64_t bilateral_speed_bins = 0;
  bool sufficient = false;
};

struct SwdEstimationDiagnostics {
  std::string reason = "unavailable";
  std::uint64_t input_samples = 0;
  std::uint64_t invalid_samples = 0;
  std::uint64_t resampled_seconds = 0;
  std::uint64_t speed_outliers = 0;
  std::uint64_t turning_samples = 0;
  std::uint64_t retained_samples = 0;
  std::uint64_t retained_boats = 0;
  std::uint64_t window_samples = 0;
  double speed_bin_width_kn = 0;
  std::uint64_t speed_bin_count = 0;
  double speed_min_kn = 0;
  double speed_max_kn = 0;
  std::uint64_t positive_count = 0;
  std::uint64_t negative_count = 0;
  double positive_weight = 0;
  double negative_weight = 0;
  std::uint64_t bilateral_speed_bins = 0;
  double matched_mass = 0;
  double unmatched_mass = 0;
  double forbidden_mass = 0;
  double best_score = 0;
  double score_margin = 0;
  double confidence = 0;
  std::uint64_t heel_usable_seconds = 0;
  std::uint64_t heel_positive_count = 0;
  std::uint64_t heel_negative_count = 0;
  double heel_agreement = 0;
  std::optional<std::string> source_fingerprint;
  std::optional<double> orientation_first_median_kn;
  std::optional<double> orientation_opposite_median_kn;
  double orientation_first_weight = 0;
  double orientation_opposite_weight = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SwdEstimationDiagnostics&) const = default;
};

inline constexpr const char* kSwdRecommendationContractName = "BrightwakeSwdRecommendation";

struct BrightwakeSwdRecommendation {
  std::string contract_name = kSwdRecommendationContractName;
  std::uint32_t contract_version = 1;
  std::optional<double> swd_deg;
  std::optional<double> axis_deg;
  double confidence = 0;
  // "heel", "speed_halves", "anchor", "ambiguous_default" or "unavailable".
  std::string orientation_source = "unavailable";
  SwdEstimationDiagnostics diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeSwdRecommendation&) const = default;
};

struct SwdPreparedSamples {
  std::vector<SwdWeightedSample> samples;  // boats ascending, each boat's seconds ascending
  SwdEstimationDiagnostics diagnostics;    // preparation counts only
};

// speed_bin_count x 360 cells, index bin * 360 + whole degree.
struct SwdHistogram {
  std::vector<double> cells;
  std::vector<SwdWeightedSample> samples;  // the input reweighted for this list
};

// Never fails: weak or missing evidence is told by the diagnostics' reason.
BrightwakeSwdRecommendation recommend_swd(std::span<const SwdSample> samples,
                                          std::span<const SwdHeelSample> heel_samples,
                                          bool has_anchor, double anchor_deg);

SwdPreparedSamples prepare_swd_samples(std::span<const SwdSample> samples);
// `samples` must not be empty.
SwdSpeedBins compute_swd_speed_bins(std::span<const SwdWeightedSample> samples);
SwdHistogram build_swd_histogram(std::span<const SwdWeightedSample> samples, const SwdSpeedBins& bins);
// Scores the whole-degree axis round(axis) mod 180.
SwdAxisScore score_swd_axis(std::span<const double> histogram, const SwdSpeedBins& bins, double axis_deg);
// The scores of the whole-degree axes 0, 1, ... (one per element of `scores`), the same as
// score_swd_axis gives for each, the histogram's bins laid out once for all of them.
void score_swd_axes(std::span<const double> histogram, const SwdSpeedBins& bins, std::span<SwdAxisScore> scores);
SwdBilateralEvidence measure_swd_bilateral_evidence(std::span<const SwdWeightedSample> samples,
                                                    std::span<const double> histogram,
                                                    const SwdSpeedBins& bins, double axis_deg);
std::optional<double> weighted_median_speed(std::span<const SwdWeightedSample> samples);
// The highest score among the candidate axes at least 4 degrees (on the 180-degree circle) from the
// best one; the best score when there is none.
double swd_runner_up_score(std::span<const SwdAxisScore> scores, std::size_t best,
                           std::span<const std::size_t> candidates);
// The best whole-degree axis moved by the parabola through it and its two neighbours, [0, 180).
double refine_swd_axis(std::span<const SwdAxisScore> scores, std::size_t best);
// Confidence in [0, 1] from coverage, side balance and score margin.
double swd_confidence(double total_weight, double matched, double best, double runner_up, double positive_weight,
                      double negative_weight);
BrightwakeSwdRecommendation build_unavailable_swd_recommendation(bool has_axis, double axis_deg,
                                                                 SwdEstimationDiagnostics diagnostics);
// An object of every member; an absent optional number and a non-finite number are null,
// an absent fingerprint is left out.
json::Value serialize_swd_estimation_diagnostics(const SwdEstimationDiagnostics& diagnostics);

}  // namespace bw::core
