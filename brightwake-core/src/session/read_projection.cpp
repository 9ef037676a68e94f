// The read projection: per-log descriptors copied from the resident logs, and their field tables.
#include "brightwake/core/session/read_projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

namespace bw::core {

using json::field;

// Holds the lowest and highest value of a log's ts column, as log_coverage fills them in. Like the
// other tables here it is built on the first call and kept, so the reference stays valid until the
// program ends.
const json::RecordSpec& LogCoverage::json_record() {
  static const json::RecordSpec record_spec("LogCoverage", {
                                                               field("startTs", &LogCoverage::start_ts),
                                                               field("endTs", &LogCoverage::end_ts),
                                                           });
  return record_spec;
}

// Describes a column without its numbers. sourceKind and key, together with the log's handle, are
// what a ProjectionSourceReadQuery names to fetch the values, so they have to keep the spelling
// that column_kind_from_name and find_column accept.
const json::RecordSpec& MetricSourceReadDescriptor::json_record() {
  using D = MetricSourceReadDescriptor;
  static const json::RecordSpec record_spec("MetricSourceReadDescriptor", {
                                                                              field("key", &D::key),
                                                                              field("sourceKind", &D::source_kind),
                                                                              field("storageMode", &D::storage_mode),
                                                                              field("residency", &D::residency),
                                                                              field("rowCount", &D::row_count),
                                                                              field("sampleCount", &D::sample_count),
                                                                              field("metadata", &D::metadata),
                                                                          });
  return record_spec;
}

// levelId is the name a multiscale query passes, along with the key of the enclosing value, to
// read this level's buffers. length is the number of rows such a read counts towards the bound on
// repeated sources.
const json::RecordSpec& MultiscaleLevelReadDescriptor::json_record() {
  using D = MultiscaleLevelReadDescriptor;
  static const json::RecordSpec record_spec("MultiscaleLevelReadDescriptor", {
                                                                                 field("levelId", &D::level_id),
                                                                                 field("stride", &D::stride),
                                                                                 field("length", &D::length),
                                                                                 field("source", &D::source),
                                                                                 field("createdAtMs", &D::created_at_ms),
                                                                             });
  return record_spec;
}

const json::RecordSpec& MultiscaleValueReadDescriptor::json_record() {
  using D = MultiscaleValueReadDescriptor;
  static const json::RecordSpec record_spec("MultiscaleValueReadDescriptor", {
                                                                                 field("key", &D::key),
                                                                                 field("updatedAtMs", &D::updated_at_ms),
                                                                                 field("levels", &D::levels),
                                                                             });
  return record_spec;
}

// read_log_descriptor does not assign contractName or contractVersion, so both go out with the
// values the struct starts with. coverage can be absent, namely when the log has no ts column or
// that column has no value range.
const json::RecordSpec& LogReadDescriptor::json_record() {
  using D = LogReadDescriptor;
  static const json::RecordSpec record_spec("LogReadDescriptor", {
                                                                     field("coverage", &D::coverage),
                                                                     field("contractName", &D::contract_name),
                                                                     field("contractVersion", &D::contract_version),
                                                                     field("logHandle", &D::log_handle),
                                                                     field("logId", &D::log_id),
                                                                     field("length", &D::length),
                                                                     field("metadata", &D::metadata),
                                                                     field("revisions", &D::revisions),
                                                                     field("createdAtMs", &D::created_at_ms),
                                                                     field("valueKeys", &D::value_keys),
                                                                     field("metricSources", &D::metric_sources),
                                                                     field("multiscale", &D::multiscale),
                                                                     field("derivedGroups", &D::derived_groups),
                                                                     field("auxiliaryState", &D::auxiliary_state),
                                                                 });
  return record_spec;
}

// The revisions here are the session's, while each entry in logs carries the revisions of its own
// log. read_session_projection leaves the contract name and version at the struct's starting
// values.
const json::RecordSpec& BrightwakeCoreSessionReadProjection::json_record() {
  using P = BrightwakeCoreSessionReadProjection;
  static const json::RecordSpec record_spec("BrightwakeCoreSessionReadProjection",
                                            {
                                                field("contractName", &P::contract_name),
                                                field("contractVersion", &P::contract_version),
                                                field("commonOrigin", &P::common_origin),
                                                field("revisions", &P::revisions),
                                                field("logs", &P::logs),
                                            });
  return record_spec;
}

// Maneuver data is optional in the log; when it is absent the state keeps its default there, and
// the annotations are taken over in either case. The result is a separate object, which
// read_log_descriptor then takes over.
AuxiliaryState auxiliary_state_of(const ResidentLog& log) {
  AuxiliaryState state;
  if (log.maneuver_data) state.maneuver_data = *log.maneuver_data;
  state.annotations = log.annotations;
  return state;
}

// Gives one descriptor per column, in the order of the log's columns. It reads just the fields
// that describe a column and not its buffers, so deferred columns can be listed without being
// hydrated.
std::vector<MetricSourceReadDescriptor> describe_columns(std::span<const ResidentColumn> columns) {
  std::vector<MetricSourceReadDescriptor> descriptors;
  descriptors.reserve(columns.size());
  for (const ResidentColumn& column : columns) {
    // The reference is good until the vector next reallocates. The reserve above already covers
    // every column, and each pass takes a new reference anyway.
    MetricSourceReadDescriptor& d = descriptors.emplace_back();
    d.key = column.key;
    d.source_kind = column_kind_name(column.kind);
    d.storage_mode = column_storage_mode_name(column.storage_mode);
    // A column marked deferred can still be asked for: hydrate_projection_sources requests the
    // named columns before a packed read resolves them. The word describes the moment of the call
    // and can be out of date after a later hydration.
    d.residency = column.resident() ? "resident" : "deferred";
    d.row_count = column.row_count;
    d.sample_count = column.sample_count;
    d.metadata = column.metadata;
  }
  return descriptors;
}

// Keeps the nesting of the log, one descriptor per value with its levels inside, both in their
// stored order. A value without levels still appears, with an empty list. As with columns, the
// buffers of the levels are not described or copied.
std::vector<MultiscaleValueReadDescriptor> describe_multiscale(std::span<const ResidentMultiscaleValue> values) {
  std::vector<MultiscaleValueReadDescriptor> descriptors;
  descriptors.reserve(values.size());
  for (const ResidentMultiscaleValue& value : values) {
    MultiscaleValueReadDescriptor& d = descriptors.emplace_back();
    d.key = value.key;
    d.updated_at_ms = value.updated_at_ms;
    d.levels.reserve(value.levels.size());
    for (const ResidentMultiscaleLevel& level : value.levels) {
      // The braces fill the descriptor by position, so this list has to follow the order in which
      // MultiscaleLevelReadDescriptor declares its members. Swapping two members of like type
      // would still compile and would mix up their values.
      d.levels.push_back({level.level_id, level.stride, level.length, level.source, level.created_at_ms});
    }
  }
  return descriptors;
}

// The coverage is the smallest and largest timestamp, not the first and last row, so timestamps of
// 5, 3 and 9 give 3 to 9. A log without a ts column, or one whose column yields no range, has no
// coverage, which keeps it apart from a log that really starts and ends at 0.
std::optional<LogCoverage> log_coverage(const ResidentLog& log) {
  const ResidentColumn* ts = find_core_column(log, "ts");
  if (ts == nullptr) return std::nullopt;
  auto range = column_value_range(*ts);
  if (!range) return std::nullopt;
  return LogCoverage{range->min, range->max};
}

// Everything but the auxiliary state is read from the log. That state comes from the caller, so it
// can be prepared separately; it is taken by value and moved in at the end, which spares a second
// copy when the caller passes a temporary.
LogReadDescriptor read_log_descriptor(const ResidentSession& session, const ResidentLog& log,
                                      AuxiliaryState auxiliary_state) {
  (void)session;  // the descriptor is the log's own; the session names no part of it
  LogReadDescriptor d;
  d.coverage = log_coverage(log);
  d.log_handle = log.handle;
  d.log_id = log.log_id;
  d.length = log.length;
  d.metadata = log.metadata;
  d.revisions = log.revisions;
  d.created_at_ms = log.created_at_ms;
  d.value_keys = log.value_keys;
  d.metric_sources = describe_columns(log.columns);
  d.multiscale = describe_multiscale(log.multiscale);
  d.derived_groups = log.derived_groups;
  d.auxiliary_state = std::move(auxiliary_state);
  return d;
}

// Builds a snapshot of the whole session from const data, so nothing is hydrated and the session
// stays as it was. The logs follow log_order, which fixes their order in the output.
BrightwakeCoreSessionReadProjection read_session_projection(const ResidentSession& session) {
  BrightwakeCoreSessionReadProjection projection;
  projection.common_origin = session.common_origin;
  projection.revisions = session.revisions;
  projection.logs.reserve(session.log_order.size());
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    // A handle that no longer leads to a log is left out without an error, so logs can be shorter
    // than log_order. With an order of 3, 1, 2 and no log for handle 1, the result lists 3 and
    // then 2.
    if (log == nullptr) continue;
    projection.logs.push_back(read_log_descriptor(session, *log, auxiliary_state_of(*log)));
  }
  return projection;
}

json::Value session_read_projection_to_value(const BrightwakeCoreSessionReadProjection& projection) {
  return json::contract_to_value(projection);
}

// Encodes one log by itself. This works because the descriptor has contract fields of its own and
// does not depend on the projection around it.
json::Value log_read_descriptor_to_value(const LogReadDescriptor& descriptor) {
  return json::contract_to_value(descriptor);
}

}  // namespace bw::core
