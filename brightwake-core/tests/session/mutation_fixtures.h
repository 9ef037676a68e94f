// Sessions and requests for the mutation tests: loaded fixture sessions, base requests of each
// command, and direct edits of core columns where a case needs particular positions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/json/record.h"
#include "session_fixtures.h"

namespace bw::core::testing {

// Builds the inputs of mutation tests and reads their results back from a session. Log snapshots
// come from fixture JSON through the contract reader, and requests start from a filled-in contract
// header to which a test adds the fields of its command. apply_ok then runs the request, and
// column_values shows the column afterwards. Helpers that return a value report a failure and hand
// back an empty one, so the test keeps running.
inline LeanLogSnapshot log_snapshot(const std::string& log_id, std::uint64_t length,
                                    std::vector<FixtureColumn> extra = {}) {
  auto log = json::read_contract_from_text<LeanLogSnapshot>(session_log(log_id, length, std::move(extra)));
  EXPECT_TRUE(log.ok()) << (log ? "" : log.error());
  return log ? std::move(log).value() : LeanLogSnapshot{};
}

// Name and version are already right, so a check reports only what the caller leaves out or
// spoils. An empty key stands for no key.
inline CoreSessionMutationRequest mutation(std::string command, std::optional<std::uint64_t> handle = std::nullopt,
                                           std::string key = "") {
  CoreSessionMutationRequest r;
  r.contract_name = std::string(kMutationRequestContractName);
  r.contract_version = kMutationRequestContractVersion;
  r.command = std::move(command);
  r.log_handle = handle;
  r.key = std::move(key);
  return r;
}

// Gives n present samples rising by one: samples(3) is 0, 1, 2, and a start of 5 gives 5, 6, 7.
inline std::vector<std::optional<float>> samples(std::size_t n, float start = 0) {
  std::vector<std::optional<float>> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(start + static_cast<float>(i));
  return out;
}

// Replaces a core column's values with a dense f64 buffer.
inline void set_core_values(ResidentSession& session, std::uint64_t handle, const std::string& key,
                            std::vector<double> values) {
  // The fatal assertions below leave only this helper, not the calling test, which goes on with
  // the column unchanged.
  ResidentLog* log = session.mutable_log_for_handle(handle);
  ASSERT_NE(log, nullptr);
  const auto at = log->column_index.find({ColumnKind::core, key});
  ASSERT_NE(at, log->column_index.end()) << key;
  store_hydrated_buffers(log->columns[at->second], make_typed_buffer(std::move(values)), nullptr, nullptr);
}

// An unknown log, a missing column and a column without values all give an empty result. Missing
// samples become NaN so that positions still match the rows; compare them with isnan, since NaN
// equals nothing, itself included.
inline std::vector<double> column_values(const ResidentSession& session, std::uint64_t handle, ColumnKind kind,
                                         const std::string& key) {
  std::vector<double> out;
  const ResidentLog* log = session.log_for_handle(handle);
  const ResidentColumn* column = log ? find_column(*log, kind, key) : nullptr;
  if (!column || !column->values) return out;
  for (std::size_t i = 0; i < typed_column_length(*column->values); ++i) {
    out.push_back(typed_column_value(*column->values, i).value_or(NAN));
  }
  return out;
}

// Applies the mutation; a refused one fails the test and gives an empty result.
inline BrightwakeMutationResult apply_ok(ResidentSession& session, CoreSessionMutationRequest request) {
  auto result = apply_mutation(session, std::move(request));
  // The message is read only on refusal, because a successful result has no error list to take it
  // from.
  EXPECT_TRUE(result.ok()) << (result ? "" : result.error().front().message);
  return result ? std::move(result).value() : BrightwakeMutationResult{};
}

}  // namespace bw::core::testing
