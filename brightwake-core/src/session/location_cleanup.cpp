// Location cleanup planning: the request check, then per log one pass for the valid positions, two
// median selections for the centre and one pass for the distances, ranked once for every query
// naming the log.
#include "brightwake/core/session/location_cleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

const json::RecordSpec& LocationCleanupPlanQuery::json_record() {
  using R = LocationCleanupPlanQuery;
  static const json::RecordSpec record_spec("LocationCleanupPlanQuery", {
      field("queryId", &R::queryId),
      field("logHandle", &R::logHandle),
      field("thresholdKm", &R::thresholdKm),
  });
  return record_spec;
}

const json::RecordSpec& LocationCleanupPlanBatchRequest::json_record() {
  using R = LocationCleanupPlanBatchRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("LocationCleanupPlanBatchRequest", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("queries", &R::queries),
  }).count_skipped_nesting();
  return record_spec;
}

const json::RecordSpec& LocationCleanupCenter::json_record() {
  static const json::RecordSpec record_spec("LocationCleanupCenter", {
      field("lat", &LocationCleanupCenter::lat),
      field("lon", &LocationCleanupCenter::lon),
  });
  return record_spec;
}

const json::RecordSpec& LocationCleanupPlan::json_record() {
  using R = LocationCleanupPlan;
  static const json::RecordSpec record_spec("LocationCleanupPlan", {
      field("queryId", &R::queryId),
      field("logHandle", &R::logHandle),
      field("logId", &R::logId),
      field("changed", &R::changed),
      field("reason", &R::reason),
      field("expectedLength", &R::expectedLength),
      field("removedIndexes", &R::removedIndexes),
      field("removedCount", &R::removedCount),
      field("checkedCount", &R::checkedCount),
      field("keptCount", &R::keptCount),
      field("validCount", &R::validCount),
      field("center", &R::center),
      field("thresholdKm", &R::thresholdKm),
  });
  return record_spec;
}

const json::RecordSpec& LocationCleanupPlanBatchResult::json_record() {
  using R = LocationCleanupPlanBatchResult;
  static const json::RecordSpec record_spec("LocationCleanupPlanBatchResult", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("modelRevision", &R::modelRevision),
      field("results", &R::results),
      field("diagnostics", &R::diagnostics),
  });
  return record_spec;
}

namespace {

constexpr double kMetresPerKm = 1000.0;

// Here (0, 0) is a valid position: the cleanup removes only by distance.
bool valid_cleanup_position(std::optional<double> lat, std::optional<double> lon) {
  return lat && lon && std::fabs(*lat) <= 90.0 && std::fabs(*lon) <= 180.0;
}

// Dense values of a core column; rows beyond the stored values, or not finite, have none.
std::optional<double> dense_cleanup_value(const ResidentColumn& column, std::uint64_t row) {
  if (!column.values) return std::nullopt;
  return typed_column_value(*column.values, row);
}

// A removal list longer than this share of the rows is read off the rows in order; a shorter
// one is sorted out of the ranking.
constexpr std::uint64_t kScanShare = 16;

// What every plan of one log shares: the centre and each row's distance from it, ranked. Made
// once per log, it plans any number of thresholds with a binary search each.
class CleanupRanking {
 public:
  explicit CleanupRanking(const ResidentLog& log) : log_(log) {
    const std::uint64_t n = log.length;
    const ResidentColumn* lat_column = find_column(log, ColumnKind::core, "lat");
    const ResidentColumn* lon_column = find_column(log, ColumnKind::core, "lon");
    if (!lat_column || !lon_column || lat_column->row_count != n || lon_column->row_count != n) {
      reason_ = "missing_location_columns";
      return;
    }
    std::vector<double> lats, lons;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto lat = dense_cleanup_value(*lat_column, i);
      const auto lon = dense_cleanup_value(*lon_column, i);
      if (!valid_cleanup_position(lat, lon)) continue;
      lats.push_back(*lat);
      lons.push_back(*lon);
    }
    if (lats.empty()) {
      reason_ = "no_valid_location_points";
      return;
    }
    valid_ = lats.size();
    center_ = {median_in_place(lats), median_in_place(lons)};
    if (!valid_cleanup_position(std::isfinite(center_.lat) ? std::optional(center_.lat) : std::nullopt,
                                std::isfinite(center_.lon) ? std::optional(center_.lon) : std::nullopt)) {
      reason_ = "invalid_center";
      return;
    }
    // NaN marks a row that no radius keeps: no usable position, or no distance.
    distance_.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto lat = dense_cleanup_value(*lat_column, i);
      const auto lon = dense_cleanup_value(*lon_column, i);
      distance_[i] = valid_cleanup_position(lat, lon) ? haversine_distance_nan_m(center_.lat, center_.lon, *lat, *lon)
                                                      : std::numeric_limits<double>::quiet_NaN();
    }
    // Rows nearest first, the rows without a distance last; the batch refuses logs of 2^31 rows or
    // more, so every row fits.
    by_distance_.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) by_distance_[i] = static_cast<std::int32_t>(i);
    const auto measured = std::stable_partition(by_distance_.begin(), by_distance_.end(),
                                                [&](std::int32_t row) { return !std::isnan(distance_[row]); });
    std::sort(by_distance_.begin(), measured, [&](std::int32_t a, std::int32_t b) {
      return distance_[a] < distance_[b];
    });
    measured_ = static_cast<std::uint64_t>(measured - by_distance_.begin());
  }

  LocationCleanupPlan plan(const LocationCleanupPlanQuery& query) const {
    if (!reason_.empty()) return location_cleanup_no_plan(log_, query, reason_);
    LocationCleanupPlan plan = location_cleanup_no_plan(log_, query, "no_outliers");
    const std::uint64_t n = log_.length;
    // A row is kept when its distance is at most the radius: the rows ranked before the first
    // farther one.
    const double keep_radius_m = kMetresPerKm * query.thresholdKm;
    const auto first_removed =
        std::upper_bound(by_distance_.begin(), by_distance_.begin() + static_cast<std::ptrdiff_t>(measured_),
                         keep_radius_m, [&](double radius, std::int32_t row) { return radius < distance_[row]; });
    const std::uint64_t removed = n - static_cast<std::uint64_t>(first_removed - by_distance_.begin());
    if (removed == n) {
      plan.reason = "all_points_would_be_removed";
    } else if (removed > 0) {
      plan.reason = "removed";
      plan.changed = true;
      plan.removedCount = removed;
      plan.keptCount = n - removed;
      plan.removedIndexes.reserve(removed);
      if (removed > n / kScanShare) {
        for (std::uint64_t i = 0; i < n; ++i) {
          if (!(distance_[i] <= keep_radius_m)) plan.removedIndexes.push_back(static_cast<std::int32_t>(i));
        }
      } else {
        plan.removedIndexes.assign(first_removed, by_distance_.end());
        std::sort(plan.removedIndexes.begin(), plan.removedIndexes.end());
      }
    }
    plan.validCount = valid_;
    plan.center = center_;
    return plan;
  }

 private:
  const ResidentLog& log_;
  std::string_view reason_;  // set when the log has no centre
  LocationCleanupCenter center_;
  std::uint64_t valid_ = 0;
  std::vector<double> distance_;           // by row
  std::vector<std::int32_t> by_distance_;  // rows, nearest first, then those without a distance
  std::uint64_t measured_ = 0;             // rows with a distance
};

}  // namespace

LocationCleanupPlan location_cleanup_no_plan(const ResidentLog& log, const LocationCleanupPlanQuery& query,
                                             std::string_view reason) {
  LocationCleanupPlan plan;
  plan.queryId = std::string(trim(query.queryId));
  plan.logHandle = query.logHandle;
  plan.logId = log.log_id;
  plan.reason = std::string(reason);
  plan.expectedLength = plan.checkedCount = plan.keptCount = log.length;
  plan.thresholdKm = query.thresholdKm;
  return plan;
}

LocationCleanupPlan plan_location_cleanup_for_log(const ResidentLog& log, const LocationCleanupPlanQuery& query) {
  return CleanupRanking(log).plan(query);
}

Result<LocationCleanupPlanBatchResult, CoreError> plan_location_cleanup(const ResidentSession& session,
                                                                        const LocationCleanupPlanBatchRequest& request) {
  CoreError diagnostics;
  if (request.contractName != kLocationCleanupPlanRequestContract) {
    diagnostics.push_back(core_error_with_detail("location_cleanup_plan_contract_name",
                                                 "Expected " + std::string(kLocationCleanupPlanRequestContract) +
                                                     ", got " + request.contractName));
  }
  if (request.contractVersion != kLocationCleanupPlanContractVersion) {
    diagnostics.push_back(core_error_with_detail(
        "location_cleanup_plan_contract_version",
        "Expected location cleanup plan version " + std::to_string(kLocationCleanupPlanContractVersion) + ", got " +
            std::to_string(request.contractVersion)));
  }
  if (request.queries.empty()) {
    diagnostics.push_back(
        core_error_with_detail("location_cleanup_plan_queries", "Location cleanup plan requires at least one query"));
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(request.queries.size());
  // Rows the plans check: each may answer all but one of them as removed. A log's first plan answers
  // at most the rows the session holds; only its further plans (of any radius) add to the answer
  // beyond that, so only their rows are bounded.
  std::unordered_set<std::uint64_t> planned;
  planned.reserve(request.queries.size());
  std::uint64_t repeated_rows = 0;
  for (const LocationCleanupPlanQuery& query : request.queries) {
    const std::string_view id = trim(query.queryId);
    if (id.empty()) {
      diagnostics.push_back(
          core_error_with_detail("location_cleanup_plan_query_id", "Location cleanup query id must be non-empty"));
    } else if (!seen.insert(id).second) {
      diagnostics.push_back(core_error_with_detail("location_cleanup_plan_duplicate_query_id",
                                                   "Duplicate location cleanup query id " + std::string(id),
                                                   std::string(id)));
    }
    const ResidentLog* log = session.log_for_handle(query.logHandle);
    if (!log) {
      diagnostics.push_back(core_error_with_detail("location_cleanup_plan_log_handle",
                                                   "Unknown log handle " + std::to_string(query.logHandle),
                                                   std::string(id)));
    } else if (log->length >= kLocationCleanupMaxRows) {
      diagnostics.push_back(core_error_with_detail("location_cleanup_plan_log_length",
                                                   "Location cleanup log length exceeds the i32 index contract",
                                                   std::string(id)));
    } else if (!planned.insert(query.logHandle).second) {
      repeated_rows = saturating_add_u64(repeated_rows, log->length);
    }
    // Negative zero passes: it is not below zero.
    if (!std::isfinite(query.thresholdKm) || query.thresholdKm < 0) {
      diagnostics.push_back(core_error_with_detail("location_cleanup_plan_threshold",
                                                   "Location cleanup thresholdKm must be finite and non-negative",
                                                   std::string(id)));
    }
  }
  if (repeated_rows > kMaxRowsPerRead) {
    diagnostics.push_back(read_bound_diagnostic("location_cleanup_plan_row_bound", "A location cleanup plan checks",
                                                "rows of logs planned again", repeated_rows));
  }
  if (!diagnostics.empty()) return fail(std::move(diagnostics));

  LocationCleanupPlanBatchResult result;
  result.modelRevision = session.revisions.model_revision;
  result.results.reserve(request.queries.size());
  // One ranking per log, whatever the number of queries naming it.
  std::unordered_map<std::uint64_t, CleanupRanking> rankings;
  for (const LocationCleanupPlanQuery& query : request.queries) {
    auto ranking = rankings.find(query.logHandle);
    if (ranking == rankings.end()) {
      ranking = rankings.try_emplace(query.logHandle, *session.log_for_handle(query.logHandle)).first;
    }
    result.results.push_back(ranking->second.plan(query));
  }
  return result;
}

}  // namespace bw::core
