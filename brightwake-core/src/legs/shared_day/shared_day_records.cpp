// Field tables of the shared-day records.
#include "brightwake/core/legs/shared_day/shared_day_records.h"

#include <bit>
#include <charconv>

namespace bw::core {

using json::field;

// The record spec is a function-local static: it is built on the first call, the language guards
// that first call against concurrent callers, and the returned reference stays valid until static
// objects are destroyed at exit. The other json_record methods here work the same way, so a table
// cannot vary between calls.
const json::RecordSpec& PhysicalLeg::json_record() {
  using R = PhysicalLeg;
  // The strings are the names used in the JSON, and they are independent of the member names.
  // Renaming a member is a local change, while changing a string changes the data that readers and
  // writers exchange. Of these fields, only the four coordinates are marked null_as_nan; the
  // indices and times are not.
  static const json::RecordSpec record_spec("SharedDayPhysicalLeg", {
      field("id", &R::id),
      field("logId", &R::log_id),
      field("kind", &R::kind),
      field("startIndex", &R::start_index),
      field("endIndex", &R::end_index),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
      field("startX", &R::start_x).null_as_nan(),
      field("startY", &R::start_y).null_as_nan(),
      field("endX", &R::end_x).null_as_nan(),
      field("endY", &R::end_y).null_as_nan(),
      field("partialStart", &R::partial_start),
      field("partialEnd", &R::partial_end),
      field("boundaryReason", &R::boundary_reason),
  });
  return record_spec;
}

const json::RecordSpec& SharedDayTimeSpan::json_record() {
  using R = SharedDayTimeSpan;
  static const json::RecordSpec record_spec("SharedDayTimeSpan", {
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
  });
  return record_spec;
}

const json::RecordSpec& SharedDayDetection::json_record() {
  using R = SharedDayDetection;
  static const json::RecordSpec record_spec("SharedDayDetection", {
      field("recording", &R::recording),
      field("physicalLegs", &R::physical_legs),
      field("unclassified", &R::unclassified),
      field("samplesInspected", &R::samples_inspected),
  });
  return record_spec;
}

const json::RecordSpec& EpisodeMembership::json_record() {
  using R = EpisodeMembership;
  // The record name carries a SharedDay prefix that the C++ type name lacks, so searching for the
  // type name alone does not find it.
  static const json::RecordSpec record_spec("SharedDayEpisodeMembership", {
      field("logId", &R::log_id),
      field("physicalLegId", &R::physical_leg_id),
      field("startIndex", &R::start_index),
      field("endIndex", &R::end_index),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
      field("partial", &R::partial),
  });
  return record_spec;
}

const json::RecordSpec& SharedDayEpisode::json_record() {
  using R = SharedDayEpisode;
  static const json::RecordSpec record_spec("SharedDayEpisode", {
      field("id", &R::id),
      field("legNo", &R::leg_no),
      field("kind", &R::kind),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
      field("coverageStartTsMs", &R::coverage_start_ts_ms),
      field("coverageEndTsMs", &R::coverage_end_ts_ms),
      field("participantCount", &R::participant_count),
      field("memberships", &R::memberships),
  });
  return record_spec;
}

const json::RecordSpec& ChooserEntry::json_record() {
  using R = ChooserEntry;
  static const json::RecordSpec record_spec("SharedDayChooserEntry", {
      field("id", &R::id),
      field("episodeId", &R::episode_id),
      field("category", &R::category),
      field("kind", &R::kind),
      field("legNo", &R::leg_no),
      field("participantCount", &R::participant_count),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
      field("logId", &R::log_id),
      field("coSailingMs", &R::co_sailing_ms),
  });
  return record_spec;
}

const json::RecordSpec& ChooserPhysicalLeg::json_record() {
  using R = ChooserPhysicalLeg;
  // This shorter leg shape has its own record name, distinct from the SharedDayPhysicalLeg record
  // above. It has one partial field where the full record has partialStart and partialEnd.
  static const json::RecordSpec record_spec("SharedDayPhysicalLegSummary", {
      field("id", &R::id),
      field("kind", &R::kind),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
      field("partial", &R::partial),
  });
  return record_spec;
}

const json::RecordSpec& ChooserBoat::json_record() {
  using R = ChooserBoat;
  static const json::RecordSpec record_spec("SharedDayChooserBoat", {
      field("logId", &R::log_id),
      field("name", &R::name),
      field("recording", &R::recording),
      field("physicalLegs", &R::physical_legs),
      field("unclassified", &R::unclassified),
  });
  return record_spec;
}

const json::RecordSpec& SharedDayChooser::json_record() {
  using R = SharedDayChooser;
  static const json::RecordSpec record_spec("SharedDayChooser", {
      field("contractVersion", &R::contract_version),
      field("entries", &R::entries),
      field("sharedOrder", &R::shared_order),
      field("activityOrder", &R::activity_order),
      field("boats", &R::boats),
      field("startTsMs", &R::start_ts_ms),
      field("endTsMs", &R::end_ts_ms),
  });
  return record_spec;
}

const json::RecordSpec& SharedDayLegs::json_record() {
  using R = SharedDayLegs;
  static const json::RecordSpec record_spec("SharedDayLegs", {
      field("configVersion", &R::config_version),
      field("chooser", &R::chooser),
      field("episodes", &R::episodes),
      field("detections", &R::detections),
      field("cacheHits", &R::cache_hits),
      field("samplesInspected", &R::samples_inspected),
  });
  return record_spec;
}

// Renders the raw 64 bits of the double in lowercase hex, so two times share a text only when they
// are bit-identical. For example, 1.0 gives "3ff0000000000000", 0.0 gives "0" and -0.0 gives
// "8000000000000000". There is no zero padding, so the length varies from 1 to 16.
std::string time_bits_hex(double ts_ms) {
  // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room.
  // std::to_chars writes no terminator, which is why the string is built up to done.ptr.
  char buffer[17];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<std::uint64_t>(ts_ms), 16);
  return std::string(buffer, done.ptr);
}

// The byte length in front of the log id keeps ids that contain colons unambiguous. The prefix
// "leg" with the log id "a:b" gives "leg:3:a:b:", and the final colon separates whatever is
// appended next.
std::string log_scoped_id_prefix(std::string_view prefix, std::string_view log_id) {
  std::string out(prefix);
  out += ':';
  out += std::to_string(log_id.size());
  out += ':';
  out += log_id;
  out += ':';
  return out;
}

}  // namespace bw::core

namespace bw::json {

namespace {
constexpr std::string_view kStretchExpected = "a [first row, end row, label] array";
}

// Reads a stretch from its positional form. The && chain stops at the first element that fails,
// leaving that element's error text, and out may then already hold the elements read before it.
bool Codec<core::UnclassifiedStretch>::read_value(Stored& out, Value&& v, std::string& error) {
  if (!v.is_array()) {
    error = invalid_type_text(v, kStretchExpected);
    return false;
  }
  Array& a = v.as_array();
  // The exact length is checked before any indexing, so a[0] to a[2] exist below and a fourth
  // element is refused rather than ignored.
  if (a.size() != 3) {
    error = "invalid length " + std::to_string(a.size()) + ", expected " + std::string(kStretchExpected);
    return false;
  }
  return Codec<std::uint64_t>::read_value(out.start, std::move(a[0]), error) &&
         Codec<std::uint64_t>::read_value(out.end, std::move(a[1]), error) &&
         Codec<std::string>::read_value(out.reason, std::move(a[2]), error);
}

// Parses a whole generic value first and hands it to read_value, so text input and value input
// accept the same shape and give the same messages.
bool Codec<core::UnclassifiedStretch>::read_text(Stored& out, TextReader& r) {
  Value v;
  if (!r.read_value(v)) return false;
  std::string error;
  if (!read_value(out, std::move(v), error)) return r.refuse_read_value(std::move(error));
  return true;
}

// The order start, end, reason is the only thing that identifies the elements, so it must stay in
// step with read_value and to_value.
void Codec<core::UnclassifiedStretch>::write_text(const Stored& v, TextWriter& w) {
  w.begin_array();
  w.element();
  w.u64(v.start);
  w.element();
  w.u64(v.end);
  w.element();
  w.string(v.reason);
  w.end_array();
}

Value Codec<core::UnclassifiedStretch>::to_value(const Stored& v) {
  return Value(Array{Value(v.start), Value(v.end), Value(v.reason)});
}

}  // namespace bw::json
