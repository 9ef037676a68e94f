// Deferred columns of attached saved logs: decoding one additional source of a version 4 file, and
// loading the columns a reader is about to use into the resident session before it reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// One additional source decoded: dense values, or the stored values of a change source with the
// row (i32) and log time (f64) of each change.
struct Kf2V4HydratedSource {
  Kf2V4StorageMode storage_mode = Kf2V4StorageMode::dense;
  std::vector<float> values;
  std::vector<std::int32_t> indexes;
  std::vector<double> timestamps;
  std::uint64_t decoded_bytes = 0;  // values' bytes, plus 12 per stored value of a change source
};

// Values are read as little-endian f32 whatever scalar type the file records for the source.
Result<Kf2V4HydratedSource> hydrate_kf2_v4_source(const Kf2V4File& file, std::string_view key, std::uint64_t rows,
                                                  std::span<const double> timestamps);

// Stores a decoded source in its column, which so becomes resident and lets go of the file.
void install_kf2_v4_hydrated_source(ResidentColumn& column, Kf2V4HydratedSource source);

struct Kf2V4HydrationRequest {
  std::uint64_t log_handle = 0;
  ColumnKind kind = ColumnKind::value;
  std::string key;

  auto operator<=>(const Kf2V4HydrationRequest&) const = default;
};

struct Kf2V4HydrationReport {
  std::uint64_t hydrated_source_count = 0;
  std::uint64_t copied_bytes = 0;
  std::uint64_t released_decoded_bytes = 0;
};

// Loads the deferred columns the requests name (ordered by handle, kind, key; duplicates once).
// Every request is checked before any decoding, and a failure changes no column.
Result<Kf2V4HydrationReport> hydrate_deferred_kf2_v4_columns(ResidentSession& session,
                                                              std::span<const Kf2V4HydrationRequest> requests);

// Clears the decoded-block cache of each distinct file once, in first-seen order; the bytes removed.
std::uint64_t release_kf2_v4_decoded_caches(std::span<const std::shared_ptr<const Kf2V4File>> files);

// A reader's column request: resolved as `resolve_value_column` does.
struct ValueColumnRequest {
  std::uint64_t log_handle = 0;
  std::string requested_key;
  std::optional<std::string> resolved_key;
};

// Loads the deferred columns the requests resolve to; requests for closed logs or unknown keys are
// skipped.
Status hydrate_value_columns(ResidentSession& session, std::span<const ValueColumnRequest> requests);

// The column a reader's request resolves to (as `resolve_value_column`), resolved once for a run of
// equal requests (log, requested key, resolved key): a batch asks one column in thousands of
// queries in a row. The texts of the last request are kept, no map of every request: a batch of
// distinct keys costs no more than resolving each. Answers hold while the session's columns do.
class ValueColumnResolver {
 public:
  const ResidentColumn* resolve(const ResidentLog& log, std::string_view requested_key,
                                std::optional<std::string_view> resolved_key);

 private:
  bool resolved_any_ = false;
  std::uint64_t handle_ = 0;
  std::string requested_;
  std::optional<std::string> resolved_;
  const ResidentColumn* column_ = nullptr;
};

// The columns that a batch of metric queries (reads or aggregates) names, loaded before it runs.
template <class Query>
Status hydrate_queried_columns(ResidentSession& session, const std::vector<Query>& queries) {
  std::vector<ValueColumnRequest> requests;
  requests.reserve(queries.size());
  for (const Query& q : queries) requests.push_back(ValueColumnRequest{q.log_handle, q.requested_key, q.resolved_key});
  return hydrate_value_columns(session, requests);
}

// Loads, in every open log, each key normalised with its "_windward" and "_legwise" forms (and the
// km/h speed companions of "sog" and "vmg").
Status expand_requested_value_keys(ResidentSession& session, std::span<const std::string> keys);

}  // namespace bw::core
