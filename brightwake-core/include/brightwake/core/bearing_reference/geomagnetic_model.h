// The World Magnetic Model 2025 (built-in document "BrightwakeWmmModel" version 1): its record, the
// tables prepared once per process, the field at a point and the declination resolver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `WmmModel`: the document as read; coefficient rows are [n, m, g, h, g-dot, h-dot] in nT and nT/year.
struct WmmModel {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  double epoch = 0;
  double valid_before_decimal_year = 0;
  std::uint64_t max_degree = 0;
  double reference_radius_km = 0;
  double wgs84_semi_major_axis_km = 0;
  double wgs84_semi_minor_axis_km = 0;
  std::vector<std::array<double, 6>> coefficients;

  static const json::RecordSpec& json_record();
};

Result<WmmModel> deserialize_wmm_model(std::string_view text);

// The degree the prepared tables hold; the built-in document is of this degree.
inline constexpr std::size_t kWmmTableDegree = 12;

// A term of degree n and order m: g and h at the epoch and their rates per year.
struct WmmTerm {
  double g = 0, g_rate = 0, h = 0, h_rate = 0;
};

// The model ready to evaluate: its Schmidt semi-normalised coefficients unnormalised as in the WMM
// reference synthesis, by degree and order, and the recursion constants of the Legendre functions.

struct WmmPreparedModel {
  using Table = std::array<std::array<double, kWmmTableDegree + 1>, kWmmTableDegree + 1>;
  double epoch = 0;
  double valid_before_decimal_year = 0;
  std::size_t max_degree = 0;
  double reference_radius_km = 0;
  double semi_major_axis_km = 0;
  double semi_minor_axis_km = 0;
  Table recursion{};  // k[m][n] of the Legendre recursion
  // [n][m], in the order the synthesis sums them.
  std::array<std::array<WmmTerm, kWmmTableDegree + 1>, kWmmTableDegree + 1> terms{};
  std::size_t rows_used = 0;
};

// Reads, checks and prepares a model text; the built-in one through `wmm_model()`.
Result<WmmPreparedModel> load_wmm_model(std::string_view text);
// The one-time initialiser of the process-wide model: loads the built-in text.
Result<WmmPreparedModel> wmm_model_once_init();
// The built-in model, prepared once on first use from any thread.
const Result<WmmPreparedModel>& wmm_model();
// The built-in document text.
std::string_view wmm_model_text();

// Field at a point: nT for the components, degrees (east and down positive) for the angles.
struct WmmField {
  double north = 0;
  double east = 0;
  double down = 0;
  double horizontal = 0;
  double total = 0;
  double declination_deg = 0;
  double inclination_deg = 0;
};

// None outside epoch <= t < validBefore, |lat| > 90, |lon| > 180 or a non-finite altitude (km).
std::optional<WmmField> evaluate_wmm(const WmmPreparedModel& model, double decimal_year, double lat_deg,
                                     double lon_deg, double altitude_km);
// The same on the built-in model.
std::optional<WmmField> evaluate_wmm(double decimal_year, double lat_deg, double lon_deg, double altitude_km);
// Declination in degrees at sea level on the built-in model; none as above.
std::optional<double> wmm_declination_at(double decimal_year, double lat_deg, double lon_deg);

struct WmmPoint {
  double decimal_year = 0;
  double lat_deg = 0;
  double lon_deg = 0;
};
// Declinations of many points as `wmm_declination_at` gives them one by one (NaN where it gives
// none), several points evaluated together; writes min(points, out) values.
void wmm_declinations(std::span<const WmmPoint> points, std::span<double> out);

struct DeclinationInput {
  std::optional<double> logged_declination;
  std::optional<double> timestamp_ms;
  std::optional<double> decimal_year;
  std::optional<double> lat;
  std::optional<double> lon;
};

inline constexpr std::string_view kDateOutsideWmm2025 = "date_outside_wmm2025";
inline constexpr std::string_view kPositionUnavailable = "position_unavailable";
inline constexpr std::string_view kWmm2025InputInvalid = "wmm2025_input_invalid";

struct DeclinationResult {
  std::optional<double> declination;
  bool resolved = false;
  std::string source;  // "logged", "wmm2025" or "unavailable"
  std::optional<std::string> code;
};

// A finite logged declination wins; else the built-in model at the date and position.
DeclinationResult resolve_declination(const DeclinationInput& input);
// resolve_declination of many rows with neither a logged declination nor a decimal year, given as
// columns of Unix ms times, latitudes and longitudes (NaN: absent), the model's points evaluated
// together: each declination, or NaN and the refusal's code in `codes` (empty where resolved). A
// row whose year, latitude and longitude repeat the previous row's bit for bit shares its answer.
// Writes as many as the shortest span.
void resolve_model_declinations(std::span<const double> timestamps_ms, std::span<const double> lats,
                                std::span<const double> lons, std::span<double> declinations,
                                std::span<std::string_view> codes);

}  // namespace bw::core
