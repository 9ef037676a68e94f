// The checks of a selection request: every finding is collected, in a fixed order.
#include <cmath>
#include <set>
#include <string_view>

#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Zero seconds before and after are allowed, so the default windows of 0, 0 and a gap of 5 pass.
// The finite tests also stop an infinite value, which the comparisons alone would let through.
bool window_valid(const SelectionManeuverWindow& w) {
  return std::isfinite(w.pre_sec) && std::isfinite(w.post_sec) && std::isfinite(w.min_gap_sec) && w.pre_sec >= 0 &&
         w.post_sec >= 0 && w.min_gap_sec >= kMinManeuverGapSec;
}

// The ids seen so far. Every repeat is reported: the refusal grows with the request, never past it.
using SeenLogIds = std::set<std::string_view>;

// Findings about the id end the check of that log, because the later tests need a unique id that
// names a resident log. From there on findings add up, so one log can be reported for length,
// revision and both columns at once.
void check_log(const ResidentSession& session, const SelectionRequestLog& entry, SeenLogIds& seen, CoreError& out) {
  const std::string_view trimmed = trim(entry.log_id);
  // Emptiness is tested first: a blank id is reported as empty, since trimming it, as the other
  // message would ask, leaves no id at all.
  if (trimmed.empty()) {
    out.push_back(core_error_with_detail("selection_request_log_id", "Selection log id must be non-empty"));
    return;
  }
  // The id is refused, not trimmed, because the duplicate test and the lookup below use it exactly
  // as sent.
  if (trimmed != entry.log_id) {
    out.push_back(core_error_with_detail("selection_request_log_id", "Selection log ids must already be trimmed"));
    return;
  }
  // The set holds views into the request's own strings, so the request must stay unchanged while
  // the set is in use. A repeat stops here, which keeps the findings of the first entry from being
  // reported again.
  if (!seen.insert(entry.log_id).second) {
    out.push_back(core_error_with_detail("selection_request_duplicate_log", "Duplicate selection log id " + entry.log_id));
    return;
  }
  const std::optional<std::uint64_t> handle = log_handle_for_id(session, entry.log_id);
  const ResidentLog* log = handle ? session.log_for_handle(*handle) : nullptr;
  // Must return: the tests below read through log.
  if (log == nullptr) {
    out.push_back(core_error_with_detail("selection_request_log_not_resident",
                                         "Selection log " + entry.log_id + " is not resident"));
    return;
  }
  // Has to match exactly, whether the log grew or shrank. A request made for 500 rows is stale
  // once the log has 520, as its row count no longer describes the data.
  if (entry.length != log->length) {
    out.push_back(core_error_with_detail("selection_request_stale_length",
                                         "Selection log " + entry.log_id + " expected length " +
                                             std::to_string(entry.length) + ", current length is " +
                                             std::to_string(log->length)));
  }
  // Catches a change that leaves the row count alone, which the length test cannot see.
  if (entry.derived_revision != log->revisions.derived_revision) {
    out.push_back(core_error_with_detail("selection_request_stale_derived_revision",
                                         "Selection log " + entry.log_id + " expected derived revision " +
                                             std::to_string(entry.derived_revision) + ", current revision is " +
                                             std::to_string(log->revisions.derived_revision)));
  }
  // The time and sequence columns are tested separately, so a log lacking both gets two findings.
  if (resolve_value_column(*log, "ts", std::nullopt) == nullptr) {
    out.push_back(core_error_with_detail("selection_request_ts_missing",
                                         "Selection log " + entry.log_id + " has no timestamp source"));
  }
  if (resolve_value_column(*log, "seq", std::nullopt) == nullptr) {
    out.push_back(core_error_with_detail("selection_request_seq_missing",
                                         "Selection log " + entry.log_id + " has no sequence source"));
  }
}

}  // namespace

// Changes nothing in the session and does not stop at the first problem. An empty result means the
// request is accepted. Findings follow the order of the tests: contract, wind, time range,
// maneuver windows, options, logs, then log order, so moving a test changes the order callers see.
CoreError check_selection_request(const ResidentSession& session, const SelectionRequest& request) {
  CoreError out;
  if (request.contract_name != kSelectionRequestContractName) {
    out.push_back(core_error_with_detail("selection_request_contract_name",
                                         "Expected " + std::string(kSelectionRequestContractName) + ", got " +
                                             request.contract_name));
  }
  if (request.contract_version != kSelectionRequestContractVersion) {
    out.push_back(core_error_with_detail("selection_request_contract_version",
                                         "Expected selection request version " +
                                             std::to_string(kSelectionRequestContractVersion) + ", got " +
                                             std::to_string(request.contract_version)));
  }
  if (!std::isfinite(request.wind_angle_deg)) {
    out.push_back(core_error_with_detail("selection_request_wind_angle", "Selection windAngleDeg must be finite"));
  }
  // Holds pointers to the optionals, so one loop handles both bounds and can name the one at
  // fault.
  const std::pair<std::string_view, const std::optional<double>*> bounds[] = {
      {"fromTsMs", &request.time_range.from_ts_ms}, {"toTsMs", &request.time_range.to_ts_ms}};
  for (const auto& [name, bound] : bounds) {
    // An absent bound passes. The finite test comes first, so holds_page_time is asked only about
    // finite values and a bound gets at most one finding.
    if (*bound && !std::isfinite(**bound)) {
      out.push_back(core_error_with_detail("selection_request_time_range",
                                           "Selection timeRange." + std::string(name) + " must be finite or null"));
    } else if (*bound && !holds_page_time(**bound)) {
      out.push_back(core_error_with_detail(kTimeOutOfRangeCode,
                                           time_out_of_range_message("timeRange." + std::string(name))));
    }
  }
  const std::pair<std::string_view, const SelectionManeuverWindow*> windows[] = {
      {"tack", &request.filters.maneuver.tack}, {"gybe", &request.filters.maneuver.gybe}};
  // Tack is judged before gybe, and each window that fails gets its own finding with its name.
  for (const auto& [name, window] : windows) {
    if (!window_valid(*window)) {
      out.push_back(core_error_with_detail(
          "selection_request_maneuver_window",
          "Selection " + std::string(name) +
              " window must contain finite non-negative pre/post seconds and minGapSec >= 1"));
    }
  }
  if (!request.options.intervals_only) {
    out.push_back(core_error_with_detail("selection_request_intervals_only",
                                         "SelectionRequest v1 supports intervalsOnly results only"));
  }
  SeenLogIds seen;
  // All entries share one set, which is what lets a repeat be found anywhere in the list.
  for (const SelectionRequestLog& entry : request.logs) check_log(session, entry, seen, out);
  // Comparing the sizes first keeps the index below within open_log_ids. Two empty lists count as
  // the same order.
  bool same_order = request.open_log_ids.size() == request.logs.size();
  // Stops at the first difference, so there is one finding however many places differ: logs A, B
  // with open ids B, A stop at index 0.
  for (std::size_t i = 0; same_order && i < request.logs.size(); ++i) {
    same_order = request.open_log_ids[i] == request.logs[i].log_id;
  }
  if (!same_order) {
    out.push_back(core_error_with_detail("selection_request_open_log_order",
                                         "Selection openLogIds must match logs in request order"));
  }
  return out;
}

}  // namespace bw::core
