// The prepared track source built from the resident columns, its key and its checked column views.
#include "brightwake/core/windows/track/geometry/track_prepared_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/prepared_source_buffers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {

// Packs the Track columns of a session's resident logs into one byte buffer and describes where
// each column lies, so that a reader can find them again by offset. Building the key comes first,
// because it also hydrates the cog and heading alias columns that packing then resolves from the
// logs. A log lacking x, y or ts fails the whole build, while a handle without a log is skipped.
// On the reading side, column references are checked against the buffer before views point into
// it, and rows are then copied out as native numbers, which ties the code to little-endian hosts.
static_assert(std::endian::native == std::endian::little, "packed columns are little-endian");

namespace {

using json::field;

// May answer null. Packing dereferences the result for x, y and ts, so has_track_core_columns must
// have passed first.
const ResidentColumn* track_core_column(const ResidentLog& log, std::string_view key) {
  return lookup_column_fallback(log, key, key);
}

// seq is not demanded here: packing hands it on as a pointer that may be null.
bool has_track_core_columns(const ResidentLog& log) {
  return track_core_column(log, "x") && track_core_column(log, "y") && track_core_column(log, "ts");
}

CoreError missing_core_column(const ResidentLog& log) {
  return boxed_core_error_owned(kTrackMissingCoreColumnCode,
                          "Log " + log.log_id + " does not have canonical x/y/ts Track columns");
}

// Keeps the alias order and skips aliases that do not resolve, so the result may be empty.
// Clearing first lets one vector serve cog and then heading.
template <std::size_t N>
void collect_candidates(const ResidentLog& log, const std::array<std::string_view, N>& aliases,
                        std::vector<const ResidentColumn*>& out) {
  out.clear();
  for (const std::string_view alias : aliases) {
    if (const ResidentColumn* c = resolve_value_column(log, alias, std::nullopt)) out.push_back(c);
  }
}

TrackColumnRef column_ref(const ProjectionNumericByteRange& range) {
  return TrackColumnRef{range.scalar_type, {range.offset, range.byte_length}, range.length};
}

// What format_f64 returns bounds the string, so the text needs no terminating null.
std::string shortest_number(double value) {
  char text[32];
  return std::string(text, json::format_f64(value, text));
}

}  // namespace

// The spec is built once, on the first call, and stays valid for the rest of the program, so
// callers may keep the reference.
const json::RecordSpec& TrackByteRange::json_record() {
  static const json::RecordSpec record_spec("TrackByteRange", {field("offset", &TrackByteRange::offset),
                                                                field("byteLength", &TrackByteRange::byte_length)});
  return record_spec;
}

const json::RecordSpec& TrackColumnRef::json_record() {
  using R = TrackColumnRef;
  static const json::RecordSpec record_spec(
      "TrackColumnRef", {field("type", &R::type), field("bytes", &R::bytes), field("length", &R::length)});
  return record_spec;
}

const json::RecordSpec& TrackPreparedColumns::json_record() {
  using R = TrackPreparedColumns;
  static const json::RecordSpec record_spec("TrackPreparedColumns",
                                            {field("x", &R::x), field("y", &R::y), field("ts", &R::ts),
                                             field("seq", &R::seq), field("cog", &R::cog),
                                             field("heading", &R::heading)});
  return record_spec;
}

const json::RecordSpec& TrackPreparedLog::json_record() {
  using R = TrackPreparedLog;
  static const json::RecordSpec record_spec("TrackPreparedLog",
                                            {field("logId", &R::log_id), field("rowCount", &R::row_count),
                                             field("projectionRevision", &R::projection_revision).defaulted(),
                                             field("columns", &R::columns)});
  return record_spec;
}

const json::RecordSpec& BrightwakeTrackPreparedSourceRequest::json_record() {
  using R = BrightwakeTrackPreparedSourceRequest;
  static const json::RecordSpec record_spec(
      "BrightwakeTrackPreparedSourceRequest",
      {field("contractName", &R::contract_name), field("contractVersion", &R::contract_version),
       field("sourceRevision", &R::source_revision), field("projectionRevision", &R::projection_revision),
       field("packedBytes", &R::packed_bytes), field("logs", &R::logs)});
  return record_spec;
}

// Larger revisions all collapse to the same maximum, so 2^63 and 2^63 + 1 become equal here. The
// prepared-source key uses the uncapped numbers.
std::uint64_t capped_track_revision(std::uint64_t revision) {
  // Revisions travel as non-negative signed 64-bit numbers.
  return std::min<std::uint64_t>(revision, std::numeric_limits<std::int64_t>::max());
}

// Surrounding space and letter case do not matter: " Float64 " folds to "float64" and gives f64.
// Any other text, empty included, gives unsupported, which callers must reject before they ask for
// a width.
TrackColumnType parse_track_column_type(std::string_view text) {
  const std::string folded = ascii_lower(trim(text));
  if (folded == "f64" || folded == "float64") return TrackColumnType::f64;
  if (folded == "f32" || folded == "float32") return TrackColumnType::f32;
  if (folded == "i32" || folded == "int32") return TrackColumnType::i32;
  return TrackColumnType::unsupported;
}

// Answers 4 for unsupported too, so it cannot serve as a validity test.
std::uint64_t track_column_width(TrackColumnType type) { return type == TrackColumnType::f64 ? 8 : 4; }

// A row past the end reads as NaN instead of touching memory. f32 and i32 values widen to double
// without loss.
double TrackColumnView::at(std::uint64_t row) const {
  if (row >= length) return kNan;
  switch (type) {
    case TrackColumnType::f64: {
      double v;
      // A view's offset is checked for range but not for alignment, so the bytes are copied rather
      // than read through a double pointer.
      std::memcpy(&v, data + row * 8, 8);
      return v;
    }
    case TrackColumnType::f32: {
      float v;
      std::memcpy(&v, data + row * 4, 4);
      return v;
    }
    case TrackColumnType::i32: {
      std::int32_t v;
      std::memcpy(&v, data + row * 4, 4);
      return v;
    }
    case TrackColumnType::unsupported:
      break;
  }
  return kNan;
}

// Answers the message of the first check that fails, or nullopt when the column can supply
// row_count rows. The label only names the column in the message.
std::optional<std::string> check_track_packed_range(std::uint64_t packed_length, const TrackColumnRef& column,
                                                    std::uint64_t row_count, std::string_view label) {
  const std::string name(label);
  const std::uint64_t offset = column.bytes.offset;
  const std::uint64_t byte_length = column.bytes.byte_length;
  // Tested by subtraction because the sum itself could wrap: offset kU64Max - 3 with 8 bytes would
  // give an end of 4 and slip past the payload check.
  if (offset > kU64Max - byte_length) return "Track packed byte range overflows for " + name + ".";
  const std::uint64_t end = offset + byte_length;
  // The end is one past the last byte, so a range ending exactly at the payload length passes.
  if (end > packed_length) {
    return "Track packed byte range " + std::to_string(offset) + ".." + std::to_string(end) + " for " + name +
           " exceeds payload length " + std::to_string(packed_length) + ".";
  }
  if (column.length < row_count) {
    return "Track column " + name + " length " + std::to_string(column.length) + " is shorter than row count " +
           std::to_string(row_count) + ".";
  }
  const TrackColumnType type = parse_track_column_type(column.type);
  if (type == TrackColumnType::unsupported) {
    return "Track column " + name + " has unsupported type '" + column.type + "'.";
  }
  const std::uint64_t width = track_column_width(type);
  // Keeps width * row_count in the next check from wrapping to a small number.
  if (row_count > kU64Max / width) return "Track column " + name + " byte length overflows.";
  // Spare bytes are accepted: 10 f64 rows need 80 bytes, so 79 fails and 88 passes.
  if (byte_length < width * row_count) {
    return "Track column " + name + " byte length " + std::to_string(byte_length) + " is shorter than " +
           std::to_string(row_count) + " rows of " + std::to_string(width) + " bytes.";
  }
  return std::nullopt;
}

// All six columns must resolve, or none are answered. The views borrow the packed bytes and must
// not outlive them. The log's row count is not compared here; check_track_packed_range does that.
std::optional<TrackColumnViews> resolve_track_column_views(ByteSpan packed, const TrackPreparedLog& log) {
  const auto view_of = [&](const TrackColumnRef& c) -> std::optional<TrackColumnView> {
    const TrackColumnType type = parse_track_column_type(c.type);
    if (type == TrackColumnType::unsupported) return std::nullopt;
    const std::uint64_t width = track_column_width(type);
    // The division test must stay first, as it stops evaluation before the product could wrap.
    if (c.length > kU64Max / width || width * c.length > c.bytes.byte_length) return std::nullopt;
    // Only the bytes the rows use must fit the buffer. Three f32 rows in a 16-byte range at offset
    // 0 need 12 bytes, so a 12-byte buffer is enough here.
    const std::uint64_t span = width * c.length;
    if (c.bytes.offset > kU64Max - span || c.bytes.offset + span > packed.size()) return std::nullopt;
    return TrackColumnView{packed.data() + c.bytes.offset, c.length, type};
  };
  const TrackPreparedColumns& c = log.columns;
  auto x = view_of(c.x), y = view_of(c.y), ts = view_of(c.ts), seq = view_of(c.seq), cog = view_of(c.cog),
       heading = view_of(c.heading);
  if (!x || !y || !ts || !seq || !cog || !heading) return std::nullopt;
  return TrackColumnViews{*x, *y, *ts, *seq, *cog, *heading};
}

// A missing origin gets its own word, so it cannot be confused with an origin at zero, which still
// prints two numbers.
std::string track_origin_key(const std::optional<CommonOrigin>& origin) {
  if (!origin) return "origin:none";
  return "origin:" + shortest_number(origin->lat) + "," + shortest_number(origin->lon);
}

// Joins identity, row count and revisions: id "a", identity "b", 3 rows, derived 4 and projection
// 5 give "a:b:3:4:5".
std::string track_prepared_log_key(const ResidentLog& log) {
  return log.log_id + ":" + log.resident_identity + ":" + std::to_string(log.length) + ":" +
         std::to_string(log.revisions.derived_revision) + ":" + std::to_string(log.revisions.projection_revision);
}

// Every column takes three slots at a fixed position, so two lists can be compared slot by slot: x
// starts at 0, seq at 9 and the first cog alias at 12. It loads nothing itself.
std::vector<TypedBuffer> track_prepared_log_inputs(const ResidentLog& log) {
  std::vector<TypedBuffer> inputs;
  inputs.reserve(3 * (4 + kTrackCogAliases.size() + kTrackHeadingAliases.size()));
  const auto add = [&inputs](const ResidentColumn* c) {
    // An absent column still fills its three slots with null, otherwise the later columns would
    // shift.
    inputs.push_back(c ? c->values : nullptr);
    inputs.push_back(c ? c->indexes : nullptr);
    inputs.push_back(c ? c->timestamps : nullptr);
  };
  for (const std::string_view key : {"x", "y", "ts", "seq"}) add(track_core_column(log, key));
  for (const std::string_view alias : kTrackCogAliases) add(resolve_value_column(log, alias, std::nullopt));
  for (const std::string_view alias : kTrackHeadingAliases) add(resolve_value_column(log, alias, std::nullopt));
  return inputs;
}

// Changes the session by hydrating columns, so it is more than a read. It fails if hydration fails
// or a log lacks a core column.
Result<std::string, CoreError> build_track_prepared_source_key(ResidentSession& session) {
  std::vector<ValueColumnRequest> loads;
  loads.reserve(session.log_order.size() * (kTrackCogAliases.size() + kTrackHeadingAliases.size()));
  for (const std::uint64_t handle : session.log_order) {
    for (const std::string_view alias : kTrackCogAliases) loads.push_back({handle, std::string(alias), std::nullopt});
    for (const std::string_view alias : kTrackHeadingAliases) {
      loads.push_back({handle, std::string(alias), std::nullopt});
    }
  }
  if (Status loaded = hydrate_value_columns(session, loads); !loaded) {
    return fail(boxed_core_error_owned(kWindowHydrationFailedCode, std::move(loaded).error()));
  }
  // Read after hydration, so the key carries the revisions as they stand once the columns are
  // loaded.
  const RevisionSnapshot& r = session.revisions;
  std::string key = "projection:" + std::to_string(r.projection_revision) + "|value:" +
                    std::to_string(r.value_revision) + "|derived:" + std::to_string(r.derived_revision) +
                    "|subset:" + std::to_string(r.subset_revision) + "|";
  // A moved common origin reaches the key through the projection revision it bumps.
  bool first = true;
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    if (!has_track_core_columns(*log)) return fail(missing_core_column(*log));
    // The prefix already ends in a bar, so one is added only between logs.
    if (!first) key += "|";
    first = false;
    key += track_prepared_log_key(*log);
  }
  return key;
}

// The caller must have checked the core columns. The order of the appends sets the order of the
// columns in the buffer.
TrackPreparedLog append_track_prepared_log(Bytes& bytes, const ResidentLog& log) {
  const std::uint64_t rows = log.length;
  std::vector<const ResidentColumn*> candidates;
  // Three f64 and three 4-byte columns, with at most 7 bytes of padding before each.
  bytes.reserve(bytes.size() + rows * 36 + 6 * 7);
  TrackPreparedLog out;
  out.log_id = log.log_id;
  out.row_count = rows;
  out.projection_revision = capped_track_revision(log.revisions.projection_revision);
  TrackPreparedColumns& c = out.columns;
  c.x = column_ref(append_column_f64(bytes, rows, *track_core_column(log, "x")));
  c.y = column_ref(append_column_f64(bytes, rows, *track_core_column(log, "y")));
  c.ts = column_ref(append_column_f64(bytes, rows, *track_core_column(log, "ts")));
  c.seq = column_ref(append_rounded_i32_or_row(bytes, rows, track_core_column(log, "seq")));
  collect_candidates(log, kTrackCogAliases, candidates);
  c.cog = column_ref(append_first_finite_f32(bytes, rows, candidates));
  collect_candidates(log, kTrackHeadingAliases, candidates);
  c.heading = column_ref(append_first_finite_f32(bytes, rows, candidates));
  return out;
}

Result<std::pair<std::string, BrightwakeTrackPreparedSourceRequest>, CoreError> build_track_prepared_source(
    ResidentSession& session) {
  // Must run before any packing: without its hydration, cog and heading aliases might not resolve.
  auto key = build_track_prepared_source_key(session);
  if (!key) return fail(std::move(key).error());
  BrightwakeTrackPreparedSourceRequest request;
  request.contract_name = kTrackPreparedSourceContract;
  request.contract_version = kTrackPreparedSourceVersion;
  // The model revision is not part of the key, so a change to it alone leaves the key as it was.
  request.source_revision = capped_track_revision(session.revisions.model_revision);
  request.projection_revision = capped_track_revision(session.revisions.projection_revision);
  // Sized up front so that the buffer need not grow log by log: logs of 100 and 50 rows reserve
  // 150 * 36 + 2 * 42 = 5484 bytes.
  std::uint64_t total_rows = 0;
  for (const std::uint64_t handle : session.log_order) {
    if (const ResidentLog* log = session.log_for_handle(handle)) total_rows += log->length;
  }
  request.packed_bytes.reserve(total_rows * 36 + session.log_order.size() * 6 * 7);
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    // Guards the dereferences in append_track_prepared_log.
    if (!has_track_core_columns(*log)) return fail(missing_core_column(*log));
    request.logs.push_back(append_track_prepared_log(request.packed_bytes, *log));
  }
  return std::make_pair(std::move(key).value(), std::move(request));
}

}  // namespace bw::core
