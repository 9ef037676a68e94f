// The wind recompute: the derived wind columns of every requested log, computed from one wind
// direction and one common upwind reference, and committed together in one atomic batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/recompute_results.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/wind_recompute_request.h"
#include "brightwake/core/wind/derived_wind_columns.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Either every log receives its new columns or the session is left as it was (apart from columns
// that were loaded for reading).
Result<BrightwakeWindRecomputeResult, CoreError> recompute_wind(ResidentSession& session,
                                                                WindRecomputeRequest request);

// The keys whose deferred columns the recompute loads before it reads, each once in its first place.
std::vector<std::string> wind_recompute_hydration_keys(const WindRecomputeRequest& request);

// Loads every deferred value column of the open logs among the handles, in one call.
Status hydrate_all_deferred_columns(ResidentSession& session, std::span<const std::uint64_t> handles);

// The column of an output after checking its place in the response; its buffer is taken over and
// every non-finite value becomes NaN ("no value").
Result<std::vector<float>, SessionDiagnostic> check_wind_outputs(PackedWindResult& response, std::size_t index);

// "setDerivedColumn" of one log whose f32 buffer (NaN: no value) the store takes over; the form of
// the request with optional values is beside the cross-log pack.
CoreSessionMutationRequest set_derived_column_request(std::uint64_t handle, std::string key,
                                                      std::vector<float> values);

// "wind:" and the direction with six decimals.
std::string wind_transaction_id(double wind_deg);

// The text of a batch that did not commit: the first diagnostic's message, else "<command> (<code>)"
// of the failing mutation, else "unknown mutation failure".
std::string not_committed_message(const AtomicMutationBatchResult& result);

}  // namespace bw::core
