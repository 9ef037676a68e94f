// The log integrity kernel: one pass over a log's core track (time, position, recorded speed and
// course) that reports recording faults as issues, without changing the log.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/bytes.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kLogIntegrityContractName = "BrightwakeLogIntegrityResult";
inline constexpr std::uint32_t kLogIntegrityContractVersion = 1;
inline constexpr std::string_view kLogIntegrityProfile = "tolerant_v1";
inline constexpr std::uint32_t kLogIntegrityProfileVersion = 1;
// Issues listed in a result; the rest are only counted.
inline constexpr std::size_t kLogIntegrityReportedIssues = 50;

// The caller's circumstances; every field may be left out.
struct LogIntegrityContext {
  std::optional<double> nowMs;  // enables the future-clock test when finite and > 0
  bool ignoreLargeTimeGaps = false;
  std::uint32_t invalidCoordinateCount = 0;  // rows an importer dropped before the columns were built
  std::uint32_t sourceRowCount = 0;          // rows of the source before that dropping

  bool operator==(const LogIntegrityContext&) const = default;
  static const json::RecordSpec& json_record();
};

struct LogIntegrityIssue {
  std::string code;
  std::string severity;    // "error", "likely_glitch" or "review"
  std::string confidence;  // "high" or "medium"
  std::uint32_t startIndex = 0;
  std::uint32_t endIndex = 0;
  std::optional<double> startTs;
  std::optional<double> endTs;
  std::uint32_t count = 0;
  std::map<std::string, double> evidence;  // finite values only

  bool operator==(const LogIntegrityIssue&) const = default;
  static const json::RecordSpec& json_record();
};

struct LogIntegrityResult {
  std::string contractName{kLogIntegrityContractName};
  std::uint32_t contractVersion = kLogIntegrityContractVersion;
  std::string profile{kLogIntegrityProfile};
  std::uint32_t profileVersion = kLogIntegrityProfileVersion;
  std::uint32_t checkedPoints = 0;
  std::optional<double> baselineCadenceMs;
  std::map<std::string, std::uint32_t> issueCounts;  // over all issues, before truncation
  std::optional<std::string> maxSeverity;
  std::vector<LogIntegrityIssue> issues;
  std::uint32_t omittedIssueCount = 0;
  bool checkFailed = false;
  std::optional<std::string> failureReason;

  bool operator==(const LogIntegrityResult&) const = default;
  static const json::RecordSpec& json_record();
};

// A borrowed column of 32-bit or 64-bit floats, read as 64-bit floats. The values need not be
// aligned: little-endian bytes of a file or a packed buffer are read in place.
class IntegrityColumn {
 public:
  enum class Width : std::uint8_t { f32, f64 };

  IntegrityColumn() = default;
  IntegrityColumn(const float* values, std::size_t length)
      : data_(reinterpret_cast<const std::uint8_t*>(values)), length_(length), width_(Width::f32) {}
  IntegrityColumn(const double* values, std::size_t length)
      : data_(reinterpret_cast<const std::uint8_t*>(values)), length_(length), width_(Width::f64) {}
  static IntegrityColumn f32_bytes(const std::uint8_t* bytes, std::size_t length) {
    IntegrityColumn c;
    c.data_ = bytes, c.length_ = length, c.width_ = Width::f32;
    return c;
  }
  static IntegrityColumn f64_bytes(const std::uint8_t* bytes, std::size_t length) {
    IntegrityColumn c;
    c.data_ = bytes, c.length_ = length, c.width_ = Width::f64;
    return c;
  }

  std::size_t size() const { return length_; }
  Width width() const { return width_; }
  double operator[](std::size_t i) const {
    static_assert(std::endian::native == std::endian::little);
    if (width_ == Width::f64) {
      double v;
      std::memcpy(&v, data_ + 8 * i, 8);
      return v;
    }
    float v;
    std::memcpy(&v, data_ + 4 * i, 4);
    return v;
  }
  // Values [first, first + count) into `out`, the width decided once.
  void read(std::size_t first, std::size_t count, double* out) const {
    if (width_ == Width::f64) {
      std::memcpy(out, data_ + 8 * first, 8 * count);
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      float v;
      std::memcpy(&v, data_ + 4 * (first + k), 4);
      out[k] = v;
    }
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  Width width_ = Width::f64;
};

// What the kernel reads; nothing is owned, the caller keeps the columns alive for the call.
struct LogIntegrityInput {
  IntegrityColumn timestamp;  // Unix milliseconds
  IntegrityColumn latitude;   // degrees
  IntegrityColumn longitude;  // degrees
  LogIntegrityContext context;
  std::optional<IntegrityColumn> sog;  // knots; may be shorter or longer than timestamp
  std::optional<IntegrityColumn> cog;  // degrees
};

// The whole analysis; never fails (a log that cannot be analysed gives checkFailed).
LogIntegrityResult analyze_log_integrity(const LogIntegrityInput& input);

// Raw column bytes: little-endian f64 core slices (at least 8 × point_count bytes each, else
// "packed core columns are truncated"), optional little-endian f32 speed and course slices.
LogIntegrityResult analyze_packed_log_integrity(std::uint64_t point_count, ByteSpan timestamp, ByteSpan latitude,
                                                ByteSpan longitude, std::optional<ByteSpan> sog,
                                                std::optional<ByteSpan> cog, const LogIntegrityContext& context);

// Exactly point_count f32 values: those the bytes hold, then NaN.
std::vector<float> nan_padded_float_column(ByteSpan bytes, std::uint64_t point_count);

// A log that could not be analysed; checkedPoints saturates at 2^32 - 1.
LogIntegrityResult log_integrity_failed_result(std::uint64_t checked_points, std::string reason);

json::Value log_integrity_result_to_value(const LogIntegrityResult& result);
json::Value log_integrity_issue_to_value(const LogIntegrityIssue& issue);

// Planar distance estimate in metres used only as a gate before the great-circle distance; NaN
// when an input is not finite.
double integrity_quick_distance_m(double lat1, double lon1, double lat2, double lon2);

}  // namespace bw::core
