// Slicing a saved log to the rows of one race: every column's rows in range copied as bytes, change
// series re-based, an approved finish boundary applied, the metadata rewritten, a new KF2 v4 written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/race_cut/race_cut_metadata.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

struct RaceCutSliceResult {
  std::string contract_name = "BrightwakeRaceCutSliceResult";
  std::uint32_t contract_version = 1;
  Bytes bytes;
  double first_ts = 0;
  double last_ts = 0;
  std::uint32_t row_count = 0;
};

Status validate_race_cut_slice_request(const RaceCutSliceRequest& request);
// A saved log of any supported version; versions 1 to 3 are brought to version 4 first.
Result<RaceCutSliceResult> cut_kf2_v4_cache_entry(ByteSpan bytes, const RaceCutSliceRequest& request);
Result<RaceCutSliceResult> slice_race_cut(ByteSpan bytes, const RaceCutSliceRequest& request);
// The same on a decoded version 4 log, so one read serves several cuts.
Result<RaceCutSliceResult> slice_decoded_race_cut(const Kf2ColumnarRecord& source, const RaceCutSliceRequest& request);

// First index whose time is finite and >= t; first index whose time is > t or not finite.
std::size_t lower_bound_ts(std::span<const double> ts, double t);
std::size_t upper_bound_ts(std::span<const double> ts, double t);
Result<Bytes> slice_byte_range(ByteSpan bytes, std::uint64_t start, std::uint64_t end, std::uint64_t width);
// The row count of a cut as the new log stores it; more rows than a saved log can count are refused.
Result<std::uint32_t> race_cut_output_rows(std::uint64_t rows);
bool is_leg_column_key(std::string_view key);

}  // namespace bw::core
