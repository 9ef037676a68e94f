// Field tables of the read projection's requests.
#include "brightwake/core/session/projection_read_request.h"

#include "brightwake/core/columns/resident_column.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The table is a function-local static: it is built on the first call, the language lets just one
// thread do that build, and the returned reference then stays valid until the program ends. The
// strings are the JSON names and the member pointers tie them to the struct, so changing a string
// changes the JSON form while renaming a member does not.
const json::RecordSpec& KnownAuxiliaryState::json_record() {
  using K = KnownAuxiliaryState;
  static const json::RecordSpec record_spec("KnownAuxiliaryState", {
                                                                field("logId", &K::log_id),
                                                                field("logHandle", &K::log_handle),
                                                                field("residentIdentity", &K::resident_identity),
                                                                field("maneuverRevision", &K::maneuver_revision),
                                                                field("annotationRevision", &K::annotation_revision),
                                                            });
  return record_spec;
}

const json::RecordSpec& IncrementalReadProjectionRequest::json_record() {
  using R = IncrementalReadProjectionRequest;
  static const json::RecordSpec record_spec("IncrementalReadProjectionRequest",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("knownAuxiliary", &R::known_auxiliary),
                                     });
  return record_spec;
}

// Copies the column kind names once and adds the multiscale kind after them. The returned span
// points into a static vector that is not changed after it is built, so a caller may keep it. The
// entries are views as well, so the text behind them has to live as long as the vector does.
std::span<const std::string_view> projection_source_kind_names() {
  static const std::vector<std::string_view> names = [] {
    const auto columns = column_kind_names();
    std::vector<std::string_view> out(columns.begin(), columns.end());
    out.push_back(kMultiscaleSourceKind);
    return out;
  }();
  return names;
}

// The names allowed for sourceKind come from projection_source_kind_names, so a new column kind
// reaches this table as soon as column_kind_names lists it.
// validate_projection_source_batch_request parses the kind again, which also covers a request
// built directly in C++.
const json::RecordSpec& ProjectionSourceReadQuery::json_record() {
  using Q = ProjectionSourceReadQuery;
  static const json::RecordSpec record_spec("ProjectionSourceReadQuery", {
                                                                      field("queryId", &Q::query_id),
                                                                      field("logHandle", &Q::log_handle),
                                                                      field("sourceKind", &Q::source_kind).one_of(projection_source_kind_names()),
                                                                      field("key", &Q::key),
                                                                      field("levelId", &Q::level_id),
                                                                  });
  return record_spec;
}

const json::RecordSpec& ProjectionSourceBatchReadRequest::json_record() {
  using R = ProjectionSourceBatchReadRequest;
  static const json::RecordSpec record_spec("ProjectionSourceBatchReadRequest",
                                     {
                                         field("contractName", &R::contract_name),
                                         field("contractVersion", &R::contract_version),
                                         field("queries", &R::queries),
                                     });
  return record_spec;
}

Result<IncrementalReadProjectionRequest> incremental_read_projection_request_from_value(json::Value value) {
  return json::read_contract_from_value<IncrementalReadProjectionRequest>(std::move(value));
}

// Takes the JSON value over and turns it into a request without looking at a session. Whether the
// log handles, keys and levels exist is settled later by validate_projection_source_batch_request,
// which also compares the contract name and version.
Result<ProjectionSourceBatchReadRequest> projection_source_batch_read_request_from_value(json::Value value) {
  return json::read_contract_from_value<ProjectionSourceBatchReadRequest>(std::move(value));
}

}  // namespace bw::core
