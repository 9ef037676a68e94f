// The session's working copy of the start and finish lines of the open logs, and the refresh of its
// projection (with the automatic choice of the start lines when the open logs change).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/lines_projection.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

struct ResidentSession;

struct LinesState {
  LineSelection persisted_selection = empty_line_selection();
  LinesProjection projection;
  std::optional<LineSelection> session_selection;
  std::string context_id;
  // Normalised (as `normalize_line_observations` gives them: checked, in id order, each id once),
  // so the projection takes them as they are.
  std::vector<LineObservation> observations;
  LinesQuery current_query = lines_query({}, kMaxLinesPageSize, true);
  std::vector<RaceLines> embedded_race_lines;
  std::string open_log_ids;
  bool auto_start_pending = false;
  bool context_open = false;
  bool context_given = false;
};

// Marks the state stale after the open logs changed: the next loading of the open logs' line sets
// rebuilds it even when the same log ids are open again.
void invalidate_line_state(LinesState& state);

// The Lines state of a new session.
LinesState build_default_lines_projection();

// `resolve_race_file_lines` of the state's session selection, race lines and persisted selection.
RaceFileLinesResolution effective_line_selection(const LinesState& state);

CoreError lines_error_to_diagnostics(const LinesError& error);

// Refreshes the projection; with `allow_auto_start` a pending context change first picks the start
// lines nearest the open logs' start. A failure keeps the previous projection.
Result<void, CoreError> run_lines_query(ResidentSession& session, bool allow_auto_start);

}  // namespace bw::core
