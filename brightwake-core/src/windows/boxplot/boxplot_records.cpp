// Field tables of the boxplot window's request and payload.
#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Ties the members of the boxplot request and payload types to their JSON names, one static table
// per type, built on first use and then shared. The tables nest: a payload holds metrics and rows,
// a row holds statistics, and the sort settings appear in both the request and the payload. No
// values are checked here; the rules on ranges and accepted words are applied by
// validate_boxplot_window_request. Renaming a string changes the exchanged JSON, while renaming a
// member does not.
const json::RecordSpec& BoxplotSortConfiguration::json_record() {
  using R = BoxplotSortConfiguration;
  // All five fields are marked defaulted(). Mode, statistic and direction are exchanged as plain
  // text, so an unknown word is not caught by this table but by the validation, which accepts only
  // its listed words.
  static const json::RecordSpec record_spec("BoxplotSortConfiguration", {
                                                                            field("enabled", &R::enabled).defaulted(),
                                                                            field("mode", &R::mode).defaulted(),
                                                                            field("metricKey", &R::metric_key).defaulted(),
                                                                            field("statistic", &R::statistic).defaulted(),
                                                                            field("direction", &R::direction).defaulted(),
                                                                        });
  return record_spec;
}

// Field table of the request. Only the contract's name and version and the metric keys lack the
// defaulted() mark; percentiles, sorting, role scope and units have it.
const json::RecordSpec& BoxplotWindowRequest::json_record() {
  using R = BoxplotWindowRequest;
  // The low and high percentiles are taken as sent. They may be reversed or lie outside 0 to 100;
  // the validation writes the clamped and ordered pair to its own result and leaves the request as
  // it was.
  static const json::RecordSpec record_spec = json::RecordSpec("BoxplotWindowRequest",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("metricKeys", &R::metric_keys),
                                                field("boxLowPct", &R::box_low_pct).defaulted(),
                                                field("boxHighPct", &R::box_high_pct).defaulted(),
                                                field("whiskerLowPct", &R::whisker_low_pct).defaulted(),
                                                field("whiskerHighPct", &R::whisker_high_pct).defaulted(),
                                                field("medianPct", &R::median_pct).defaulted(),
                                                field("sort", &R::sort).defaulted(),
                                                field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                                field("speedUnit", &R::speed_unit).defaulted(),
                                                field("bearingReference", &R::bearing_reference).defaulted(),
                                            }).count_skipped_nesting();
  return record_spec;
}

// Field table of one metric's description. displayKey may differ from key when a log supplies the
// metric through another column. circularOriginDeg is filled in only for bearings, and
// orderedLogIds gives the order of the logs within this metric's section.
const json::RecordSpec& BoxplotMetric::json_record() {
  using R = BoxplotMetric;
  static const json::RecordSpec record_spec("BoxplotMetric", {
                                                                 field("key", &R::key),
                                                                 field("displayKey", &R::display_key),
                                                                 json::embed<R, WindowMetricLabels>(),
                                                                 field("isBearing", &R::is_bearing),
                                                                 field("circularOriginDeg", &R::circular_origin_deg),
                                                                 field("orderedLogIds", &R::ordered_log_ids),
                                                             });
  return record_spec;
}

const json::RecordSpec& BoxplotStatistic::json_record() {
  using R = BoxplotStatistic;
  // The record's name is not the C++ type name. The box, median and whisker fields are percentiles
  // at the positions in the payload, while minimum and maximum are the outermost samples. For a
  // bearing they lie on the unwrapped scale and may exceed 360, so they are not to be read as
  // plain compass angles.
  static const json::RecordSpec record_spec("BoxplotMetricStatistics", {
                                                                           field("metricKey", &R::metric_key),
                                                                           field("displayKey", &R::display_key),
                                                                           field("count", &R::count),
                                                                           field("minimum", &R::minimum),
                                                                           field("maximum", &R::maximum),
                                                                           field("boxMinimum", &R::box_minimum),
                                                                           field("boxMaximum", &R::box_maximum),
                                                                           field("median", &R::median),
                                                                           field("average", &R::average),
                                                                           field("whiskerMinimum", &R::whisker_minimum),
                                                                           field("whiskerMaximum", &R::whisker_maximum),
                                                                       });
  return record_spec;
}

// Field table of one log's row. Its metrics list has one entry per requested key in the order of
// the payload's metricKeys, with an empty statistic where the log lacks the metric, so entries can
// be matched by position.
const json::RecordSpec& BoxplotRow::json_record() {
  using R = BoxplotRow;
  static const json::RecordSpec record_spec("BoxplotRow", {
                                                              field("logId", &R::log_id),
                                                              field("logHandle", &R::log_handle),
                                                              field("title", &R::title),
                                                              field("teamName", &R::team_name),
                                                              field("shortLabel", &R::short_label),
                                                              field("boatNumber", &R::boat_number),
                                                              field("sailingClass", &R::sailing_class),
                                                              field("fleetRole", &R::fleet_role),
                                                              field("metrics", &R::metrics),
                                                          });
  return record_spec;
}

// Field table of the whole answer. The head and tail of the shared answer enclose the window's own
// fields.
const json::RecordSpec& BoxplotWindowPayload::json_record() {
  using R = BoxplotWindowPayload;
  // The percentiles and the sort are the ones in effect, not the ones sent: clamped, ordered and,
  // for the sort, possibly with another metric or switched off. JSON has no NaN, hence the
  // null_as_nan() marks on the five percentiles. The two log counts differ on purpose: one counts
  // the open logs of the session, the other the rows. emptyReason is set only when there are no
  // open logs, no rows or no samples.
  static const json::RecordSpec record_spec("BrightwakeBoxplotWindowPayload",
                                            {
                                                json::embed<R, WindowAnswer>().only(kWindowAnswerHead),
                                                field("metricKeys", &R::metric_keys),
                                                field("boxLowPct", &R::box_low_pct).null_as_nan(),
                                                field("boxHighPct", &R::box_high_pct).null_as_nan(),
                                                field("whiskerLowPct", &R::whisker_low_pct).null_as_nan(),
                                                field("whiskerHighPct", &R::whisker_high_pct).null_as_nan(),
                                                field("medianPct", &R::median_pct).null_as_nan(),
                                                field("sort", &R::sort),
                                                field("availableMetricKeys", &R::available_metric_keys),
                                                field("metrics", &R::metrics),
                                                field("rows", &R::rows),
                                                field("selectedSampleCount", &R::selected_sample_count),
                                                field("openLogCount", &R::open_log_count),
                                                field("visibleLogCount", &R::visible_log_count),
                                                field("unavailableMetricCount", &R::unavailable_metric_count),
                                                field("emptyReason", &R::empty_reason),
                                                json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
                                            });
  return record_spec;
}

}  // namespace bw::core
