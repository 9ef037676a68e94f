// Integrity of columnar logs: columns that cover every row are read in place, others padded once.
#include "brightwake/core/kf2/saved_log_integrity.h"

#include <chrono>
#include <cmath>
#include <string>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Returns a view, not a copy. It points either into bytes or into padded, so both must outlive it
// and padded must not be resized while it is in use.
IntegrityColumn core_view(const Bytes& bytes, std::uint32_t rows, std::vector<double>& padded) {
  // Dividing the size avoids multiplying a 32-bit row count, which could overflow. For 10 rows, 80
  // bytes are read in place, while 79 bytes hold only 9 whole doubles and take the padded path.
  if (bytes.size() / 8 >= rows) return IntegrityColumn::f64_bytes(bytes.data(), rows);
  padded = core_column_values(bytes, rows);
  return IntegrityColumn(padded.data(), padded.size());
}

// The first column whose normalized key matches decides the result, and later duplicates are
// ignored. With no match the optional is empty, which keeps an absent column distinct from a
// padded one.
std::optional<IntegrityColumn> value_view(const std::vector<Kf2ValueColumnBytes>& columns, std::string_view key,
                                          std::uint32_t rows, std::vector<float>& padded) {
  for (const Kf2ValueColumnBytes& c : columns) {
    if (normalize_kf2_column_key(c.key) != key) continue;
    if (is_f32_value_column(c) && c.bytes.size() / 4 >= rows) return IntegrityColumn::f32_bytes(c.bytes.data(), rows);
    // Reached for columns that are too short or not stored as f32. The dereference relies on
    // value_column_as_f32 finding the column this loop has just matched.
    padded = *value_column_as_f32(columns, key, rows);
    return IntegrityColumn(padded.data(), padded.size());
  }
  return std::nullopt;
}

}  // namespace

// The padded buffers are members so that views into them last until run(). Views read in place
// point into core and value_columns, which the caller must keep alive and unchanged for as long as
// the check is used.
ColumnarIntegrityCheck::ColumnarIntegrityCheck(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                               const std::vector<Kf2ValueColumnBytes>& value_columns,
                                               const LogIntegrityContext& context) {
  input_.timestamp = core_view(core.ts, row_count, padded_ts_);
  input_.latitude = core_view(core.lat, row_count, padded_lat_);
  input_.longitude = core_view(core.lon, row_count, padded_lon_);
  input_.context = context;
  input_.sog = value_view(value_columns, "sog", row_count, padded_sog_);
  input_.cog = value_view(value_columns, "cog", row_count, padded_cog_);
}

LogIntegrityResult analyze_columnar_log_integrity(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                                  const std::vector<Kf2ValueColumnBytes>& value_columns,
                                                  const LogIntegrityContext& context) {
  return ColumnarIntegrityCheck(row_count, core, value_columns, context).run();
}

LogIntegrityResult analyze_columnar_log_integrity(const Kf2ColumnarRecord& record, const LogIntegrityContext& context) {
  return analyze_columnar_log_integrity(record.rowCount, record.coreColumns, record.valueColumns, context);
}

LogIntegrityResult analyze_columnar_log_integrity(const Kf2EncodeColumnarRequest& request,
                                                  const LogIntegrityContext& context) {
  return analyze_columnar_log_integrity(request.rowCount, request.coreColumns, request.valueColumns, context);
}

std::optional<double> integrity_wall_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives no time at all instead of a negative one.
  if (since.count() < 0) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // Whole seconds and the remainder are converted separately because present-day nanosecond counts
  // exceed the 53 bits a double holds exactly. For example, 1,500,000,000 ns gives 1 + 0.5
  // seconds, then 1500.0 ms.
  return (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000.0;
}

// The context is also an output: the caller sees the time filled in here, even if decoding then
// fails. A time already set is kept.
Result<LogIntegrityResult> analyze_kf2_log_integrity(ByteSpan bytes, LogIntegrityContext& context) {
  if (!context.nowMs) context.nowMs = integrity_wall_clock_ms();
  auto record = decode_kf2_columnar(bytes, std::vector<std::string>{"sog", "cog"});
  if (!record) return std::move(record).failure();
  // The flag is only ever raised here, so a context reused for another file keeps it.
  if (read_kf2_file_source_flags(record->meta)) context.ignoreLargeTimeGaps = true;
  return analyze_columnar_log_integrity(*record, context);
}

}  // namespace bw::core
