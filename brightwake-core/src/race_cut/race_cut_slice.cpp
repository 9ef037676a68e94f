// Race cut slicing of saved logs into the rows of one race.
#include "brightwake/core/race_cut/race_cut_slice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/race_cut/finish_gap_estimate.h"
#include "brightwake/core/race_cut/finish_gap_steps.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// A saved log counts its rows in a signed 32-bit field.
constexpr std::uint64_t kMaxSliceRows = 2'147'483'647;
// Integers beyond this magnitude have no exact f64.
constexpr std::int64_t kMaxExactInteger = std::int64_t{1} << 53;
// The estimated point must lie this close (degrees) to the straight line through the gap.
constexpr double kEstimatedPointTolerance = 1e-10;
// One text covers each way in which the stored gap and the source samples can disagree, apart from
// an after_ts that is not found at all.
constexpr std::string_view kStaleBoundary = "Finish gap decision is stale; review the current source again.";
// Metadata members dropped from an experimental cut, together with the columns that
// is_leg_column_key picks out, so that legs worked out for the source do not pass for legs of the
// cut.
constexpr std::array<std::string_view, 5> kLegMetadataMembers = {"legs", "legEvents", "legData", "legSegments",
                                                                 "legSource"};

// The division drops up to seven trailing bytes, so a caller that must not lose them checks the
// size first, as is done for the time column. The bytes are copied because a byte span need not be
// aligned for doubles.
std::vector<double> f64_values(ByteSpan bytes) {
  std::vector<double> values(bytes.size() / 8);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 8);
  return values;
}

// The type of the value sets how many bytes are written, so callers cast to the stored width
// first: a row number left as 64 bits would add eight bytes to an index column of four-byte
// entries.
template <class T>
void append_le_value(Bytes& bytes, T value) {
  // The offset is kept rather than a pointer because resize may move the buffer.
  const std::size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  store_le(bytes.data() + at, value);
}

// An unknown type is refused, since a wrong width would cut the column at the wrong rows without
// any sign of it.
Result<std::uint64_t> dense_width(std::string_view type) {
  if (type == "int64" || type == "float64") return 8;
  if (type == "float32") return 4;
  return fail(fmt::format("Race Cut cannot slice unsupported dense scalar type {}.", type));
}

// start and end are rows, end excluded. For a float32 column, rows 10 to 15 are bytes 40 to 60.
// The row count passed in becomes the length of the new column and must equal end - start.
Result<Kf2ValueColumnBytes> slice_dense_column(const Kf2ValueColumnBytes& column, std::uint64_t start,
                                               std::uint64_t end, std::uint32_t rows) {
  auto width = dense_width(column.type);
  if (!width) return width.failure();
  auto bytes = slice_byte_range(column.bytes, start, end, *width);
  if (!bytes) return bytes.failure();
  return Kf2ValueColumnBytes{column.key, column.type, std::move(bytes).value(), rows};
}

// A change series stores a value only at the rows where it changes, so the cut must also carry in
// the value that held before it. With rows 100 to 200 and changes at 40 (1.5), 90 (2.0) and 150
// (3.0), the result is 2.0 at row 0 and 3.0 at row 50. Times are read afresh from ts, so end must
// not exceed its size.
Result<Kf2ChangeSeriesBytes> slice_change_column(const Kf2ChangeSeriesBytes& column, std::span<const double> ts,
                                                 std::uint64_t start, std::uint64_t end, std::uint32_t rows) {
  if (column.idxBytes.size() % 4 != 0 || column.valBytes.size() % 4 != 0) {
    return fail(fmt::format("Race Cut change series {} is misaligned.", column.key));
  }
  const std::size_t count = column.idxBytes.size() / 4;
  if (count != column.valBytes.size() / 4) {
    return fail(fmt::format("Race Cut change series {} has unequal indexes and values.", column.key));
  }
  Kf2ChangeSeriesBytes out{column.key, {}, {}, {}, rows};
  std::optional<float> prior;
  for (std::size_t c = 0; c < count; ++c) {
    const auto index = load_le<std::int32_t>(column.idxBytes.data() + 4 * c);
    const auto value = load_le<float>(column.valBytes.data() + 4 * c);
    if (index < 0) return fail(fmt::format("Race Cut change series {} has a negative index.", column.key));
    const auto row = static_cast<std::uint64_t>(index);
    if (row < start) {
      // Each earlier entry replaces the one before it, so the last in stored order wins. This
      // relies on the series being in row order, as does the test of the first index further down.
      prior = value;
    } else if (row < end) {
      append_le_value(out.idxBytes, static_cast<std::uint32_t>(row - start));
      append_le_value(out.tsBytes, ts[row]);
      append_le_value(out.valBytes, value);
    }
  }
  // When the cut's first entry is already at row 0, that change overrides the carried value and
  // nothing is added. With no entry before the cut there is nothing to carry, and the rows up to
  // the first change stay without a value.
  if (prior && (out.idxBytes.empty() || load_le<std::uint32_t>(out.idxBytes.data()) != 0)) {
    Bytes idx, stamps, values;
    append_le_value(idx, std::uint32_t{0});
    append_le_value(stamps, ts[start]);
    append_le_value(values, *prior);
    out.idxBytes.insert(out.idxBytes.begin(), idx.begin(), idx.end());
    out.tsBytes.insert(out.tsBytes.begin(), stamps.begin(), stamps.end());
    out.valBytes.insert(out.valBytes.begin(), values.begin(), values.end());
  }
  return out;
}

// An int64 column as f64 values, so that it can hold the NaN of an estimated endpoint row; refused
// when a value is one an f64 cannot hold, as the row must not change integer measurements. Every
// other cut hands int64 columns to the writer as they are.
Status widen_int64_column(Kf2ValueColumnBytes& column) {
  if (column.type != "int64") return {};
  for (std::size_t at = 0; at + 8 <= column.bytes.size(); at += 8) {
    const auto integer = load_le<std::int64_t>(column.bytes.data() + at);
    // The limit itself is allowed: up to 2^53 neighbouring integers stay distinct as doubles,
    // while 2^53 + 1 would be rounded to 2^53.
    if (integer > kMaxExactInteger || integer < -kMaxExactInteger) {
      return fail("This log cannot represent an estimated endpoint without changing integer measurements; choose a "
                  "recorded point.");
    }
    // Both types are eight bytes wide, so the value is replaced in place. A refusal part of the
    // way leaves the column half converted, which does no harm as the caller then gives up the
    // whole cut.
    store_le(column.bytes.data() + at, static_cast<double>(integer));
  }
  column.type = "float64";
  return {};
}

// The three columns as f64 bytes, one entry per row in each; a row added to one must be added to
// all.
struct CoreRows {
  Bytes ts, lat, lon;
};

// Confirms that a decided gap still describes two neighbouring source samples and that the cut
// ends at the time chosen for it. Times and positions are compared exactly, so a source changed by
// even one bit at these samples counts as stale.
Status check_finish_boundary(const RaceCutFinishGap& gap, std::span<const double> ts, std::span<const double> lat,
                             std::span<const double> lon, double hi) {
  if (gap.requires_decision || !gap.choice ||
      (*gap.choice != "interpolated" && *gap.choice != "last_point" && *gap.choice != "next_point")) {
    return fail("Choose a finish boundary for every recording gap before saving.");
  }
  const auto found = std::find(ts.begin(), ts.end(), gap.after_ts);
  if (found == ts.end()) return fail("Finish gap no longer matches source timestamps.");
  const auto i = static_cast<std::size_t>(found - ts.begin());
  // The positions are read at i - 1 and i only when both columns reach that far.
  const bool fresh = i > 0 && i < lat.size() && i < lon.size() && ts[i - 1] == gap.before_ts &&
                     gap.after_ts - gap.before_ts > kFinishGapMinMs && gap.before_ts < gap.estimated_ts &&
                     gap.estimated_ts < gap.after_ts && chosen_finish_time(gap) == hi &&
                     lat[i - 1] == gap.before_point.lat && lon[i - 1] == gap.before_point.lon &&
                     lat[i] == gap.after_point.lat && lon[i] == gap.after_point.lon;
  if (!fresh) return fail(std::string(kStaleBoundary));
  // The divisor is positive because the estimated time was just found to lie strictly between the
  // two samples. With samples at 10,000 and 30,000 ms and an estimate at 15,000, f is 0.25, so a
  // latitude going from 50.0 to 50.4 must be estimated as 50.1.
  const double f = (gap.estimated_ts - gap.before_ts) / (gap.after_ts - gap.before_ts);
  // Written as a negated "at most" so that a NaN difference is refused too.
  if (!(std::fabs(gap.estimated_point.lat - (lat[i - 1] + (lat[i] - lat[i - 1]) * f)) <= kEstimatedPointTolerance) ||
      !(std::fabs(gap.estimated_point.lon - (lon[i - 1] + (lon[i] - lon[i - 1]) * f)) <= kEstimatedPointTolerance)) {
    return fail("Invalid estimated finish point.");
  }
  return {};
}

// One estimated row after the last: the boundary's time and point, NaN in every value column.
Status append_estimated_row(const RaceCutFinishGap& gap, double hi, CoreRows& core,
                            std::vector<Kf2ValueColumnBytes>& dense, std::vector<Kf2ChangeSeriesBytes>& changes,
                            std::uint32_t& rows) {
  // The limit is checked before a column is touched, and the sum is made in 64 bits so that it
  // cannot wrap.
  auto grown = race_cut_output_rows(std::uint64_t{rows} + 1);
  if (!grown) return grown.failure();
  for (Kf2ValueColumnBytes& column : dense) {
    // Widening comes first, because it changes the column's type and with it the branch taken
    // below.
    BW_TRY_STATUS(widen_int64_column(column));
    if (column.type == "float32") {
      append_le_value(column.bytes, std::numeric_limits<float>::quiet_NaN());
    } else {
      append_le_value(column.bytes, std::numeric_limits<double>::quiet_NaN());
    }
    ++column.length;
  }
  for (Kf2ChangeSeriesBytes& series : changes) {
    // The old row count is the zero-based index of the new row: after 50 rows, numbered 0 to 49,
    // it is 50. The NaN entry ends the value held so far, which would otherwise run on into the
    // estimated row.
    append_le_value(series.idxBytes, rows);
    append_le_value(series.tsBytes, hi);
    append_le_value(series.valBytes, std::numeric_limits<float>::quiet_NaN());
    ++series.length;
  }
  append_le_value(core.ts, hi);
  append_le_value(core.lat, gap.estimated_point.lat);
  append_le_value(core.lon, gap.estimated_point.lon);
  // Raised last, since the change series above still need the old count.
  rows = *grown;
  return {};
}

}  // namespace

// Equal times are accepted here, unlike in the plan request: such a cut holds the samples recorded
// at exactly that time.
Status validate_race_cut_slice_request(const RaceCutSliceRequest& request) {
  if (request.contract_name != "BrightwakeRaceCutSliceRequest" || request.contract_version != 1) {
    return fail("Unsupported Race Cut slice request contract.");
  }
  if (!std::isfinite(request.from_ts_ms) || !std::isfinite(request.to_ts_ms) || request.from_ts_ms > request.to_ts_ms) {
    return fail("Race Cut requires a finite ordered time range.");
  }
  return {};
}

// Index of the first finite time at or after t, or the size when there is none. With times {1000,
// 2000, 2000, 3000} and t = 2000 this gives 1 and upper_bound_ts gives 3, so the range between
// them holds both equal samples. The binary search needs times in ascending order. A time that is
// not finite counts here as before t, and in upper_bound_ts as after it.
std::size_t lower_bound_ts(std::span<const double> ts, double t) {
  return static_cast<std::size_t>(
      std::partition_point(ts.begin(), ts.end(), [&](double x) { return !(std::isfinite(x) && x >= t); }) - ts.begin());
}

std::size_t upper_bound_ts(std::span<const double> ts, double t) {
  return static_cast<std::size_t>(
      std::partition_point(ts.begin(), ts.end(), [&](double x) { return std::isfinite(x) && x <= t; }) - ts.begin());
}

Result<Bytes> slice_byte_range(ByteSpan bytes, std::uint64_t start, std::uint64_t end, std::uint64_t width) {
  // Tested by division before multiplying, as a wrapped product could look like a valid range. A
  // width of zero skips the division and yields an empty range.
  if (width != 0 && (start > kU64Max / width || end > kU64Max / width)) return fail("Race Cut byte range overflow.");
  const std::uint64_t from = start * width, to = end * width;
  if (to < from || bytes.size() < to) return fail("Race Cut byte range exceeds the source column.");
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// 2,147,483,647 rows pass and one more is refused, so the result also fits a signed 32-bit field.
Result<std::uint32_t> race_cut_output_rows(std::uint64_t rows) {
  if (rows > kMaxSliceRows) return fail(kRaceCutRowCountExceeds);
  return static_cast<std::uint32_t>(rows);
}

// The whole key must match, whatever its ASCII case: "LegType" is a leg column, "legacy" is not.
bool is_leg_column_key(std::string_view key) {
  const std::string k = ascii_lower(key);
  return k == "leg" || k == "legtype" || k == "legmode" || k == "leg_type" || k == "legnumber" || k == "leg_number";
}

// Works on the decoded record in a set order: find the row range, slice each column, apply the
// provenance and finish boundary, rewrite the metadata, then encode. The source is not changed. A
// failure at any step returns without a partial result.
Result<RaceCutSliceResult> slice_decoded_race_cut(const Kf2ColumnarRecord& source, const RaceCutSliceRequest& request) {
  BW_TRY_STATUS(validate_race_cut_slice_request(request));
  if (source.coreColumns.ts.size() % 8 != 0) return fail("Race Cut f64 column is misaligned.");
  const std::vector<double> ts = f64_values(source.coreColumns.ts);
  const double lo = std::min(request.from_ts_ms, request.to_ts_ms);
  const double hi = std::max(request.from_ts_ms, request.to_ts_ms);
  // Samples at exactly lo or hi belong to the cut.
  const std::size_t start = lower_bound_ts(ts, lo), end = upper_bound_ts(ts, hi);
  if (end <= start || end > ts.size()) return fail("Race Cut range contains no source samples.");
  auto counted = race_cut_output_rows(end - start);
  if (!counted) return counted.failure();
  std::uint32_t rows = *counted;
  RaceCutSliceResult result;
  // These are the times of recorded samples, not the requested bounds. With samples each 1,000 ms,
  // a request from 1,500 to 4,200 gives 2,000 and 4,000.
  result.first_ts = ts[start];
  result.last_ts = ts[end - 1];

  CoreRows core;
  for (const auto& [from, to] : {std::pair{&source.coreColumns.ts, &core.ts}, std::pair{&source.coreColumns.lat, &core.lat},
                                 std::pair{&source.coreColumns.lon, &core.lon}}) {
    // Fails when the latitude or longitude column is shorter than the time column needs, so the
    // three stay equal in length.
    auto sliced = slice_byte_range(*from, start, end, 8);
    if (!sliced) return sliced.failure();
    *to = std::move(sliced).value();
  }
  std::vector<Kf2ValueColumnBytes> dense;
  for (const Kf2ValueColumnBytes& column : source.valueColumns) {
    auto sliced = slice_dense_column(column, start, end, rows);
    if (!sliced) return sliced.failure();
    dense.push_back(std::move(sliced).value());
  }
  std::vector<Kf2ChangeSeriesBytes> changes;
  for (const Kf2ChangeSeriesBytes& column : source.changeSeries) {
    auto sliced = slice_change_column(column, ts, start, end, rows);
    if (!sliced) return sliced.failure();
    changes.push_back(std::move(sliced).value());
  }

  const RaceCutMetadataPatch& patch = request.metadata;
  if (patch.experimental_provenance) {
    const json::Value* name = patch.experimental_provenance->find("contractName");
    if (!patch.experimental_provenance->is_object() || name == nullptr || !name->is_string() ||
        name->as_string() != "BrightwakeExperimentalRaceCutProvenance") {
      return fail("Invalid experimental race-cut provenance.");
    }
    // Done after the slicing, so a malformed leg column still refuses the cut even though it would
    // be dropped here.
    std::erase_if(dense, [](const Kf2ValueColumnBytes& c) { return is_leg_column_key(c.key); });
    std::erase_if(changes, [](const Kf2ChangeSeriesBytes& c) { return is_leg_column_key(c.key); });
  }
  if (patch.finish_boundary) {
    // The check gets the whole source rather than the cut, because the sample after the gap can
    // lie beyond the end of the cut.
    const std::vector<double> lat = f64_values(source.coreColumns.lat), lon = f64_values(source.coreColumns.lon);
    BW_TRY_STATUS(check_finish_boundary(*patch.finish_boundary, ts, lat, lon, hi));
    // Only the interpolated choice needs a new row; the other two name a recorded point.
    if (*patch.finish_boundary->choice == kFinishGapInterpolated) {
      BW_TRY_STATUS(append_estimated_row(*patch.finish_boundary, hi, core, dense, changes, rows));
      result.last_ts = hi;
    }
  }

  // Must follow the estimated row, so that the metadata is worked out from the final rows and last
  // time, and must precede the encoding, which moves the core columns away.
  auto meta = rewrite_race_cut_metadata(source.meta, request, result.first_ts, result.last_ts, core.ts, core.lat,
                                        core.lon);
  if (!meta) return meta.failure();
  if (patch.experimental_provenance || patch.finish_boundary) {
    if (!meta->is_object()) return fail("Race Cut metadata must be an object.");
  }
  if (patch.experimental_provenance) {
    json::Object& object = meta->as_object();
    object.insert("experimentalRaceCut", *patch.experimental_provenance);
    for (std::string_view member : kLegMetadataMembers) object.erase(member);
    object.insert("experimentalLegsRequireReview", json::Value(true));
  }
  if (meta->is_object()) {
    json::Object& object = meta->as_object();
    if (patch.finish_boundary) {
      object.insert("raceCutFinishBoundary", json::contract_to_value(*patch.finish_boundary));
    } else if (const json::Value* kept = object.find("raceCutFinishBoundary")) {
      auto gap = race_cut_finish_gap_from_value(*kept);
      // A boundary inherited from an earlier cut is kept only if it can be read and still resolves
      // to this cut's last time. Cutting such a log again to an earlier end removes it.
      if (!gap || !finish_gap_resolves_to(*gap, result.last_ts)) object.erase("raceCutFinishBoundary");
    }
  }

  Kf2EncodeColumnarRequest encode;
  // Includes the estimated row, if one was added, and so agrees with the lengths of the columns.
  encode.rowCount = rows;
  encode.schemaColumns = source.schemaColumns;
  encode.storageModeByKey = {source.storageModeByKey.begin(), source.storageModeByKey.end()};
  encode.meta = std::move(meta).value();
  encode.coreColumns = {std::move(core.ts), std::move(core.lat), std::move(core.lon)};
  encode.valueColumns = std::move(dense);
  encode.changeSeries = std::move(changes);
  encode.payloadMode = "compressed";
  auto written = encode_kf2_v4_from_request(std::move(encode), default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  if (!written) return written.failure();
  result.bytes = std::move(written->bytes);
  result.row_count = rows;
  return result;
}

Result<RaceCutSliceResult> slice_race_cut(ByteSpan bytes, const RaceCutSliceRequest& request) {
  BW_TRY_STATUS(validate_race_cut_slice_request(request));
  // The size is tested first because the header check reads twelve bytes: eight of signature, then
  // a 32-bit version that must be 4.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "BWLV2LE!", 8) != 0 || load_u32_le(bytes.data() + 8) != 4) {
    return fail("Race Cut accepts canonical KF2 v4 source files only.");
  }
  auto source = decode_kf2_columnar(bytes, std::nullopt);
  if (!source) return source.failure();
  return slice_decoded_race_cut(*source, request);
}

// A version 4 entry is cut directly. An older one is first rewritten as version 4 and then cut by
// the same function, so both follow the same slicing rules. The request is validated before this,
// which spares a bad request the cost of decoding.
Result<RaceCutSliceResult> cut_kf2_v4_cache_entry(ByteSpan bytes, const RaceCutSliceRequest& request) {
  BW_TRY_STATUS(validate_race_cut_slice_request(request));
  auto version = read_kf2_file_version(bytes);
  if (!version) return version.failure();
  if (*version == 4) return slice_race_cut(bytes, request);
  auto legacy = decode_kf2_columnar(bytes, std::nullopt);
  if (!legacy) return legacy.failure();
  auto transcoded = transcode_legacy_kf2_to_v4(bytes, *legacy, default_kf2_v4_write_policy(Kf2V4Codec::lz4));
  if (!transcoded) return transcoded.failure();
  // The rewritten bytes are decoded once more inside this call; they belong to the local result,
  // which lives until the call returns.
  return slice_race_cut(transcoded->encoded.bytes, request);
}

}  // namespace bw::core
