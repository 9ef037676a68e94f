// Loose columns of an import or of the page turned into the canonical columnar record: keys normalised
// and sorted, every column cut or padded to the row count, one storage mode per key.
#pragma once

#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2EncodeColumnarRequest {
  std::uint32_t rowCount = 0;
  std::vector<std::string> schemaColumns;
  std::map<std::string, std::string> storageModeByKey;
  json::Value meta;
  Kf2CoreColumnBytes coreColumns;
  std::vector<Kf2ValueColumnBytes> valueColumns;
  std::vector<Kf2ChangeSeriesBytes> changeSeries;
  std::optional<std::string> payloadMode;
  std::optional<LogIntegrityContext> integrityContext;

  static const json::RecordSpec& json_record();
};

struct Kf2CanonicalEncoding {
  LogIntegrityResult logIntegrity;  // the check of the core series; not part of the written file
  Kf2ColumnarRecord record;
  // The context the integrity check runs with: the request's, with the clock and the mark flag filled in.
  LogIntegrityContext integrityContext;
  double integrityMs = 0;
};

// A long log's integrity check runs beside its saved wind on `executor`.
Result<Kf2CanonicalEncoding> encode_canonical_columnar(Kf2EncodeColumnarRequest request,
                                                       Executor& executor = sequential_executor());

// Lets the saved-wind resolution see the record's columns and add its wind to the metadata; whether
// it added one.
bool resolve_record_saved_wind(Kf2ColumnarRecord& record);

// N little-endian f64 values (NaN past the end of the bytes).
std::vector<double> core_column_values(ByteSpan bytes, std::uint32_t rows);
// Whether a value column holds f64 values: its type "float64", without surrounding white space, in any
// ASCII letter case.
bool is_f64_value_column(const Kf2ValueColumnBytes& column);
// Whether a value column holds signed 64-bit integers: its type "int64" or "i64", read the same way.
bool is_i64_value_column(const Kf2ValueColumnBytes& column);
// Any other type is read as f32.
inline bool is_f32_value_column(const Kf2ValueColumnBytes& column) {
  return !is_f64_value_column(column) && !is_i64_value_column(column);
}
// The first column whose normalised key equals `key`, as N f32 values ("float64" columns rounded,
// "int64" ones converted to the nearest f32).
std::optional<std::vector<float>> value_column_as_f32(const std::vector<Kf2ValueColumnBytes>& columns,
                                                      std::string_view key, std::uint32_t rows);
struct TruncatedChangeSeries {
  Bytes idxBytes;
  Bytes valBytes;
  std::size_t count = 0;
};
TruncatedChangeSeries truncate_change_series(const Kf2ChangeSeriesBytes& series);

}  // namespace bw::core
