// The value registry batch read and the field tables of its request and result.
#include "brightwake/core/session/value_registry_read.h"

#include <unordered_map>
#include <unordered_set>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

// Answers a batch of value registry queries from the definitions of a session, and describes the
// JSON fields of the request and result records. A request is validated as a whole first, and any
// diagnostic rejects the entire batch before a lookup is made. The lookups then run serially, once
// per distinct key text, and the remaining results are filled in parts on an executor. Results
// stand in the order of the queries.
const json::RecordSpec& ValueRegistryReadQuery::json_record() {
  static const json::RecordSpec record_spec("ValueRegistryReadQuery", {
                                                                          field("queryId", &ValueRegistryReadQuery::query_id),
                                                                          field("key", &ValueRegistryReadQuery::key),
                                                                      });
  return record_spec;
}

const json::RecordSpec& ValueRegistryBatchReadRequest::json_record() {
  using R = ValueRegistryBatchReadRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("ValueRegistryBatchReadRequest", {
                                                                                 field("contractName", &R::contract_name),
                                                                                 field("contractVersion", &R::contract_version),
                                                                                 field("queries", &R::queries),
                                                                             }).count_skipped_nesting().wide_integers_as_integers().check_skipped_values();
  return record_spec;
}

const json::RecordSpec& ValueRegistryReadResult::json_record() {
  using R = ValueRegistryReadResult;
  static const json::RecordSpec record_spec("ValueRegistryReadResult", {
                                                                           field("queryId", &R::query_id),
                                                                           field("requestedKey", &R::requested_key),
                                                                           field("source", &R::source),
                                                                           field("definition", &R::definition),
                                                                       });
  return record_spec;
}

const json::RecordSpec& BrightwakeValueRegistryBatchReadResult::json_record() {
  using R = BrightwakeValueRegistryBatchReadResult;
  static const json::RecordSpec record_spec("BrightwakeValueRegistryBatchReadResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("results", &R::results),
                                                field("diagnostics", &R::diagnostics),
                                            });
  return record_spec;
}

namespace {

constexpr std::string_view kRegistryReadRequestName = "BrightwakeValueRegistryBatchReadRequest";
constexpr std::uint32_t kRegistryReadRequestVersion = 1;

}  // namespace

// Collects every problem instead of stopping at the first, so a caller sees them all at once; an
// empty return means the request is valid. Name and version must match exactly.
CoreError validate_value_registry_read(const ValueRegistryBatchReadRequest& request) {
  CoreError diagnostics;
  if (request.contract_name != kRegistryReadRequestName) {
    diagnostics.push_back(core_error_with_detail(
        "registry_read_contract_name", "Expected " + std::string(kRegistryReadRequestName) + ", got " + request.contract_name));
  }
  if (request.contract_version != kRegistryReadRequestVersion) {
    diagnostics.push_back(core_error_with_detail("registry_read_contract_version",
                                                 "Expected registry batch read version " +
                                                     std::to_string(kRegistryReadRequestVersion) + ", got " +
                                                     std::to_string(request.contract_version)));
  }
  if (request.queries.empty()) {
    diagnostics.push_back(
        core_error_with_detail("registry_read_queries", "At least one value registry query is required"));
  }
  // Holds views, not copies, so the inserted view has to come from the request's own text; a view
  // of the local id string would dangle after its pass of the loop.
  std::unordered_set<std::string_view> seen;
  seen.reserve(request.queries.size());
  for (const ValueRegistryReadQuery& query : request.queries) {
    const std::string id(trim(query.query_id));
    // Blank ids are reported but not recorded, so two blank ids give two "required" errors and no
    // duplicate. Ids are compared after trimming: "a" and " a " are duplicates.
    if (id.empty()) {
      diagnostics.push_back(core_error_with_detail("registry_read_query_id", "Registry query id is required"));
    } else if (!seen.insert(trim(query.query_id)).second) {
      diagnostics.push_back(
          core_error_with_detail("registry_read_query_id_duplicate", "Duplicate registry query id " + id, id));
    }
    // Checked independently of the id, so a query with a blank id and an unusable key adds two
    // diagnostics. The id is attached only if there is one to name.
    if (normalize_value_key(query.key).empty()) {
      diagnostics.push_back(core_error_with_detail("registry_read_key",
                                                   "Registry query key must normalize to a non-empty value",
                                                   id.empty() ? std::nullopt : std::optional<std::string>(id)));
    }
  }
  return diagnostics;
}

// An unknown key is not a failure: it gets the default definition, marked by its source. Only
// validation makes this method fail.
Result<BrightwakeValueRegistryBatchReadResult, CoreError> read_value_registry(
    const ResidentSession& session, const ValueRegistryBatchReadRequest& request, Executor& executor) {
  CoreError diagnostics = validate_value_registry_read(request);
  if (!diagnostics.empty()) return fail(std::move(diagnostics));
  const std::size_t count = request.queries.size();
  BrightwakeValueRegistryBatchReadResult result;
  // All slots exist before any is filled, so the parallel step can write each by index and no
  // reference into the vector is invalidated.
  result.results.resize(count);
  // Queries of one key text answer alike: each text is looked up once, and the copies of its answer
  // into later queries' results are made in parts, most of a long batch's work.
  std::unordered_map<std::string_view, std::size_t> first_of_key;
  // Maps each query to the one that holds its answer: keys a, b, a give 0, 1, 0.
  std::vector<std::size_t> answer_of(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ValueRegistryReadQuery& query = request.queries[i];
    // Grouped by the raw key text, not the normalized one: two spellings that normalize alike are
    // looked up separately and get equal answers. The map holds views into the request, which
    // outlives it.
    const auto [first, added] = first_of_key.try_emplace(query.key, i);
    answer_of[i] = first->second;
    if (!added) continue;
    ValueRegistryReadResult& out = result.results[i];
    out.requested_key = normalize_value_key(query.key);
    if (auto definition = value_definition_for_key(session, out.requested_key)) {
      out.source = ValueRegistrySource::active;
      out.definition = std::move(*definition);
    } else {
      out.source = ValueRegistrySource::default_definition;
      out.definition = session.value_registry->default_definition;
      // The shared default is copied first, then its key and show name are overwritten, so the
      // answer names the requested key and the session's own default stays unchanged.
      out.definition.key = out.requested_key;
      out.definition.show_name = out.requested_key;
    }
  }
  // Each item writes only its own slot. The fields it may read from another slot were finished in
  // the serial loop above, and the one field still being written there, query_id, is never copied,
  // so items can run in any order.
  run_items_in_parts(executor, count, [&](std::size_t i) {
    ValueRegistryReadResult& out = result.results[i];
    out.query_id = std::string(trim(request.queries[i].query_id));
    // The first query of a key already holds its answer and needed only its id. That also means no
    // slot copied from is itself a copy.
    if (answer_of[i] == i) return;
    const ValueRegistryReadResult& answered = result.results[answer_of[i]];
    out.requested_key = answered.requested_key;
    out.source = answered.source;
    out.definition = answered.definition;
  });
  return result;
}

}  // namespace bw::core
