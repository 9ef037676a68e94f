// The final frame of a floating surface, fitted to what the page measured of the host: at least the
// surface's minimum size, shaped by its aspect policy, inside the safe bounds, rounded.
#pragma once

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_transition.h"
#include "brightwake/host/host_application/workspace_records.h"

namespace bw::host {

struct WorkspaceHostMeasurements {
  NormalizedFrame safe_bounds;
  double viewport_width = 0.0;
  double viewport_height = 0.0;
  double chrome_height = 0.0;
};

// Changes nothing; the first failing check (measurements, proposed frame, bounds, aspect) is reported.
Result<NormalizedFrame> fit_workspace_frame(const WorkspaceSurfaceDescriptor& surface, WorkspaceFrameOperation operation,
                                            const NormalizedFrame& proposed, const WorkspaceHostMeasurements& host);

}  // namespace bw::host
