// The batch metric read: rows of many columns of many logs in one checked request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/metrics/span_statistics.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

struct MetricReadQuery {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string requested_key;
  std::optional<std::string> resolved_key;
  std::vector<MetricRowSpan> spans;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricReadQuery&) const = default;
};

struct MetricBatchReadRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<MetricReadQuery> queries;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricBatchReadRequest&) const = default;
};

// The column that served a query.
struct MetricReadSource {
  std::string key;
  std::string source_kind;
  std::string storage_mode;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricReadSource&) const = default;
};

struct MetricReadResult {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string requested_key;
  std::optional<MetricReadSource> source;
  std::vector<double> values;  // 0.0 where the row has no value
  std::vector<bool> validity;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricReadResult&) const = default;
};

struct BrightwakeMetricBatchReadResult {
  std::string contract_name = "BrightwakeMetricBatchReadResult";
  std::uint32_t contract_version = 1;
  std::vector<MetricReadResult> results;
  std::vector<SessionDiagnostic> diagnostics;  // warnings only

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeMetricBatchReadResult&) const = default;
};

// Checks the whole request, loads the deferred columns the queries resolve to, then reads every
// query's rows (a long batch in parts on `executor`); nothing is read from a refused request (one
// whose spans hold more than kMaxRowsPerRead rows in all is refused) or when a column fails to load.
Result<BrightwakeMetricBatchReadResult, CoreError> read_metrics(ResidentSession& session,
                                                                const MetricBatchReadRequest& request,
                                                                Executor& executor = sequential_executor());

}  // namespace bw::core

namespace bw::json {

// A list of booleans kept as std::vector<bool>.
struct BoolListTag {};

template <>
struct Codec<BoolListTag> {
  using Stored = std::vector<bool>;
  static bool read_text(Stored& out, TextReader& r);
  static bool read_value(Stored& out, Value&& v, std::string& error);
  static void write_text(const Stored& v, TextWriter& w);
  static Value to_value(const Stored& v);
};

}  // namespace bw::json
