// Field tables of the offset-mark detection request.
#include "brightwake/core/offset_marks/offset_detection_request.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& Override::json_record() {
  using R = Override;
  static const json::RecordSpec record_spec("Override", {
                                                            field("raceKey", &R::race_key),
                                                            field("markType", &R::mark_type),
                                                            field("x", &R::x),
                                                            field("y", &R::y),
                                                            field("targetTs", &R::target_ts).defaulted().alias("clusterTs"),
                                                        });
  return record_spec;
}

const json::RecordSpec& OffsetDetectionQuery::json_record() {
  using R = OffsetDetectionQuery;
  static const json::RecordSpec record_spec("OffsetDetectionQuery", {
                                                                        field("logId", &R::log_id),
                                                                        field("raceKey", &R::race_key),
                                                                        field("pivots", &R::pivots),
                                                                    });
  return record_spec;
}

const json::RecordSpec& OffsetDetectionRequest::json_record() {
  using R = OffsetDetectionRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("OffsetDetectionRequest", {
                                                                          field("contractName", &R::contract_name),
                                                                          field("contractVersion", &R::contract_version),
                                                                          field("windDeg", &R::wind_deg),
                                                                          field("windowMs", &R::window_ms),
                                                                          field("minDistanceM", &R::min_distance_m),
                                                                          field("applied", &R::applied),
                                                                          field("queries", &R::queries),
                                                                          field("overrides", &R::overrides).defaulted(),
                                                                      }).count_skipped_nesting();
  return record_spec;
}

}  // namespace bw::core
