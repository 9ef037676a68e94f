// VTK device records as events (timer, button, hardware, declination, RTK session and status, start
// snapshots, gun announcements, start-line end observations, unknown records) and the start-line data
// they leave behind.
#include <algorithm>
#include <cmath>
#include <limits>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brightwake/core/imports/vtk/vtk_columns.h"
#include "brightwake/foundation/text.h"
#include "imports/vtk/vtk_decode_state.h"

namespace bw::core {

namespace {

constexpr std::uint32_t kTimerExpired = 3;
constexpr std::uint32_t kButtonRc = 1;
constexpr std::uint32_t kButtonPin = 2;
constexpr std::uint32_t kStbdEnd = 1;
constexpr std::uint32_t kPortEnd = 2;
// Bow distance to line meaning "not known".
constexpr std::int32_t kBowDtlUnknown = 32'767;
// A mark fix this far from a gun time still locates its end.
constexpr double kStartSetMarkWindowMs = 60'000;
// The bounds are 90 and 180 degrees in units of 1e-7 degree, and both still fit a signed 32-bit
// integer.
constexpr std::int32_t kMaxLatE7 = 900'000'000;
constexpr std::int32_t kMaxLonE7 = 1'800'000'000;

std::string source_of(std::uint32_t record) { return "record " + std::to_string(record); }
std::string source_of(std::uint32_t record, std::uint32_t field) {
  return "record " + std::to_string(record) + " field " + std::to_string(field);
}

// Draws a number from the sequence of this kind, so call it once for each event that is stored.
// The kind is moved only after the field name has been built from it.
VtkEvent start_event(VtkDecodeState& state, std::string kind, std::uint32_t record, std::size_t nominal_row) {
  VtkEvent event;
  const std::uint32_t sequence = next_kind_sequence(state.sequences, kind);
  event.fields.push_back(number_field_from_u32(kind + "_sequence", sequence, source_of(record)));
  event.kind = std::move(kind);
  event.nominalRow = nominal_row;
  return event;
}

// Like the other helpers that test a field before pushing, this adds nothing for an absent one, so
// a reader of the event can tell a missing value from a real 0.
void push_number(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field,
                 std::optional<std::string_view> units = std::nullopt) {
  if (auto v = r.u32(field)) {
    event.fields.push_back(number_field_from_u32(std::move(name), *v, source_of(r.recordNumber, field), units));
  }
}

void push_seconds(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field) {
  if (auto v = r.u32(field)) event.fields.push_back(seconds_field(std::move(name), *v, source_of(r.recordNumber, field)));
}

// A code of a u64 field: the whole varint.
void push_code(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field) {
  if (auto v = r.u64(field)) event.fields.push_back(code_field(std::move(name), *v, source_of(r.recordNumber, field)));
}

// A code of a u32 field: only the low 32 bits of its varint are the value.
void push_u32_code(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field) {
  if (auto v = r.u32(field)) event.fields.push_back(code_field(std::move(name), *v, source_of(r.recordNumber, field)));
}

void push_e7(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field) {
  if (auto v = r.i32_zigzag(field)) {
    event.fields.push_back(e7_coordinate_field(std::move(name), *v, source_of(r.recordNumber, field)));
  }
}

void push_number_or_code(VtkEvent& event, const VtkRecord& r, std::string name, std::uint32_t field) {
  push_optional_number_or_code_field(event.fields, std::move(name), r.u64(field), source_of(r.recordNumber, field));
}

// Bit f - 1 stands for field f: fields 1 and 3 present give 1 + 4 = 5. `last_field` must not
// exceed 32, the width of the mask.
double present_mask(const VtkRecord& r, std::uint32_t last_field) {
  std::uint32_t mask = 0;
  for (std::uint32_t f = 1; f <= last_field; ++f) {
    if (r.has(f)) mask |= 1u << (f - 1);
  }
  return mask;
}

// The candidate takes the time and position of the last accepted trackpoint. Before the first one
// there is nothing to take, so only a counter records the case; the caller still stores its event.
void add_candidate(VtkDecodeState& state, std::string_view slot, std::string_view source) {
  if (!state.hasRow) {
    saturating_bump(state.log.stats.eventsWithoutTrackpoint);
    return;
  }
  state.log.lineMarkCandidates.push_back({std::string(slot), std::string(source),
                                          static_cast<std::int64_t>(state.lastTimeMs), state.lastLatitude,
                                          state.lastLongitude});
  saturating_bump(state.log.stats.startEventCount);
}

// A float holds every integer only up to 2^24. A difference of 16777216 survives, while 16777217
// comes back as 16777216 and fails. The subtraction is done in 64 bits because two longitudes can
// lie 3.6e9 units apart.
bool offset_survives_float(std::int32_t value, std::int32_t origin) {
  const std::int64_t d = static_cast<std::int64_t>(value) - origin;
  return static_cast<std::int64_t>(static_cast<float>(d)) == d;
}

// Stores an event in every case, then adds a mark fix only if the end, the position and a time are
// all usable. Each observation is counted in rtkMarkRecords and then as either a valid or an
// invalid mark.
void add_observation(VtkDecodeState& state, const VtkRecord& r, std::size_t nominal_row) {
  VtkDecodeCounters& stats = state.log.stats;
  saturating_bump(stats.rtkMarkRecords);
  const std::optional<std::uint32_t> end = r.u32(3);
  // Without a known end the fields cannot be named for port or starboard, so they are kept as raw
  // codes under a generic kind that has no sequence number.
  if (!end || (*end != kStbdEnd && *end != kPortEnd)) {
    VtkEvent event;
    event.kind = "vtk_record_5";
    event.nominalRow = nominal_row;
    for (std::uint32_t f : {1u, 2u, 3u, 4u}) {
      push_u32_code(event, r, "vtk_record_5_field_" + std::to_string(f) + "_raw", f);
    }
    for (std::uint32_t f : {5u, 6u, 9u, 10u, 11u}) {
      push_code(event, r, "vtk_record_5_field_" + std::to_string(f) + "_raw", f);
    }
    push_unknown_scalar_fields(event.fields, r.recordNumber, r.unknownScalars);
    state.events.push_back(std::move(event));
    saturating_bump(stats.rtkInvalidMarks);
    return;
  }
  const bool port = *end == kPortEnd;
  const std::string prefix = port ? "start_port" : "start_stbd";
  VtkEvent event = start_event(state, prefix + "_observation", r.recordNumber, nominal_row);
  push_seconds(event, r, prefix + "_observation_time_offset_s", 1);
  push_number(event, r, prefix + "_uptime_ms", 2, "ms");
  push_seconds(event, r, prefix + "_fix_time_offset_s", 4);
  const std::optional<std::int32_t> lat = r.i32_zigzag(5);
  const std::optional<std::int32_t> lon = r.i32_zigzag(6);
  bool accepted = is_valid_vtk_fix(lat, lon);
  // Before the first accepted trackpoint there is no origin to measure from, so only the range
  // test applies.
  if (accepted && state.hasCoordinateOrigin) {
    accepted = offset_survives_float(*lat, state.log.origins.originLatE7) &&
               offset_survives_float(*lon, state.log.origins.originLonE7);
  }
  // A refused position is still recorded, but as raw codes, so it does not appear as a coordinate.
  if (accepted) {
    push_e7(event, r, prefix + "_latitude_offset_e7", 5);
    push_e7(event, r, prefix + "_longitude_offset_e7", 6);
  } else {
    push_code(event, r, "vtk_record_5_field_5_raw", 5);
    push_code(event, r, "vtk_record_5_field_6_raw", 6);
  }
  push_number_or_code(event, r, prefix + "_field_9_raw", 9);
  push_number_or_code(event, r, prefix + "_field_10_raw", 10);
  push_code(event, r, prefix + "_field_11_code", 11);
  push_unknown_scalar_fields(event.fields, r.recordNumber, r.unknownScalars);
  state.events.push_back(std::move(event));

  // The fix's own time in field 4 comes first, with field 1 as the fallback. The event is already
  // stored here, so a return below loses only the mark fix.
  const std::optional<std::uint32_t> second = r.has(4) ? r.u32(4) : r.u32(1);
  if (!accepted || !second) {
    saturating_bump(stats.rtkInvalidMarks);
    return;
  }
  // Each end has its own base: interleaved observations of the other end would otherwise keep
  // resetting the sub-second count.
  VtkSubSecondBase& base = port ? state.portBase : state.stbdBase;
  const std::int64_t time = vtk_sub_second_time_ms(base, *second, r.u32(2).value_or(0));
  VtkMarkFixSeries& fixes = port ? state.log.portMarks : state.log.stbdMarks;
  // The three lists are parallel and must grow together, since MarkTimes uses one index for time
  // and position.
  fixes.timestampMs.push_back(static_cast<double>(time));
  fixes.latitude.push_back(*lat / kVtkE7PerDegree);
  fixes.longitude.push_back(*lon / kVtkE7PerDegree);
  saturating_bump(port ? stats.rtkValidPortMarks : stats.rtkValidStbdMarks);
}

// The gun time and the bow distance are both required. Without either there is no snapshot,
// although the event has been stored earlier.
std::optional<VtkStartSnapshot> convert_vtk_start_snapshot(const VtkRecord& r) {
  const std::optional<std::uint32_t> gun = r.u32(1);
  const std::optional<std::int32_t> bow = r.i32_zigzag(3);
  if (!gun || !bow) return std::nullopt;
  // A fix is kept only when valid; the others carry no meaning.
  const auto fix = [&](std::optional<std::uint32_t> time_s, std::uint32_t lat_field,
                       std::uint32_t lon_field) -> std::optional<VtkStartFix> {
    const auto lat = r.i32_zigzag(lat_field);
    const auto lon = r.i32_zigzag(lon_field);
    if (!time_s || !is_valid_vtk_fix(lat, lon)) return std::nullopt;
    return VtkStartFix{static_cast<std::int64_t>(*time_s) * 1000, *lat / kVtkE7PerDegree, *lon / kVtkE7PerDegree};
  };
  VtkStartSnapshot s;
  // The boat's fix has no time field of its own in this reading, so it takes the gun time; the two
  // ends carry their own times.
  s.boat = fix(gun, 7, 8);
  s.port = fix(r.u32(12), 13, 14);
  s.stbd = fix(r.u32(9), 10, 11);
  s.fixState = r.u32(5);
  s.gunTime = static_cast<std::int64_t>(*gun) * 1000;
  s.bowDtlM = static_cast<float>(*bow / 100.0);
  const std::optional<std::uint32_t> cog = r.u32(4);
  // Hundredths of a degree folded below 360: a raw 36050 is 360.5 and becomes 0.5.
  s.cog = cog ? static_cast<float>(std::fmod(*cog / 100.0, 360.0)) : absent_f32();
  const std::optional<std::uint32_t> sog = r.u32(6);
  s.sog = sog ? static_cast<float>(*sog / 10.0) : absent_f32();
  // At the unknown marker bowDtlM still holds 327.67 and startOcs is false, so bowDtlValid must be
  // consulted before either is used. A raw -150 is -1.5 m and sets startOcs.
  s.bowDtlValid = *bow != kBowDtlUnknown;
  s.startOcs = *bow / 100.0 < 0;
  return s;
}

// The fixes of one end ordered by their whole-millisecond time, then by position, so the nearest fix
// to a time (the first of equally near ones) is found by bisection.
class MarkTimes {
 public:
  // Holds a reference to the series, which must outlive this object and stay unchanged while it is
  // in use. Fixes without a finite time are left out, because NaN would break the ordering that
  // the searches need.
  explicit MarkTimes(const VtkMarkFixSeries& fixes) : fixes_(fixes) {
    for (std::size_t i = 0; i < fixes.timestampMs.size(); ++i) {
      if (std::isfinite(fixes.timestampMs[i])) sorted_.emplace_back(std::round(fixes.timestampMs[i]), i);
    }
    std::sort(sorted_.begin(), sorted_.end());
  }

  // Whether the fix nearest the time lies within the window and is a usable position.
  bool locates(double time_ms) const {
    std::optional<std::pair<double, std::size_t>> best;
    auto consider = [&](std::vector<std::pair<double, std::size_t>>::const_iterator run) {
      const double distance = std::fabs(run->first - time_ms);
      // On equal distance the fix with the lower index wins, whichever side of the time it lies
      // on.
      if (!best || distance < best->first || (distance == best->first && run->second < best->second)) {
        best = std::make_pair(distance, run->second);
      }
    };
    // Pairing the time with index 0 lands on the first fix of a run that shares one time.
    auto at_or_after = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(time_ms, std::size_t{0}));
    if (at_or_after != sorted_.end()) consider(at_or_after);
    if (at_or_after != sorted_.begin()) {
      const double before = std::prev(at_or_after)->first;
      // The fix just before is the last of its run, so a second search goes back to the run's
      // first. With times 100, 200, 200, 300 and a query of 250, index 1 is considered rather than
      // 2, and it wins the tie against index 3.
      consider(std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(before, std::size_t{0})));
    }
    // The window is inclusive. Only the nearest fix is judged: if its position is unusable, a
    // farther one inside the window is not tried.
    if (!best || best->first > kStartSetMarkWindowMs) return false;
    const double lat = fixes_.latitude[best->second];
    const double lon = fixes_.longitude[best->second];
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180 &&
           !(lat == 0 && lon == 0);
  }

 private:
  const VtkMarkFixSeries& fixes_;
  std::vector<std::pair<double, std::size_t>> sorted_;
};

}  // namespace

// A new second or a falling uptime restarts the base, so the subtraction below cannot wrap. For
// second 10 the uptimes 5000, 5400 and 6100 give 10000, 10400 and 10999 ms; the cap keeps a late
// record from running into the next second. A following uptime of 100 starts again at 10000.
std::int64_t vtk_sub_second_time_ms(VtkSubSecondBase& base, std::uint64_t second, std::uint64_t uptime_ms) {
  if (!base.valid || base.second != second || uptime_ms < base.uptimeMs) base = {true, second, uptime_ms};
  return static_cast<std::int64_t>(second) * 1000 + static_cast<std::int64_t>(std::min<std::uint64_t>(999, uptime_ms - base.uptimeMs));
}

// A single zero coordinate is accepted, as on the equator; only the pair (0, 0) is refused.
bool is_valid_vtk_fix(std::optional<std::int32_t> lat_e7, std::optional<std::int32_t> lon_e7) {
  if (!lat_e7 || !lon_e7) return false;
  if (*lat_e7 < -kMaxLatE7 || *lat_e7 > kMaxLatE7 || *lon_e7 < -kMaxLonE7 || *lon_e7 > kMaxLonE7) return false;
  return !(*lat_e7 == 0 && *lon_e7 == 0);
}

// Takes the record by value because a start snapshot is kept whole in the state. `r` refers to
// that same object, so nothing may read it after the move on the last line.
void add_vtk_device_record(VtkDecodeState& state, VtkRecord record, std::size_t nominal_row) {
  VtkDecodeCounters& stats = state.log.stats;
  const VtkRecord& r = record;
  const std::uint32_t n = r.recordNumber;
  if (!r.known) {
    // A record of unknown number without scalar fields leaves no trace in the events.
    if (r.unknownScalars.empty()) return;
    VtkEvent event;
    event.kind = "vtk_record_" + std::to_string(n);
    event.nominalRow = nominal_row;
    push_unknown_scalar_fields(event.fields, n, r.unknownScalars);
    state.events.push_back(std::move(event));
    return;
  }
  if (n == kVtkStartLineObservation) {
    add_observation(state, r, nominal_row);
    return;
  }
  VtkEvent event;
  switch (n) {
    case kVtkTimerEvent: {
      saturating_bump(stats.timerEvents);
      event = start_event(state, "vtk_timer_event", n, nominal_row);
      push_number(event, r, "vtk_timer_event_type", 1);
      push_number(event, r, "vtk_timer_seconds", 2, "s");
      // An empty optional equals no value, so a timer event without a type goes to the other
      // branch and yields no candidate.
      if (r.u32(1) == kTimerExpired) {
        saturating_bump(stats.timerExpiredEvents);
        add_candidate(state, "start_time", "vtk_timer_expired");
      } else {
        saturating_bump(stats.timerOtherEvents);
      }
      break;
    }
    case kVtkButtonEvent: {
      saturating_bump(stats.buttonEvents);
      event = start_event(state, "vtk_button_event", n, nominal_row);
      push_number(event, r, "vtk_button_event_type", 1);
      const std::optional<std::uint32_t> type = r.u32(1);
      if (type == kButtonRc) {
        saturating_bump(stats.buttonRcEvents);
        // The boat's last known position stands for the line end at the moment of the press, as
        // only the button type is read from this record.
        add_candidate(state, "stbd_end", "vtk_button_rc");
      } else if (type == kButtonPin) {
        saturating_bump(stats.buttonPinEvents);
        add_candidate(state, "port_end", "vtk_button_pin");
      } else {
        saturating_bump(stats.buttonOtherEvents);
      }
      break;
    }
    case kVtkHardwareDescription: {
      saturating_bump(stats.hardwareDescriptions);
      event = start_event(state, "vtk_hardware_description", n, nominal_row);
      push_number(event, r, "vtk_hardware_model_id", 1);
      push_number(event, r, "vtk_hardware_id", 2);
      push_number(event, r, "vtk_firmware_id", 3);
      push_u32_code(event, r, "vtk_hardware_serial_number_code", 4);
      // Each description replaces the one before, so the log ends up with the last; absent fields
      // stay empty in it.
      state.log.lastHardwareDescription = VtkHardwareDescription{r.u32(1), r.u32(2), r.u32(3), r.u32(4)};
      break;
    }
    case kVtkMagneticDeclination: {
      saturating_bump(stats.magneticDeclinations);
      event = start_event(state, "vtk_magnetic_declination", n, nominal_row);
      if (auto declination = r.i32_zigzag(1)) {
        event.fields.push_back(number_field("magnetic_declination_deg", *declination, source_of(n, 1), "deg"));
        state.log.lastMagneticDeclination = *declination;
      }
      break;
    }
    case kVtkRtkSession: {
      saturating_bump(stats.rtkSessionRecords);
      event = start_event(state, "vtk_rtk_session", n, nominal_row);
      push_seconds(event, r, "vtk_rtk_session_time_offset_s", 1);
      push_number(event, r, "vtk_rtk_session_uptime_ms", 2, "ms");
      push_code(event, r, "vtk_rtk_session_field_3_code", 3);
      push_code(event, r, "vtk_rtk_session_field_4_code", 4);
      push_number(event, r, "vtk_rtk_session_id", 6);
      for (std::uint32_t f : {7u, 8u, 10u}) {
        push_number_or_code(event, r, "vtk_rtk_session_field_" + std::to_string(f) + "_raw", f);
      }
      break;
    }
    case kVtkRtkStatus: {
      saturating_bump(stats.rtkStatusRecords);
      event = start_event(state, "vtk_rtk_status", n, nominal_row);
      // Fields 1 and 2 are read here as full 64-bit values, unlike the times of the other records,
      // which are read as u32.
      if (auto v = r.u64(1)) event.fields.push_back(seconds_field("vtk_rtk_status_time_offset_s", *v, source_of(n, 1)));
      if (auto v = r.u64(2)) event.fields.push_back(number_field("vtk_rtk_status_uptime_ms", static_cast<double>(*v), source_of(n, 2), "ms"));
      for (std::uint32_t f : {3u, 4u, 5u, 7u, 8u, 9u}) {
        push_number_or_code(event, r, "vtk_rtk_status_field_" + std::to_string(f) + "_raw", f);
      }
      if (auto v = r.u64(6)) event.fields.push_back(number_field("vtk_rtk_status_fix_state", static_cast<double>(*v), source_of(n, 6)));
      event.fields.push_back(number_field("vtk_rtk_status_present_mask", present_mask(r, 9), source_of(n)));
      break;
    }
    case kVtkStartSnapshot: {
      saturating_bump(stats.rtkGunSnapshots);
      // Snapshots and announcements feed the same list, so one gun may appear several times;
      // finish_vtk_start_data removes the repeats.
      if (auto gun = r.u32(1)) state.gunTimes.push_back(*gun);
      event = start_event(state, "start_snapshot", n, nominal_row);
      push_seconds(event, r, "start_snapshot_gun_time_offset_s", 1);
      push_number(event, r, "start_snapshot_uptime_ms", 2, "ms");
      if (auto bow = r.i32_zigzag(3)) {
        event.fields.push_back(number_field("start_snapshot_bow_dtl_m", *bow / 100.0, source_of(n, 3), "m"));
        const bool unknown = *bow == kBowDtlUnknown;
        event.fields.push_back(number_field("start_snapshot_bow_dtl_valid", unknown ? 0.0 : 1.0, source_of(n, 3)));
        // With the distance unknown the flag is absent rather than 0, which would claim that the
        // boat was behind the line.
        event.fields.push_back(
            number_field("start_ocs", unknown ? absent_f64() : (*bow < 0 ? 1.0 : 0.0), source_of(n, 3)));
      }
      if (auto cog = r.u32(4)) event.fields.push_back(number_field("start_snapshot_cog_deg", *cog / 100.0, source_of(n, 4), "deg"));
      push_number(event, r, "start_snapshot_fix_state", 5);
      if (auto sog = r.u32(6)) event.fields.push_back(number_field("start_snapshot_sog_kn", *sog / 10.0, source_of(n, 6), "kn"));
      push_e7(event, r, "start_snapshot_boat_latitude_offset_e7", 7);
      push_e7(event, r, "start_snapshot_boat_longitude_offset_e7", 8);
      push_seconds(event, r, "start_snapshot_stbd_fix_time_offset_s", 9);
      push_e7(event, r, "start_snapshot_stbd_latitude_offset_e7", 10);
      push_e7(event, r, "start_snapshot_stbd_longitude_offset_e7", 11);
      push_seconds(event, r, "start_snapshot_port_fix_time_offset_s", 12);
      push_e7(event, r, "start_snapshot_port_latitude_offset_e7", 13);
      push_e7(event, r, "start_snapshot_port_longitude_offset_e7", 14);
      event.fields.push_back(number_field("start_snapshot_present_mask", present_mask(r, 14), source_of(n)));
      break;
    }
    case kVtkStartGunAnnouncement: {
      saturating_bump(stats.rtkGunTimeRecords);
      if (auto gun = r.u32(1)) state.gunTimes.push_back(*gun);
      event = start_event(state, "start_gun_announcement", n, nominal_row);
      push_seconds(event, r, "start_gun_time_offset_s", 1);
      break;
    }
    // A known record with no case above leaves here without an event and without drawing a
    // sequence number.
    default: return;
  }
  push_unknown_scalar_fields(event.fields, n, r.unknownScalars);
  state.events.push_back(std::move(event));
  // Must stay last, because `r` and the event building above read from `record`. Only snapshots
  // are kept, to be converted once all records are read.
  if (n == kVtkStartSnapshot) state.snapshotRecords.push_back(std::move(record));
}

// Call once, after all records are read: it appends to startSnapshots and adds to counters, and
// the searches below need the complete mark fixes.
void finish_vtk_start_data(VtkDecodeState& state) {
  std::vector<std::uint32_t> guns;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t g : state.gunTimes) {
    // Keeps the first appearance of each gun time, so no gun counts twice in rtkStartSets.
    if (seen.insert(g).second) guns.push_back(g);
  }
  DecodedVtkLog& log = state.log;
  std::unordered_map<std::int64_t, std::size_t> first_snapshot_at;
  for (const VtkRecord& r : state.snapshotRecords) {
    if (auto snapshot = convert_vtk_start_snapshot(r)) {
      if (snapshot->port && snapshot->stbd) saturating_bump(log.stats.rtkCompleteStartSnapshots);
      // The first snapshot of a gun time wins, as emplace leaves an existing key alone. An index
      // is stored because the vector may still reallocate while it grows.
      first_snapshot_at.emplace(snapshot->gunTime, log.startSnapshots.size());
      log.startSnapshots.push_back(*snapshot);
    }
  }
  const MarkTimes port_marks(log.portMarks);
  const MarkTimes stbd_marks(log.stbdMarks);
  for (std::uint32_t g : guns) {
    const std::int64_t gun_ms = static_cast<std::int64_t>(g) * 1000;
    const VtkStartSnapshot* snapshot = nullptr;
    if (auto found = first_snapshot_at.find(gun_ms); found != first_snapshot_at.end()) {
      // A pointer into the vector is possible from here on, since no more snapshots are added.
      snapshot = &log.startSnapshots[found->second];
    }
    // An end is established by the gun's snapshot or by a mark fix within 60 s of the gun. The two
    // may be mixed, for example port from the snapshot and starboard from a mark fix, but both
    // ends are needed for a start set.
    const bool port = (snapshot && snapshot->port) || port_marks.locates(static_cast<double>(gun_ms));
    const bool stbd = (snapshot && snapshot->stbd) || stbd_marks.locates(static_cast<double>(gun_ms));
    if (port && stbd) saturating_bump(log.stats.rtkStartSets);
  }
}

}  // namespace bw::core
