// Records of the packed cross-log request, and the checked reading of its columns and series.
#include "brightwake/core/cross_log/packed_request.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core::crosslog {

using json::field;

// The spec is a function-local static, so it is built once, on the first call, and the returned
// reference stays good for the rest of the program. The other json_record functions below work the
// same way.
const json::RecordSpec& CrossLogByteRange::json_record() {
  using R = CrossLogByteRange;
  static const json::RecordSpec record_spec("CrossLogByteRange", {
                                                               field("offset", &R::offset).usize(),
                                                               field("byteLength", &R::byte_length).usize(),
                                                           });
  return record_spec;
}

const json::RecordSpec& CrossLogInputColumnRef::json_record() {
  using R = CrossLogInputColumnRef;
  // The type is limited to the same name table that parse_packed_scalar_type walks, so a name
  // added there is taken here too and must keep to that function's pairing.
  static const json::RecordSpec record_spec("CrossLogInputColumnRef", {
                                                                    field("key", &R::key),
                                                                    field("type", &R::type).one_of(kPackedScalarTypeNames),
                                                                    field("bytes", &R::bytes),
                                                                    field("length", &R::length).usize(),
                                                                });
  return record_spec;
}

const json::RecordSpec& CrossLogSeriesRef::json_record() {
  using R = CrossLogSeriesRef;
  // The two columns carry their own lengths and nothing here ties them together;
  // decode_current_leg_series takes the point count from idx and requires val to hold at least as
  // many.
  static const json::RecordSpec record_spec("CrossLogSeriesRef", {
                                                               field("idx", &R::idx),
                                                               field("val", &R::val),
                                                           });
  return record_spec;
}

const json::RecordSpec& CurrentLegEntryRequest::json_record() {
  using R = CurrentLegEntryRequest;
  static const json::RecordSpec record_spec("CurrentLegEntryRequest",
                                     {
                                         field("logId", &R::log_id),
                                         field("length", &R::length).usize(),
                                         field("ts", &R::ts),
                                         field("x", &R::x),
                                         field("y", &R::y),
                                         field("updistabs", &R::updistabs),
                                         field("legSeries", &R::leg_series),
                                         field("legKindSeries", &R::leg_kind_series),
                                         field("isRaceLog", &R::is_race_log).defaulted(),
                                         field("raceStartTime", &R::race_start_time).defaulted(),
                                     });
  return record_spec;
}

const json::RecordSpec& CrossLogDerivedPackedRequest::json_record() {
  using R = CrossLogDerivedPackedRequest;
  // The spec caps only how many entries there are. The rows and points they add up to are bounded
  // separately by check_current_leg_request_rows.
  static const json::RecordSpec record_spec = json::RecordSpec("CrossLogDerivedPackedRequest",
                                     {
                                         field("packedBytes", &R::packed_bytes).defaulted(),
                                         field("entries", &R::entries).at_most<kMaxCrossLogEntries>(),
                                         field("openLogIds", &R::open_log_ids),
                                         field("crossLogOpenLogIds", &R::cross_log_open_log_ids).defaulted(),
                                         field("maxGapMs", &R::max_gap_ms).defaulted(),
                                         field("detailedProfiling", &R::detailed_profiling).defaulted(),
                                     }).minus_zero_as_float();
  return record_spec;
}

// Matches a type name whatever its ASCII case, by lowering a copy and comparing it with the table.
// Table names must therefore be in lower case to be found, and an unknown name gives nullopt.
std::optional<PackedScalarType> parse_packed_scalar_type(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < kPackedScalarTypeNames.size(); ++i) {
    // Two neighbouring names stand for one type, so halving the index gives the enum value:
    // indices 2 and 3 both give 1. The table has to keep its pairs in the order of the enum's
    // values.
    if (lower == kPackedScalarTypeNames[i]) return static_cast<PackedScalarType>(i / 2);
  }
  return std::nullopt;
}

namespace {

// The refusal of a type name (describe names the types taken).
std::string unsupported_type_message(const std::string& label, const std::string& type) {
  return "Current-leg column " + label + " has unsupported type '" + type + "'.";
}

}  // namespace

// The range check multiplies by this width while decode_current_leg_column steps by literal 8 and
// 4, so a new scalar type has to be added in both places.
std::uint64_t scalar_width(PackedScalarType type) { return type == PackedScalarType::f64 ? 8 : 4; }

// Succeeds only if the bytes lie inside the payload, the type name is known, and both the declared
// length and the byte length cover the required values. Callers lean on this: after success they
// form pointers from the offset and dereference the parsed type without testing again. Alignment
// is not part of the check.
Status check_current_leg_packed_range(std::uint64_t payload_length, const CrossLogInputColumnRef& column,
                                      std::uint64_t required, std::string_view label) {
  const std::uint64_t offset = column.bytes.offset;
  const std::uint64_t byte_length = column.bytes.byte_length;
  const std::string l(label);
  // Compared by subtraction because the sum itself could wrap. With an offset 3 below the 64-bit
  // maximum and a byte length of 8, 8 > 3 refuses the range, whereas offset + byte_length would
  // wrap to 4 and look like a small end.
  if (byte_length > std::numeric_limits<std::uint64_t>::max() - offset) {
    return fail("Current-leg packed byte range overflows for " + l + ".");
  }
  const std::uint64_t end = offset + byte_length;
  if (end > payload_length) {
    return fail("Current-leg packed byte range " + std::to_string(offset) + ".." + std::to_string(end) + " for " + l +
                " exceeds payload length " + std::to_string(payload_length) + ".");
  }
  // A column may be longer than required; the values past the required count are simply not read.
  if (column.length < required) {
    return fail("Current-leg column " + l + " length " + std::to_string(column.length) +
                " is shorter than required length " + std::to_string(required) + ".");
  }
  const std::optional<PackedScalarType> type = parse_packed_scalar_type(column.type);
  if (!type) return fail(unsupported_type_message(l, column.type));
  const std::uint64_t width = scalar_width(*type);
  // Dividing keeps the product below from wrapping. At width 8, a required count of 2^61 would
  // multiply to 0 and pass any byte length.
  if (required > std::numeric_limits<std::uint64_t>::max() / width) {
    return fail("Current-leg column " + l + " byte length overflows.");
  }
  // Three f64 values need 24 bytes: 20 are refused, while 32 pass with the last 8 left unread.
  if (byte_length < required * width) {
    return fail("Current-leg column " + l + " byte length " + std::to_string(byte_length) + " is shorter than " +
                std::to_string(required) + " values of " + std::to_string(width) + " bytes.");
  }
  return {};
}

// Returns an owned copy widened to double, which holds every f32 and i32 value exactly. The check
// runs before the vector is allocated, so a count larger than the payload can back is refused
// without reserving memory for it.
Result<std::vector<double>> decode_current_leg_column(std::span<const std::uint8_t> payload,
                                                      const CrossLogInputColumnRef& column, std::uint64_t count,
                                                      std::string_view label) {
  BW_TRY_STATUS(check_current_leg_packed_range(payload.size(), column, count, label));
  std::vector<double> values(count);
  const std::uint8_t* at = payload.data() + column.bytes.offset;
  switch (*parse_packed_scalar_type(column.type)) {
    case PackedScalarType::f64:  // little-endian host: the bytes are the values
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (count != 0) std::memcpy(values.data(), at, count * 8);
      break;
    case PackedScalarType::f32:
      for (std::uint64_t i = 0; i < count; ++i) {
        float v;
        // Copied through memcpy because the column may start at any byte offset, and reading
        // through a cast pointer would need an aligned address.
        std::memcpy(&v, at + 4 * i, 4);
        values[i] = v;
      }
      break;
    case PackedScalarType::i32:
      for (std::uint64_t i = 0; i < count; ++i) {
        std::int32_t v;
        std::memcpy(&v, at + 4 * i, 4);
        values[i] = v;
      }
      break;
  }
  return values;
}

Result<std::optional<StepSeries>> decode_current_leg_series(std::span<const std::uint8_t> payload,
                                                            const std::optional<CrossLogSeriesRef>& series,
                                                            std::uint64_t row_count, std::string_view label) {
  // An absent series is a success holding an empty optional, distinct from a present series of
  // zero points.
  if (!series) return std::optional<StepSeries>();
  const std::uint64_t n = series->idx.length;
  const std::string l(label);
  // Both columns are checked before either is decoded, so a bad val range is reported ahead of an
  // index outside the rows.
  BW_TRY_STATUS(check_current_leg_packed_range(payload.size(), series->idx, n, l + ".idx"));
  BW_TRY_STATUS(check_current_leg_packed_range(payload.size(), series->val, n, l + ".val"));
  auto rows = decode_current_leg_column(payload, series->idx, n, l + ".idx");
  if (!rows) return rows.failure();
  StepSeries out;
  out.idx.resize(n);
  // Rows are stored as 32-bit integers, so the limit is capped there, and taking the minimum first
  // keeps a huge row count from turning negative in the cast.
  const auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(row_count, 2147483647));
  for (std::uint64_t i = 0; i < n; ++i) {
    const double v = (*rows)[i];
    // Indices are rounded before the test: with 10 rows, 9.4 becomes row 9 and is kept, while 9.5
    // becomes 10 and refuses the whole series. A non-finite index is stored as kNoLeg instead of
    // being rounded.
    const std::int32_t row = std::isfinite(v) ? round_i32(v) : kNoLeg;
    if (row >= limit) {
      return fail("Current-leg series " + l + " has an index outside row count " + std::to_string(row_count) + ".");
    }
    out.idx[i] = row;
  }
  auto values = decode_current_leg_column(payload, series->val, n, l + ".val");
  if (!values) return values.failure();
  out.val = std::move(values).value();
  return std::optional<StepSeries>(std::move(out));
}

namespace {

struct RequestRows {
  std::uint64_t held = 0;           // over the entries' lengths
  std::uint64_t series_points = 0;  // over the entries' leg and kind series
  std::uint64_t answered = 0;       // over the listed logs' outputs
  std::uint64_t compared = 0;       // over the compared logs, when they are named apart
};

std::uint64_t series_points(const std::optional<CrossLogSeriesRef>& series) { return series ? series->idx.length : 0; }

// Adds up the work a request asks for from its declared lengths alone. The map's keys are views
// into the entries' log ids, so they are good only while the request is unchanged.
RequestRows request_rows(const CrossLogDerivedPackedRequest& request) {
  // A later entry of a log replaces an earlier one, yet each is decoded.
  std::unordered_map<std::string_view, std::uint64_t> rows_of;
  RequestRows rows;
  for (const CurrentLegEntryRequest& entry : request.entries) {
    // Saturating sums stay at the maximum instead of wrapping, so enormous lengths cannot add up
    // to a small total that passes the bound.
    rows.held = saturating_add_u64(rows.held, entry.length);
    rows.series_points = saturating_add_u64(
        rows.series_points, saturating_add_u64(series_points(entry.leg_series), series_points(entry.leg_kind_series)));
    // For a log sent with 100 rows and then again with 40, held grows by 140 but the map keeps 40,
    // the length of the later entry.
    rows_of.insert_or_assign(entry.log_id, entry.length);
  }
  // Every listed or compared log costs its rows, as often as it is named.
  const auto rows_of_id = [&](std::string_view id) -> std::uint64_t {
    const auto at = rows_of.find(id);
    return at == rows_of.end() ? 0 : at->second;
  };
  // An empty list stands for the log of every entry. A log sent twice is then counted twice at its
  // later length: 40 + 40 in the case above.
  if (request.open_log_ids.empty()) {
    for (const CurrentLegEntryRequest& entry : request.entries) {
      rows.answered = saturating_add_u64(rows.answered, rows_of_id(entry.log_id));
    }
  } else {
    for (const std::string& id : request.open_log_ids) rows.answered = saturating_add_u64(rows.answered, rows_of_id(id));
  }
  // Without a separate list of compared logs this total stays 0 and its bound cannot refuse the
  // request.
  if (request.cross_log_open_log_ids) {
    for (const std::string& id : *request.cross_log_open_log_ids) {
      rows.compared = saturating_add_u64(rows.compared, rows_of_id(id));
    }
  }
  return rows;
}

}  // namespace

// Tests the four totals in turn and reports the first one over the bound; a total equal to the
// bound passes. No payload is needed, so this can run before any column is decoded.
Status check_current_leg_request_rows(const CrossLogDerivedPackedRequest& request) {
  const std::string bound = std::to_string(kMaxRowsPerRead);
  const RequestRows rows = request_rows(request);
  if (rows.held > kMaxRowsPerRead) {
    return fail("Current-leg entries hold at most " + bound + " rows in all; these hold " + std::to_string(rows.held) + ".");
  }
  if (rows.series_points > kMaxRowsPerRead) {
    return fail("Current-leg series hold at most " + bound + " points in all; these hold " +
                std::to_string(rows.series_points) + ".");
  }
  if (rows.answered > kMaxRowsPerRead) {
    return fail("Current-leg outputs hold at most " + bound + " rows in all; the listed logs ask for " +
                std::to_string(rows.answered) + ".");
  }
  if (rows.compared > kMaxRowsPerRead) {
    return fail("Current-leg comparisons hold at most " + bound + " rows in all; the compared logs ask for " +
                std::to_string(rows.compared) + ".");
  }
  return {};
}

namespace {

// Aligned f64 values are viewed where they lie; anything else is decoded.
Result<DoubleColumn> dense_column(std::span<const std::uint8_t> payload, const CrossLogInputColumnRef& column,
                                  std::uint64_t count, std::string_view label) {
  // This has to come before the pointer arithmetic and the type dereference below, since both take
  // the offset and the type name as already checked.
  BW_TRY_STATUS(check_current_leg_packed_range(payload.size(), column, count, label));
  const std::uint8_t* at = payload.data() + column.bytes.offset;
  if (*parse_packed_scalar_type(column.type) == PackedScalarType::f64 &&
      reinterpret_cast<std::uintptr_t>(at) % alignof(double) == 0) {
    // The view borrows the payload's bytes, so the payload must outlive the column and stay
    // unchanged. The alignment test is on the address, not the offset: an offset of 16 still fails
    // it if the payload itself starts off an 8-byte boundary.
    return DoubleColumn::view_of(std::span<const double>(reinterpret_cast<const double*>(at), count));
  }
  auto values = decode_current_leg_column(payload, column, count, label);
  if (!values) return values.failure();
  return DoubleColumn(std::move(values).value());
}

}  // namespace

// Decodes column by column and returns the first failure, dropping what was built so far. The
// entry may hold views into the payload, so it must not be kept longer than those bytes.
Result<CrossLogEntry> decode_current_leg_entry(const CurrentLegEntryRequest& entry,
                                               std::span<const std::uint8_t> payload) {
  CrossLogEntry out;
  out.log_id = entry.log_id;
  out.row_count = entry.length;
  // The tuples hold pointers to each source column and its target member, so one body fills all
  // three. The name is appended to the log id, which makes a failure say which log and column it
  // concerns.
  for (auto [column, name, target] : {std::tuple{&entry.ts, ".ts", &out.ts}, std::tuple{&entry.x, ".x", &out.x},
                                      std::tuple{&entry.y, ".y", &out.y}}) {
    auto values = dense_column(payload, *column, entry.length, entry.log_id + name);
    if (!values) return values.failure();
    *target = std::move(values).value();
  }
  // Kept out of the loop because its target is a WideningColumn, and the loop's tuples must all
  // share one type.
  auto upd = dense_column(payload, entry.updistabs, entry.length, entry.log_id + ".updistabs");
  if (!upd) return upd.failure();
  out.updistabs = WideningColumn(std::move(upd).value());
  // Unlike the dense columns, a series has its own point count; the entry's length serves only as
  // the upper limit for its row indices.
  auto legs = decode_current_leg_series(payload, entry.leg_series, entry.length, entry.log_id + ".leg");
  if (!legs) return legs.failure();
  out.leg_series = std::move(legs).value();
  auto kinds = decode_current_leg_series(payload, entry.leg_kind_series, entry.length, entry.log_id + ".leg_kind");
  if (!kinds) return kinds.failure();
  out.leg_kind_series = std::move(kinds).value();
  // Any finite start is kept: the kernel only compares it with the rows' times.
  if (entry.race_start_time && std::isfinite(*entry.race_start_time)) out.race_start_time = *entry.race_start_time;
  out.is_race_log = entry.is_race_log;
  return out;
}

}  // namespace bw::core::crosslog
