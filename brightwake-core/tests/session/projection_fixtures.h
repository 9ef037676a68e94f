// Sessions for the projection tests: loaded from snapshot texts, then adjusted in place where a
// case needs state a snapshot does not carry (deferred columns, multiscale levels, annotations).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/snapshot_load.h"
#include "session_fixtures.h"

namespace bw::core::testing {

inline ResidentColumn& column_of(ResidentSession& session, std::uint64_t handle, ColumnKind kind, const std::string& key) {
  ResidentLog* log = session.mutable_log_for_handle(handle);
  return log->columns[log->column_index.at({kind, key})];
}

// One level of a multiscale value: timestamps f64, values f32, row indexes u32.
inline void add_multiscale_level(ResidentSession& session, std::uint64_t handle, const std::string& key,
                                 const std::string& level_id, std::vector<double> timestamps, std::vector<float> values,
                                 std::vector<std::uint32_t> rows) {
  ResidentLog* log = session.mutable_log_for_handle(handle);
  ResidentMultiscaleValue& value = log->multiscale.emplace_back();
  value.key = key;
  ResidentMultiscaleLevel& level = value.levels.emplace_back();
  level.level_id = level_id;
  level.stride = 2;
  level.length = values.size();
  level.source = "stride";
  level.timestamps = make_typed_buffer(std::move(timestamps));
  level.values = make_typed_buffer(std::move(values));
  level.row_indexes = make_typed_buffer(std::move(rows));
}

}  // namespace bw::core::testing
