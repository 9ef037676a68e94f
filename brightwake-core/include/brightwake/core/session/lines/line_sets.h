// Start information stored by importers in the open logs' metadata turned into line observations:
// collected from every open log, merged with the observations held (RaceSense data reduced to one
// canonical set per gun), and the session's Lines context kept following the open logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

struct ResidentSession;
struct ResidentLog;

template <class T>
using CoreResult = Result<T, CoreError>;

struct LineSourceKind {
  std::string kind;   // "sailgp", "vakaros_api", "vtk", "vkx", "expedition", "tf35" or "unknown"
  std::string label;  // the metadata signature, else the original file name, else the log id
};

// One imported start item of a log: a type ("port_end", "stbd_end", "start_time", "finish_port",
// "finish_stbd", before token normalisation), a time and an optional position.
struct MetadataLineItem {
  std::string type;
  std::optional<double> time;
  std::optional<double> lat;
  std::optional<double> lon;
  std::string source;
};

struct LineImportContext {
  std::string provider;
  std::string source_asset_id;
  const ResidentLog* log = nullptr;
  std::uint64_t revision = 1;
  std::vector<LineObservation>* output = nullptr;
};

LineSourceKind parse_line_source_kind(const ResidentLog& log);
bool is_start_mark_log(const ResidentLog& log);
Result<void, CoreError> import_metadata_line_observations(const LineImportContext& context, const MetadataLineItem& item);
CoreResult<std::vector<LineObservation>> admit_line_observations(std::vector<LineObservation> observations);
CoreResult<std::vector<LineObservation>> decode_line_sets_metadata(const ResidentSession& session);
CoreResult<std::vector<LineObservation>> build_line_set_store(const std::vector<LineObservation>& collected,
                                                              const std::vector<LineObservation>& held, double now_ms);
CoreResult<LineObservation> canonical_racesense_observation(LineObservation observation, std::int64_t start_second,
                                                            double now_ms);
// The race lines stored in the open logs' metadata, in open order.
std::vector<RaceLines> open_log_race_lines(const ResidentSession& session);
// Makes the Lines context follow the open logs; nothing when it already does or the page named its own.
Result<void, CoreError> load_log_line_sets(ResidentSession& session);

}  // namespace bw::core
