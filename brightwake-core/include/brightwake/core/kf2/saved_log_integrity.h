// The log integrity check of a log held as columns (a decoded saved log or an encode request) and of
// a saved log handed over as the bytes of its file.
#pragma once

#include <cstdint>
#include <vector>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The check's input taken from a log's columns: read in place where a column covers every row,
// otherwise padded into copies held here. Stays where it is built, as its input points into itself.
class ColumnarIntegrityCheck {
 public:
  ColumnarIntegrityCheck(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                         const std::vector<Kf2ValueColumnBytes>& value_columns, const LogIntegrityContext& context);
  ColumnarIntegrityCheck(const ColumnarIntegrityCheck&) = delete;
  ColumnarIntegrityCheck& operator=(const ColumnarIntegrityCheck&) = delete;

  LogIntegrityResult run() const { return analyze_log_integrity(input_); }

 private:
  std::vector<double> padded_ts_, padded_lat_, padded_lon_;
  std::vector<float> padded_sog_, padded_cog_;
  LogIntegrityInput input_;
};

// Every column is taken at exactly row_count rows: short core columns are NaN-padded, "sog" and
// "cog" (first column of that normalised key; "float64" columns narrowed) are absent when missing.
LogIntegrityResult analyze_columnar_log_integrity(std::uint32_t row_count, const Kf2CoreColumnBytes& core,
                                                  const std::vector<Kf2ValueColumnBytes>& value_columns,
                                                  const LogIntegrityContext& context);
LogIntegrityResult analyze_columnar_log_integrity(const Kf2ColumnarRecord& record, const LogIntegrityContext& context);
LogIntegrityResult analyze_columnar_log_integrity(const Kf2EncodeColumnarRequest& request,
                                                  const LogIntegrityContext& context);

// Decodes the file (any version) with only its "sog" and "cog" value columns and checks it. The
// context is completed in place: nowMs from the wall clock when absent, ignoreLargeTimeGaps for a
// start-line mark recording. Fails only with the decoder's message.
Result<LogIntegrityResult> analyze_kf2_log_integrity(ByteSpan bytes, LogIntegrityContext& context);

// Milliseconds since 1970-01-01T00:00:00Z, fractions kept; none when the clock stands before it.
std::optional<double> integrity_wall_clock_ms();

}  // namespace bw::core
