// Table special columns.
#include "brightwake/core/windows/table/table_special_columns.h"

namespace bw::core {

// Matches the key exactly, case included. A key outside the list returns NotSpecialColumn, which
// tells the caller to find its value elsewhere.
SpecialColumnValue table_special_column_value(const RaceTableSpecialValues& v, std::string_view key) {
  if (key == "!Time") return v.time;
  if (key == "!StartRank") return v.start_rank;
  if (key == "!NetRank") return v.net_rank;
  if (key == "!EndRank") return v.end_rank;
  if (key == "!Dist") return v.distance;
  if (key == "!Progress") return v.progress;
  if (key == "vmg") return v.vmg;
  if (key == "!Mans") return v.maneuvers;
  return NotSpecialColumn{};
}

// Flags are or-ed, so order and duplicates do not matter. The three rank keys share one flag,
// while "!Progress" and "vmg" set none.
SpecialColumnRequest requested_special_columns(std::span<const std::string> metric_keys, bool pass_through) {
  SpecialColumnRequest r;
  r.pass_through = pass_through;
  for (const std::string& key : metric_keys) {
    r.time |= key == "!Time";
    r.distance |= key == "!Dist";
    r.maneuvers |= key == "!Mans";
    r.ranks |= key == "!NetRank" || key == "!EndRank" || key == "!StartRank";
  }
  return r;
}

}  // namespace bw::core
