// Records of the session as a whole: its nine revision counters and its common origin.
#pragma once

#include <cstdint>
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `RevisionSnapshot`: each counter rises by one per committed change of its part of the model.
struct RevisionSnapshot {
  std::uint64_t model_revision = 0;
  std::uint64_t metadata_revision = 0;
  std::uint64_t value_revision = 0;
  std::uint64_t derived_revision = 0;
  std::uint64_t subset_revision = 0;
  std::uint64_t multiscale_revision = 0;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t projection_revision = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RevisionSnapshot& other) const = default;
};

// `CommonOrigin`: the point, in degrees, from which every log's plane coordinates are measured.
struct CommonOrigin {
  double lat = 0;
  double lon = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const CommonOrigin& other) const = default;
};

}  // namespace bw::core
