// Location cleanup planning: the request check, then per log one pass for the valid positions, two
// median selections for the centre and one pass for the distances.
#include "brightwake/core/session/location_cleanup.h"

#include <cmath>
#include <set>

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
  static const json::RecordSpec record_spec("LocationCleanupPlanBatchRequest", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("queries", &R::queries),
  });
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
  const std::uint64_t n = log.length;
  const ResidentColumn* lat_column = find_column(log, ColumnKind::core, "lat");
  const ResidentColumn* lon_column = find_column(log, ColumnKind::core, "lon");
  if (!lat_column || !lon_column || lat_column->row_count != n || lon_column->row_count != n) {
    return location_cleanup_no_plan(log, query, "missing_location_columns");
  }

  std::vector<double> lats, lons;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto lat = dense_cleanup_value(*lat_column, i);
    const auto lon = dense_cleanup_value(*lon_column, i);
    if (!valid_cleanup_position(lat, lon)) continue;
    lats.push_back(*lat);
    lons.push_back(*lon);
  }
  if (lats.empty()) return location_cleanup_no_plan(log, query, "no_valid_location_points");
  const std::uint64_t valid = lats.size();
  const LocationCleanupCenter center{median_in_place(lats), median_in_place(lons)};
  if (!valid_cleanup_position(std::isfinite(center.lat) ? std::optional(center.lat) : std::nullopt,
                      std::isfinite(center.lon) ? std::optional(center.lon) : std::nullopt)) {
    return location_cleanup_no_plan(log, query, "invalid_center");
  }

  LocationCleanupPlan plan = location_cleanup_no_plan(log, query, "no_outliers");
  const double keep_radius_m = kMetresPerKm * query.thresholdKm;
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto lat = dense_cleanup_value(*lat_column, i);
    const auto lon = dense_cleanup_value(*lon_column, i);
    const bool kept = valid_cleanup_position(lat, lon) &&
                      haversine_distance_nan_m(center.lat, center.lon, *lat, *lon) <= keep_radius_m;
    // The batch refuses logs of 2^31 rows or more, so every row fits.
    if (!kept) plan.removedIndexes.push_back(static_cast<std::int32_t>(i));
  }
  const std::uint64_t removed = plan.removedIndexes.size();
  if (removed == n) {
    plan.reason = "all_points_would_be_removed";
    plan.removedIndexes.clear();
  } else if (removed > 0) {
    plan.reason = "removed";
    plan.changed = true;
    plan.removedCount = removed;
    plan.keptCount = n - removed;
  }
  plan.validCount = valid;
  plan.center = center;
  return plan;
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
  std::set<std::string_view> seen;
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
    }
    // Negative zero passes: it is not below zero.
    if (!std::isfinite(query.thresholdKm) || query.thresholdKm < 0) {
      diagnostics.push_back(core_error_with_detail("location_cleanup_plan_threshold",
                                                   "Location cleanup thresholdKm must be finite and non-negative",
                                                   std::string(id)));
    }
  }
  if (!diagnostics.empty()) return fail(std::move(diagnostics));

  LocationCleanupPlanBatchResult result;
  result.modelRevision = session.revisions.model_revision;
  result.results.reserve(request.queries.size());
  for (const LocationCleanupPlanQuery& query : request.queries) {
    result.results.push_back(plan_location_cleanup_for_log(*session.log_for_handle(query.logHandle), query));
  }
  return result;
}

}  // namespace bw::core
