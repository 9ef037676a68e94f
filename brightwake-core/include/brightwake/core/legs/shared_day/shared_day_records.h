// Records of shared-day legs: the physical legs of one log, the episodes several boats sailed
// together, the chooser the user picks from, and the projection the leg calculation reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::core {

// `PhysicalLeg`: a stretch of steady progress along the wind axis in one log.
struct PhysicalLeg {
  std::string id;
  std::string log_id;
  std::string kind;  // "Upwind" or "Downwind"
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;  // one past the last sample
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  double start_x = 0;
  double start_y = 0;
  double end_x = 0;
  double end_y = 0;
  bool partial_start = false;
  bool partial_end = false;
  std::string boundary_reason;

  static const json::RecordSpec& json_record();
  bool operator==(const PhysicalLeg&) const = default;
};

// Samples that belong to no physical leg; written as [first, end, reason].
struct UnclassifiedStretch {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the last sample
  std::string reason;

  bool operator==(const UnclassifiedStretch&) const = default;
};

struct SharedDayTimeSpan {
  double start_ts_ms = 0;
  double end_ts_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SharedDayTimeSpan&) const = default;
};

// `SharedDayDetection`: one log cut into physical legs.
struct SharedDayDetection {
  std::vector<SharedDayTimeSpan> recording;
  std::vector<PhysicalLeg> physical_legs;
  std::vector<UnclassifiedStretch> unclassified;
  std::uint64_t samples_inspected = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SharedDayDetection&) const = default;
};

// `EpisodeMembership`: one boat's stretch of a shared leg.
struct EpisodeMembership {
  std::string log_id;
  std::string physical_leg_id;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;  // exclusive
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  bool partial = false;

  static const json::RecordSpec& json_record();
  bool operator==(const EpisodeMembership&) const = default;
};

// `SharedDayEpisode`: one leg sailed by one boat or by several together.
struct SharedDayEpisode {
  std::string id;
  std::uint64_t leg_no = 0;
  std::string kind;
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  double coverage_start_ts_ms = 0;
  double coverage_end_ts_ms = 0;
  std::uint64_t participant_count = 0;
  std::vector<EpisodeMembership> memberships;

  static const json::RecordSpec& json_record();
  bool operator==(const SharedDayEpisode&) const = default;
};

struct ChooserEntry {
  std::string id;
  std::optional<std::string> episode_id;
  std::string category;  // "solo", "shared_portion", "sustained_shared", "short_shared" or "unclassified"
  std::string kind;
  std::optional<std::uint64_t> leg_no;
  std::uint64_t participant_count = 0;
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  std::optional<std::string> log_id;
  double co_sailing_ms = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ChooserEntry&) const = default;
};

struct ChooserPhysicalLeg {
  std::string id;
  std::string kind;
  double start_ts_ms = 0;
  double end_ts_ms = 0;
  bool partial = false;

  static const json::RecordSpec& json_record();
  bool operator==(const ChooserPhysicalLeg&) const = default;
};

struct ChooserBoat {
  std::string log_id;
  std::string name;
  std::vector<SharedDayTimeSpan> recording;
  std::vector<ChooserPhysicalLeg> physical_legs;
  std::vector<SharedDayTimeSpan> unclassified;

  static const json::RecordSpec& json_record();
  bool operator==(const ChooserBoat&) const = default;
};

struct SharedDayChooser {
  std::uint32_t contract_version = 1;
  std::vector<ChooserEntry> entries;
  std::vector<std::string> shared_order;
  std::vector<std::string> activity_order;
  std::vector<ChooserBoat> boats;
  std::optional<double> start_ts_ms;
  std::optional<double> end_ts_ms;

  static const json::RecordSpec& json_record();
  bool operator==(const SharedDayChooser&) const = default;
};

// `SharedDayLegs`: the shared-day projection the leg calculation reports.
struct SharedDayLegs {
  std::uint32_t config_version = 1;
  SharedDayChooser chooser;
  std::vector<SharedDayEpisode> episodes;
  std::map<std::string, SharedDayDetection> detections;  // by log id
  std::uint64_t cache_hits = 0;
  std::uint64_t samples_inspected = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SharedDayLegs&) const = default;
};

// A time's 64-bit pattern in lower-case hex without leading zeros, as identifiers carry it.
std::string time_bits_hex(double ts_ms);
// "<prefix>:<byte length of log id>:<log id>:" shared by every identifier built from a log.
std::string log_scoped_id_prefix(std::string_view prefix, std::string_view log_id);

}  // namespace bw::core

namespace bw::json {

template <>
struct Codec<core::UnclassifiedStretch> {
  using Stored = core::UnclassifiedStretch;
  static bool read_text(Stored& out, TextReader& r);
  static bool read_value(Stored& out, Value&& v, std::string& error);
  static void write_text(const Stored& v, TextWriter& w);
  static Value to_value(const Stored& v);
};

}  // namespace bw::json
