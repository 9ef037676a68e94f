// Small routines the saved-log open and KF2 import preparations share: the time coverage of a log and
// its JSON form, and the texts of serialization failures. Digests are written with bw::hex_lower.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Smallest and largest finite time of a log; stored under "coverage".
struct TimeCoverage {
  double startTs = 0.0;
  double endTs = 0.0;

  static const json::RecordSpec& json_record();
};

// Reads the bytes as little-endian f64 values (a short tail is ignored); absent without a finite time.
std::optional<TimeCoverage> time_coverage_of_column(ByteSpan ts_bytes);
json::Value coverage_to_value(const TimeCoverage& coverage);
// The serializer's message, unchanged.
std::string serialization_error_text(std::string_view message);
std::string kf2_import_summary_error_text(std::string_view message);

}  // namespace bw::core
