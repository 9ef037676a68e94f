// A metric's values as the user asked for them: speeds in the display speed unit, directions in
// the requested bearing reference. The conversion is prepared once per log and metric (the
// declination is looked up once) and a failure warns once per log, metric and reason.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/session/resident_session.h"

namespace bw::core {

inline constexpr std::string_view kBearingConversionUnavailableCode = "bearing_conversion_unavailable";

// The windward or leg-wise companion of a metric that its point mode asks for, when the log has
// it; otherwise the key itself.
std::string resolve_windward_metric_variant(const ResidentLog& log, std::string_view key, std::string_view point_mode);

struct MetricValueConversion {
  std::string log_id;
  std::string key;
  double speed_factor = 1;
  bool is_bearing = false;
  BearingConversionRequest bearing;           // the log's references and declination inputs
  // The declination, signed for the way of the conversion, added to every direction before the
  // wrap, as the converter adds it; none when the references agree and a direction is only wrapped.
  std::optional<double> shift_deg;
  std::optional<std::string> failure_reason;  // why no direction of this log converts
  std::set<std::string> warned_reasons;
  const ResidentColumn* declination_column = nullptr;  // the logged declination, when the source names one
  bool needs_declination = false;                      // both references known and different
};

MetricValueConversion prepare_metric_value_conversion(const ResidentLog& log, std::string_view key,
                                                      const ValueDefinition& definition,
                                                      std::span<const MetricRowSpan> spans,
                                                      std::string_view speed_unit, std::string_view bearing_reference);

// One value of a metric in the requested speed unit and bearing reference, the declination found in
// the spans; none for an absent or non-finite value (no warning) or a direction that cannot be
// converted (one "bearing_conversion_unavailable" warning).
std::optional<double> convert_metric_bearing_reference(const ResidentLog& log, std::string_view key,
                                                       const ValueDefinition& definition, std::optional<double> value,
                                                       std::span<const MetricRowSpan> spans,
                                                       std::string_view speed_unit, std::string_view bearing_reference,
                                                       std::vector<SessionDiagnostic>& warnings);

// The converted value without warnings; none when it is not finite or its direction cannot be
// converted (the caller reports that its own way).
std::optional<double> converted_metric_value(const MetricValueConversion& conversion, double value);

// The converted value; none for an absent or non-finite value (no warning) or a direction that
// cannot be converted ("bearing_conversion_unavailable", once per reason).
std::optional<double> convert_metric_value(MetricValueConversion& conversion, std::optional<double> value,
                                           std::vector<SessionDiagnostic>& warnings);

// convert_metric_value over finite values in place, in one loop: those that do not convert are
// dropped, the rest keep their order.
void convert_metric_values(MetricValueConversion& conversion, std::vector<double>& values,
                           std::vector<SessionDiagnostic>& warnings);

// The values of rows 0, 1, ... of the log in place, each converted as convert_metric_value would
// with the declination inputs of its own one-row range [row, row + 1]: a log's declination may
// change along it. NaN where a value is not finite or does not convert. Rows whose inputs repeat
// the previous row's share its declination, and the model's rows are evaluated together.
void convert_metric_rows(MetricValueConversion& conversion, const ResidentLog& log, std::vector<double>& values,
                         std::vector<SessionDiagnostic>& warnings);

}  // namespace bw::core
