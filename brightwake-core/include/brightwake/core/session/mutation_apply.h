// Single mutations of the resident session: one checked request carried out, or refused with a
// not-applied result that leaves the session as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The row removal of a location cleanup: the keys it changed, or the code of its refusal.
using LocationCleanupOutcome = std::variant<ChangedKeys, std::string>;

// Work of other modules that the location cleanup mutation runs on its working copy. Left empty,
// the command is not applied ("mutation_not_applied").
struct MutationServices {
  // Loads every deferred column of the logs with these handles; the failure's message otherwise.
  std::function<Status(ResidentSession&, std::span<const std::uint64_t>)> hydrate_deferred_logs;
  std::function<LocationCleanupOutcome(ResidentLog&, std::uint64_t expected_length,
                                       std::span<const std::int32_t> removed_indexes)>
      apply_location_cleanup;
  // Runs the checks of a long atomic batch in parts, and forms its column writes' columns side by
  // side; one after another when not given.
  Executor* executor = nullptr;
};

using MutationOutcome = Result<BrightwakeMutationResult, CoreError>;

// Checks the request (its diagnostics are the error) and applies it; a result with `changed` false
// leaves the session untouched.
MutationOutcome apply_mutation(ResidentSession& session, CoreSessionMutationRequest request,
                               const MutationServices& services = {});

// What a batch's mutations leave for one tidy at its end, or before a command that needs it.
struct BatchTidy {
  std::vector<std::uint64_t> unordered_logs;  // logs whose column lists are out of order
  std::vector<std::uint64_t> closed_handles;  // closed logs whose slots in the session's logs are empty
  std::vector<std::uint64_t> annotated_logs;  // logs whose annotations wait to be put in rank order
  // Keys a batch appended to a log's "wind" derived group, after its sorted keys, until they are merged in.
  std::map<std::uint64_t, std::unordered_set<std::string>> wind_keys_added;
  // Not tidied: what the batch's projections made, for a later one to take.
  ProjectionMemo projections;
};

// One mutation of a batch: as `apply_mutation`, but the logs whose columns it leaves out of order stay
// so, and the slots of the logs it closes stay in the list empty, until `tidy_batch`; a command that
// reads the column lists or the logs in order tidies first. The request is one its batch's check
// (validate_mutation_request) found nothing wrong with.
MutationOutcome apply_batch_mutation(ResidentSession& session, CoreSessionMutationRequest request,
                                     const MutationServices& services, BatchTidy& tidy);
void tidy_batch(ResidentSession& session, BatchTidy& tidy);

// Which caches a changed mutation drops, by command and normalised key.
struct MutationCacheDrops {
  bool leg = false;
  bool swd_estimate = false;
  bool cross_log = false;
  // Closing logs lets go of the memory kept for the next cross-log runs to write over.
  bool spare_memory = false;

  bool operator==(const MutationCacheDrops&) const = default;
};
MutationCacheDrops mutation_cache_drops(std::string_view command, std::string_view key);

// A column write's values as the column buffer it takes over (NaN where a row has none), formed
// ahead of its apply: a batch forms its writes' columns side by side, then applies them in order.
void form_column_buffer(CoreSessionMutationRequest& request);

// Insert a column or replace the one with the same kind and key; the list stays in order.
void store_value_column(ResidentLog& log, std::string key, ColumnKind kind, std::span<const std::optional<float>> values);
// The same with the values taken over as the column's buffer (NaN where a row has none).
void store_value_column_buffer(ResidentLog& log, std::string key, ColumnKind kind, std::vector<float> values);
void store_subset_column(ResidentLog& log, std::string key, std::span<const std::optional<float>> values,
                         std::vector<std::int32_t> indexes, std::vector<double> timestamps,
                         std::optional<json::Value> metadata);

// Multiscale levels of one value key; true when something changed.
bool upsert_multiscale_level(ResidentLog& log, std::string_view key, const std::string& level_id,
                             MultiscaleLevelMutationPayload payload, double updated_at_ms);
// A value left without levels stays, empty, until the log is put in order (`put_in_order`).
bool remove_multiscale_level(ResidentLog& log, std::string_view key, std::string_view level_id, double updated_at_ms);

}  // namespace bw::core
