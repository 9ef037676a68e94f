// Time coverage and failure texts of the saved-log preparations.
#include "brightwake/core/imports/saved_log_preparation.h"

#include "brightwake/json/record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bw::core {

// Finds the earliest and latest finite time in the raw bytes of a timestamp column, turns that
// range into JSON through a field table, and words two serialization failures.
const json::RecordSpec& TimeCoverage::json_record() {
  using json::field;
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const json::RecordSpec record_spec("TimeCoverage", {
      field("startTs", &TimeCoverage::startTs),
      field("endTs", &TimeCoverage::endTs),
  });
  return record_spec;
}

std::optional<TimeCoverage> time_coverage_of_column(ByteSpan ts_bytes) {
  std::optional<TimeCoverage> coverage;
  // A tail shorter than 8 bytes is ignored: 20 bytes yield two values.
  for (std::size_t at = 0; at + 8 <= ts_bytes.size(); at += 8) {
    double v = 0.0;
    std::memcpy(&v, ts_bytes.data() + at, sizeof v);  // little-endian hosts only, as every column reader
    if (!std::isfinite(v)) continue;
    if (!coverage) {
      // The first finite value seeds both ends; without one the result stays empty.
      coverage = TimeCoverage{v, v};
      continue;
    }
    coverage->startTs = std::min(coverage->startTs, v);
    coverage->endTs = std::max(coverage->endTs, v);
  }
  return coverage;
}

json::Value coverage_to_value(const TimeCoverage& coverage) { return json::contract_to_value(coverage); }

std::string serialization_error_text(std::string_view message) { return std::string(message); }

std::string kf2_import_summary_error_text(std::string_view message) {
  return "KF2 import summary serialization failed: " + std::string(message);
}

}  // namespace bw::core
