// The VTK log decoder: length-prefixed records, trackpoints as rows, device records as events, then
// origins, columns, event alignment and start-line geometry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "brightwake/core/imports/vtk/vtk_columns.h"
#include "brightwake/core/imports/vtk/vtk_start_line.h"
#include "brightwake/core/imports/vtk/vtk_wire.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/foundation/text.h"
#include "imports/vtk/vtk_decode_state.h"

namespace bw::core {

namespace {

// Every unknown trackpoint field becomes a column, so that nothing is silently lost, up to the
// bound every importer keeps on names the file chooses.
constexpr std::size_t kMaxVtkUnknownTrackpointColumns = kMaxImportValueColumns;
// Speed in tenths of a knot, attitude in thousandths, RTK course in hundredths of a degree.
constexpr double kSpeedScale = 10.0;
constexpr double kQuaternionScale = 1000.0;
constexpr double kRtkCourseScale = 100.0;

// Any one of these records makes the whole log the RTK variant. The range test takes in every
// number between its two ends, so a new record number placed there would count too.
bool is_rtk_record(std::uint32_t number) {
  return number == kVtkStartLineObservation || (number >= kVtkRtkSession && number <= kVtkStartGunAnnouncement);
}

// Walks the length-prefixed records; `visit` gets each payload and its offset.
template <typename Visit>
Status for_each_record(std::span<const std::uint8_t> bytes, Visit&& visit) {
  // Offsets are 64-bit, so adding a 16-bit length does not wrap, and the two prefix bytes move the
  // walk on even when a record is empty.
  std::uint64_t offset = 0;
  while (offset < bytes.size()) {
    if (offset + 2 > bytes.size()) return fail("Truncated VTK record length prefix at byte " + std::to_string(offset));
    // The length is little-endian: bytes 0x2C 0x01 mean 44 + 256 = 300.
    const std::uint64_t length = bytes[offset] | (static_cast<std::uint64_t>(bytes[offset + 1]) << 8);
    if (offset + 2 + length > bytes.size()) {
      return fail("Truncated VTK record payload at byte " + std::to_string(offset + 2) + ", length " +
                  std::to_string(length));
    }
    // A failure from the visitor ends the walk with that error, false ends it early as a success,
    // and true goes on to the next record.
    Result<bool> go_on = visit(bytes.subspan(offset + 2, length));
    if (!go_on.ok()) return std::move(go_on).failure();
    if (!*go_on) return {};
    offset += 2 + length;
  }
  return {};
}

// Runs before any decoding because the variant sets the meaning of trackpoint times and courses,
// and the first RTK record may come after many trackpoints. It stops at that record, so damage
// further on is left for the decoding pass to report.
Result<bool> pre_scan_is_rtk(std::span<const std::uint8_t> bytes) {
  bool rtk = false;
  Status scanned = for_each_record(bytes, [&](std::span<const std::uint8_t> payload) -> Result<bool> {
    // The fast cursor never leaves this loop, so its position stays in a register.
    std::uint64_t position = 0;
    while (position < payload.size()) {
      // Length-delimited fields that read cleanly are skipped on the fast path.
      VtkWireReader fast{payload, position};
      std::uint64_t tag_bits = 0;
      std::span<const std::uint8_t> skipped;
      if (next_vtk_varint(fast, tag_bits)) {
        const auto number = static_cast<std::uint32_t>(tag_bits >> 3);
        if (is_rtk_record(number)) {
          rtk = true;
          return false;
        }
        // Whatever does not pass here, such as field 0, another wire type or a failed read, leaves
        // `position` unmoved. The checked reader below then reads the same bytes again and
        // supplies the error if there is one.
        if (number != 0 && (tag_bits & 7) == kVtkWireLengthDelimited && next_vtk_length_delimited(fast, skipped)) {
          position = fast.position;
          continue;
        }
      }
      VtkWireReader reader{payload, position};
      auto tag = read_vtk_tag(reader);
      if (!tag.ok()) return std::move(tag).failure();
      if (is_rtk_record(tag->fieldNumber)) {
        rtk = true;
        return false;
      }
      if (tag->fieldNumber == 0) return fail("VTK protobuf field number 0 is invalid.");
      BW_TRY_STATUS(skip_vtk_field(reader, tag->wireType));
      position = reader.position;
    }
    return true;
  });
  if (!scanned.ok()) return std::move(scanned).failure();
  return rtk;
}

// Records that look like trackpoints (a length-delimited field 1 long enough to hold a time and a
// position), counted from the framing alone: a hint for reserving the row lists, never an error.
std::size_t likely_trackpoint_records(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kTrackpointTag = (kVtkTrackpoint << 3) | kVtkWireLengthDelimited;
  constexpr std::uint64_t kMinTrackpointPayload = 8;
  std::size_t count = 0;
  for (std::uint64_t offset = 0; offset + 2 <= bytes.size();) {
    const std::uint64_t length = bytes[offset] | (static_cast<std::uint64_t>(bytes[offset + 1]) << 8);
    if (offset + 2 + length > bytes.size()) break;
    // The length is tested first, so the tag byte read here lies within the record.
    if (length >= kMinTrackpointPayload && bytes[offset + 2] == kTrackpointTag) ++count;
    offset += 2 + length;
  }
  return count;
}

// Covers the lists that add_trackpoint extends by one entry per accepted row. The count is only a
// hint: a low one costs reallocation, not rows.
void reserve_rows(VtkDecodeState& state, std::size_t rows) {
  DecodedVtkLog& log = state.log;
  for (auto* column : {&log.timeMs, &log.latitudeDeg, &log.longitudeDeg}) column->reserve(rows);
  for (auto* column : {&log.sog, &log.cog, &log.heel, &log.pitch, &log.heading, &state.subSecond}) {
    column->reserve(rows);
  }
  for (auto& column : state.quaternion) column.reserve(rows);
  state.fixState.reserve(rows);
}

// The record's time in Unix seconds, as the signed 64-bit origin reads it: record 27 carries all 64
// bits, and a value past the signed range is not a positive time.
std::optional<std::int64_t> time_field(const VtkRecord& r) {
  switch (r.recordNumber) {
    case kVtkTrackpoint:
    case kVtkStartSnapshot:
    case kVtkStartGunAnnouncement:
    case kVtkRtkSession: return r.u32(1);
    // Field 1 is preferred here, whereas add_observation dates the fix itself by field 4 when that
    // is present.
    case kVtkStartLineObservation: return r.has(1) ? r.u32(1) : r.u32(4);
    case kVtkRtkStatus: {
      auto v = r.u64(1);
      if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(*v);
    }
    default: return std::nullopt;
  }
}

// fmod(v, 360): a value already inside (-360, 360) is its own remainder, exactly.
double below_360(double v) { return std::fabs(v) < 360.0 ? v : std::fmod(v, 360.0); }

// Divides in double and narrows once at the end; a raw 57 at scale 10 gives 5.7. An absent field
// becomes the absent marker, not 0.
float scaled(std::optional<std::uint32_t> v, double scale) {
  return v ? static_cast<float>(*v / scale) : absent_f32();
}

// Adds one entry to every per-row list or to none: the refusal comes before the first push, so the
// lists stay equally long and one index addresses them all. A refused trackpoint still counts in
// `trackpoints` and, in the RTK variant, may still move `trackBase`.
void add_trackpoint(VtkDecodeState& state, const VtkRecord& r) {
  DecodedVtkLog& log = state.log;
  VtkDecodeCounters& stats = log.stats;
  saturating_bump(stats.trackpoints);
  const std::optional<std::uint32_t> second = r.u32(1);
  const std::uint32_t sub = r.u32(2).value_or(0);
  double time = 0;
  // Field 2 differs by variant. In an RTK log it is an uptime in milliseconds, so only its advance
  // within the second counts: second 100 with uptimes 5000 and 5200 gives 100000 and 100200 ms.
  // Otherwise it is hundredths of a second: second 100 with 25 gives 100250 ms.
  if (stats.rtkVariant) {
    time = static_cast<double>(vtk_sub_second_time_ms(state.trackBase, second.value_or(0), sub));
  } else {
    time = static_cast<double>(second.value_or(0)) * 1000.0 + static_cast<double>(sub) * 10.0;
  }
  const std::optional<std::int32_t> lat_e7 = r.i32_zigzag(3);
  const std::optional<std::int32_t> lon_e7 = r.i32_zigzag(4);
  // Absent whole seconds count as 0: only a time of 0 itself is refused.
  if (time == 0 || !is_valid_vtk_fix(lat_e7, lon_e7)) {
    saturating_bump(stats.skippedInvalidCoreRows);
    return;
  }
  const float speed = scaled(r.u32(5), kSpeedScale);
  float course = absent_f32();
  // RTK courses come in hundredths of a degree and others in whole degrees, so 12345 becomes
  // 123.45 in the first case and 405 becomes 45 in the second.
  if (auto c = r.u32(6)) course = static_cast<float>(below_360(stats.rtkVariant ? *c / kRtkCourseScale : *c));
  std::array<float, 4> q{};
  bool attitude = true;
  for (std::uint32_t i = 0; i < 4; ++i) {
    auto v = r.i32_zigzag(7 + i);
    q[i] = v ? static_cast<float>(*v / kQuaternionScale) : absent_f32();
    // The angles need all four components. With one missing, heel, pitch and heading stay absent,
    // while the components that are present are still stored.
    attitude = attitude && v.has_value();
  }
  float heel = absent_f32(), pitch = absent_f32(), heading = absent_f32();
  if (attitude) {
    const double q1 = q[0], q2 = q[1], q3 = q[2], q4 = q[3];
    heel = static_cast<float>(std::atan2(2 * (q1 * q2 + q3 * q4), 1 - 2 * (q2 * q2 + q3 * q3)) * kRadToDeg);
    // Components rounded to thousandths can carry the argument past 1, where asin gives NaN. With
    // q1 = q3 = 0.708 and q2 = 0 it is 1.0025, and the clamp makes the pitch -90 degrees.
    pitch = static_cast<float>(-std::asin(std::clamp(2 * (q1 * q3 - q2 * q4), -1.0, 1.0)) * kRadToDeg);
    // The sign is turned and negative results are lifted by 360, so an atan2 of 90 degrees becomes
    // a heading of 270.
    double h = below_360(-std::atan2(2 * (q2 * q3 + q1 * q4), 1 - 2 * (q3 * q3 + q4 * q4)) * kRadToDeg);
    if (h < 0) h += 360.0;
    heading = static_cast<float>(h);
  }
  saturating_bump(stats.validTrackpoints);
  // The first accepted trackpoint fixes the origin for the whole log. It must not move afterwards,
  // since add_observation tests later mark positions against it.
  if (!state.hasCoordinateOrigin) {
    log.origins.originLatE7 = *lat_e7;
    log.origins.originLonE7 = *lon_e7;
    state.hasCoordinateOrigin = true;
  }
  const double lat = *lat_e7 / kVtkE7PerDegree;
  const double lon = *lon_e7 / kVtkE7PerDegree;
  // Taken before the pushes, so it is the index of the row being added; the unknown columns below
  // use it as their key.
  const std::size_t row = log.timeMs.size();
  log.timeMs.push_back(time);
  log.latitudeDeg.push_back(lat);
  log.longitudeDeg.push_back(lon);
  log.sog.push_back(speed);
  log.cog.push_back(course);
  log.heel.push_back(heel);
  log.pitch.push_back(pitch);
  log.heading.push_back(heading);
  state.subSecond.push_back(static_cast<float>(sub));
  for (std::size_t i = 0; i < 4; ++i) state.quaternion[i].push_back(q[i]);
  // Built in place: a copied optional is written in two parts and read back whole, which stalls.
  if (auto f = r.u32(11)) {
    state.fixState.emplace_back(static_cast<float>(*f));
    // States 1 to 4 count in slots 0 to 3. Any other state is kept in the row but not counted.
    if (*f >= 1 && *f <= 4) saturating_bump(stats.fixStateCounts[*f - 1]);
  } else {
    state.fixState.emplace_back();
  }

  for (const VtkUnknownScalar& s : r.unknownScalars) {
    auto column = state.unknownColumns.find(s.fieldNumber);
    if (column == state.unknownColumns.end()) {
      // The bound stops only new field numbers. Fields that already have a column go on receiving
      // values, and each refused value is counted.
      if (state.unknownColumns.size() >= kMaxVtkUnknownTrackpointColumns) {
        saturating_bump(stats.skippedExtraValueColumns);
        continue;
      }
      column = state.unknownColumns.try_emplace(s.fieldNumber).first;
    }
    // A field repeated within the record: its last value stands.
    if (!column->second.empty() && column->second.back().first == row) {
      column->second.back().second = s.value;
    } else {
      column->second.emplace_back(row, s.value);
    }
  }
  // add_candidate gives timer and button events this time and position, so these are set only for
  // accepted rows.
  state.hasRow = true;
  state.lastTimeMs = time;
  state.lastLatitude = lat;
  state.lastLongitude = lon;
}

void count_finite(const std::vector<float>& values, std::uint32_t& counter) {
  for (float v : values) {
    if (std::isfinite(v)) saturating_bump(counter);
  }
}

}  // namespace

// Works in two passes over the bytes: one to settle the variant, one to decode. Columns, event
// alignment and start-line fields follow only when all rows are known, because they need the full
// time list and the final origins. Empty input, broken framing, no valid trackpoint or no time
// origin is a failure, not an empty log.
Result<DecodedVtkLog> decode_vtk_log(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail(std::string(kVtkEmptyBytesMessage));
  auto rtk = pre_scan_is_rtk(bytes);
  if (!rtk.ok()) return std::move(rtk).failure();
  VtkDecodeState state;
  DecodedVtkLog& log = state.log;
  VtkDecodeCounters& stats = log.stats;
  stats.rtkVariant = *rtk;
  reserve_rows(state, likely_trackpoint_records(bytes));

  // One record reused for every payload: a trackpoint costs no record construction.
  VtkRecord record;
  Status read = for_each_record(bytes, [&](std::span<const std::uint8_t> payload) -> Result<bool> {
    saturating_bump(stats.records);
    auto decoded = decode_vtk_record_fields_into(payload, stats, record);
    if (!decoded.ok()) return std::move(decoded).failure();
    if (!*decoded) {
      saturating_bump(stats.emptyRecords);
      return true;
    }
    // The first positive time in file order becomes the origin, whichever record carries it, even
    // a trackpoint that is then refused for its position.
    if (!state.timeOrigin) {
      if (auto t = time_field(record); t && *t > 0) state.timeOrigin = *t;
    }
    // The number of rows so far, which is the index the next accepted trackpoint will take; device
    // records ahead of the first trackpoint get 0.
    const std::size_t nominal_row = log.timeMs.size();
    if (record.recordNumber == kVtkTrackpoint) {
      add_trackpoint(state, record);
    } else {
      // `record` is filled again for the next payload, so it is handed over by move and the callee
      // keeps what it needs.
      add_vtk_device_record(state, std::move(record), nominal_row);
    }
    return true;
  });
  if (!read.ok()) return std::move(read).failure();

  const std::size_t n = log.timeMs.size();
  if (n == 0) {
    return fail("VTK has no valid trackpoints: records=" + std::to_string(stats.records) +
                ", trackpoints=" + std::to_string(stats.trackpoints) +
                ", skipped invalid core rows=" + std::to_string(stats.skippedInvalidCoreRows));
  }
  // Speed and course are derived once all fixes of an end are in, and before the counters below
  // look at them.
  for (VtkMarkFixSeries* fixes : {&log.portMarks, &log.stbdMarks}) derive_mark_speed_and_course(*fixes);
  count_finite(log.portMarks.sog, stats.rtkPortMarkSogFinite);
  count_finite(log.portMarks.cog, stats.rtkPortMarkCogFinite);
  count_finite(log.stbdMarks.sog, stats.rtkStbdMarkSogFinite);
  count_finite(log.stbdMarks.cog, stats.rtkStbdMarkCogFinite);
  finish_vtk_start_data(state);
  // Possible even with valid rows: a trackpoint with no whole second and a field 2 of 50 has a
  // time of 500 ms in the non-RTK variant, yet offers no positive second.
  if (!state.timeOrigin) return fail(std::string(kVtkNoTimeOriginMessage));
  log.origins.timeOriginSeconds = *state.timeOrigin;

  json::Value& catalog = log.fieldCatalog;
  add_dense_vtk_column(stats.rtkVariant ? "vtk_uptime_ms" : "vtk_centiseconds", std::move(state.subSecond),
                       "record 1 field 2", std::nullopt, log.valueColumns, catalog);
  for (std::size_t i = 0; i < 4; ++i) {
    add_dense_vtk_column("vtk_quaternion_q" + std::to_string(i + 1), std::move(state.quaternion[i]),
                         "record 1 field " + std::to_string(7 + i), std::nullopt, log.valueColumns, catalog);
  }
  for (auto& [field, raw] : state.unknownColumns) {
    const std::string name = "vtk_record_1_field_" + std::to_string(field) + "_raw";
    // Spreads the sparse (row, value) pairs over all rows; rows without the field stay absent. Raw
    // values go through the codebook because a float cannot represent every 64-bit integer.
    std::vector<float> values(n, absent_f32());
    for (const auto& [row, value] : raw) values[row] = intern_vtk_code(state.codebooks, name, value);
    add_dense_vtk_column(name, std::move(values), "VTK scalar", std::nullopt, log.valueColumns, catalog);
  }
  state.unknownColumns.clear();
  build_change_series("vtk_fix_state", state.fixState, log.timeMs, log.changeColumns);
  // The catalog entry is written only if the series was really built, so the catalog names no
  // missing column.
  if (has_vtk_fix_state_column(log.changeColumns)) {
    json::Value entry = vtk_catalog_entry("change", "record 1 field 11", std::nullopt);
    entry.as_object().insert("enum", json::make_object({{"1", "AUTONOMOUS"}, {"2", "DIFFERENTIAL"}, {"3", "RTK_FLOAT"}, {"4", "RTK"}}));
    catalog.as_object().insert("vtk_fix_state", std::move(entry));
  }
  BW_TRY_STATUS(
      align_vtk_events(std::move(state.events), log.timeMs, log.origins, state.codebooks, catalog, log.changeColumns, stats));
  // Comes after the alignment, which is handed the same change columns and catalog.
  derive_vtk_start_line_fields(log.timeMs, log.latitudeDeg, log.longitudeDeg, log.origins, log.valueColumns,
                               log.changeColumns, catalog);
  // Written after the unknown columns and the event alignment, as both are given the codebooks to
  // work with.
  log.integerCodebooks = build_vtk_integer_codebooks_json(state.codebooks);
  log.parsedRowCount = n;
  // `log` is a reference into `state`, so without the explicit move the whole log would be copied.
  return std::move(state.log);
}

}  // namespace bw::core
