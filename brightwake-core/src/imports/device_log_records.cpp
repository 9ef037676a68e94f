// VTK start snapshots, start events and line sets as metadata values.
#include "brightwake/core/imports/device_log_records.h"

#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// The aggregate initialiser in vtk_start_snapshot_values fills these members by position, so a
// member that is added or moved has to be matched there. cog and sog are neighbours of one type:
// swapping them would still compile and exchange their values.
struct VtkStartSnapshotValue {
  std::int64_t gunTime = 0;
  float bowDtlM = 0.0f;
  bool bowDtlValid = false;
  std::string startState;
  bool startOcs = false;
  float cog = 0.0f;
  float sog = 0.0f;
  std::optional<std::uint32_t> fixState;
  // boat, port and stbd stay empty when the snapshot has no such fix, so a missing fix does not
  // turn into a position at 0, 0.
  std::optional<TimedPosition> boat;
  std::optional<TimedPosition> port;
  std::optional<TimedPosition> stbd;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = VtkStartSnapshotValue;
    // Built on the first call and kept for the life of the program, which is what lets the
    // function return a reference.
    static const json::RecordSpec record_spec("VtkStartSnapshotValue", {
        field("gunTime", &R::gunTime),
        field("bowDtlM", &R::bowDtlM),
        field("bowDtlValid", &R::bowDtlValid),
        field("startState", &R::startState),
        field("startOcs", &R::startOcs),
        field("cog", &R::cog),
        field("sog", &R::sog),
        field("fixState", &R::fixState),
        field("boat", &R::boat),
        field("port", &R::port),
        field("stbd", &R::stbd),
    });
    return record_spec;
  }
};

// Distances without a sign: whether a mark was fixed before or after the gun is not kept. Unsigned
// 64 bits are needed because two signed 64-bit times can lie up to 2^64 - 1 apart.
struct VtkLineSetOffsets {
  std::uint64_t port = 0;
  std::uint64_t stbd = 0;

  static const json::RecordSpec& json_record() {
    using json::field;
    static const json::RecordSpec record_spec("VtkLineSetOffsets", {
        field("port", &VtkLineSetOffsets::port),
        field("stbd", &VtkLineSetOffsets::stbd),
    });
    return record_spec;
  }
};

struct VtkSnapshotLineSet {
  std::string sourceMode;
  std::int64_t startTime = 0;
  StartMarkFix port;
  StartMarkFix stbd;
  StartLineMidpoint midpoint;
  std::optional<TimedPosition> startReference;
  VtkLineSetOffsets offsetsMs;

  static const json::RecordSpec& json_record() {
    using json::field;
    using R = VtkSnapshotLineSet;
    static const json::RecordSpec record_spec("VtkSnapshotLineSet", {
        field("sourceMode", &R::sourceMode),
        field("startTime", &R::startTime),
        field("port", &R::port),
        field("stbd", &R::stbd),
        field("midpoint", &R::midpoint),
        field("startReference", &R::startReference),
        field("offsetsMs", &R::offsetsMs),
    });
    return record_spec;
  }
};

// Passes absence through: no fix in, no position out.
std::optional<TimedPosition> timed_position(const std::optional<VtkStartFix>& fix) {
  if (!fix) return std::nullopt;
  return TimedPosition{fix->time, fix->latitude, fix->longitude};
}

// |a - b| without overflow for any two 64-bit times.
std::uint64_t absolute_difference(std::int64_t a, std::int64_t b) {
  // Signed subtraction could overflow, which is undefined; unsigned subtraction wraps. For a = -5
  // and b = 3, ua is 2^64 - 5 and ub is 3, and ub - ua wraps round to 8.
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  // The comparison has to use the signed values, since as unsigned numbers negative times would
  // rank above positive ones.
  return a >= b ? ua - ub : ub - ua;
}

}  // namespace

const json::RecordSpec& TimedPosition::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("TimedPosition", {
      field("ts", &TimedPosition::ts),
      field("lat", &TimedPosition::lat),
      field("lon", &TimedPosition::lon),
  });
  return record_spec;
}

const json::RecordSpec& StartMarkFix::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("StartMarkFix", {
      field("side", &StartMarkFix::side),
      field("ts", &StartMarkFix::ts),
      field("lat", &StartMarkFix::lat),
      field("lon", &StartMarkFix::lon),
  });
  return record_spec;
}

const json::RecordSpec& StartLineMidpoint::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("StartLineMidpoint", {
      field("lat", &StartLineMidpoint::lat),
      field("lon", &StartLineMidpoint::lon),
  });
  return record_spec;
}

// The plain mean of each coordinate in degrees: latitudes 50.0 and 50.2 give 50.1.
StartLineMidpoint start_line_midpoint(const StartMarkFix& port, const StartMarkFix& stbd) {
  return {(port.lat + stbd.lat) * 0.5, (port.lon + stbd.lon) * 0.5};
}

const json::RecordSpec& VtkStartEvent::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("VtkStartEvent", {
      field("eventType", &VtkStartEvent::eventType),
      field("ts", &VtkStartEvent::ts),
      field("lat", &VtkStartEvent::lat),
      field("lon", &VtkStartEvent::lon),
      field("sourceMode", &VtkStartEvent::sourceMode),
  });
  return record_spec;
}

json::Value vtk_start_snapshot_values(const std::vector<VtkStartSnapshot>& snapshots) {
  std::vector<VtkStartSnapshotValue> values;
  values.reserve(snapshots.size());
  for (const auto& s : snapshots) {
    // startOcs goes out twice, as the text "ocs" or "clear" and as the flag itself, so the two
    // cannot disagree.
    values.push_back({s.gunTime, s.bowDtlM, s.bowDtlValid, s.startOcs ? "ocs" : "clear", s.startOcs, s.cog, s.sog,
                      s.fixState, timed_position(s.boat), timed_position(s.port), timed_position(s.stbd)});
  }
  return json::contract_to_value(values);
}

json::Value vtk_start_event_values(const std::vector<VtkStartEvent>& events) { return json::contract_to_value(events); }

std::optional<json::Value> vtk_snapshot_line_set(const VtkStartSnapshot& snapshot) {
  // Midpoint and offsets read both marks, so one missing mark means no line set at all. A missing
  // boat fix merely leaves startReference empty.
  if (!snapshot.port || !snapshot.stbd) return std::nullopt;
  VtkSnapshotLineSet set;
  set.sourceMode = "vtk_snapshot";
  set.startTime = snapshot.gunTime;
  set.port = {"port", snapshot.port->time, snapshot.port->latitude, snapshot.port->longitude};
  set.stbd = {"stbd", snapshot.stbd->time, snapshot.stbd->latitude, snapshot.stbd->longitude};
  // Reads the marks from the set, so port and stbd must be filled before this step.
  set.midpoint = start_line_midpoint(set.port, set.stbd);
  set.startReference = timed_position(snapshot.boat);
  // With the gun at 1000, a mark fixed at 400 and one fixed at 1600 both give 600.
  set.offsetsMs = {absolute_difference(snapshot.gunTime, snapshot.port->time),
                   absolute_difference(snapshot.gunTime, snapshot.stbd->time)};
  return json::contract_to_value(set);
}

}  // namespace bw::core
