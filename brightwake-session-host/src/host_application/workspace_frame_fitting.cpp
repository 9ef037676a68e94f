// Fitting a proposed frame to the surface's minimum size, aspect policy and the host's safe bounds.
#include "brightwake/host/host_application/workspace_frame_fitting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/host_application.h"

namespace bw::host {

namespace {

// The smallest width or height of a frame, as a fraction of the workspace.
constexpr double kMinimumFitExtent = 0.01;
// Frames are kept to 12 decimals.
constexpr double kFitScale = 1e12;
// Keeps the proposed pixel ratio finite when the proposed frame has no height.
constexpr double kRatioEpsilon = std::numeric_limits<double>::epsilon();

double rounded(double v) { return round_half_away(v * kFitScale) / kFitScale; }

struct Size {
  double width = 0.0;
  double height = 0.0;
};

}  // namespace

Result<NormalizedFrame> fit_workspace_frame(const WorkspaceSurfaceDescriptor& surface, WorkspaceFrameOperation operation,
                                            const NormalizedFrame& proposed, const WorkspaceHostMeasurements& host) {
  const double vw = host.viewport_width, vh = host.viewport_height, ch = host.chrome_height;
  if (!std::isfinite(vw) || vw <= 0 || !std::isfinite(vh) || vh <= 0 || !std::isfinite(ch) || ch < 0) {
    return fail("workspace host measurements must be finite and positive");
  }
  auto p = normalize_workspace_frame(proposed);
  if (!p) return p.failure();
  auto b = normalize_workspace_frame(host.safe_bounds);
  if (!b) return b.failure();
  const NormalizedFrame& P = *p;
  const NormalizedFrame& B = *b;

  const double min_w = std::min(B.width, std::max(kMinimumFitExtent, surface.minimum_size.width / vw));
  const double min_h = std::min(B.height, std::max(kMinimumFitExtent, surface.minimum_size.height / vh));
  const bool fit = operation == WorkspaceFrameOperation::fit_on_screen;
  Size s;
  if (fit) {
    // The largest frame of the proposed pixel shape inside the bounds; the minimum size gives way.
    const double r = (P.width * vw) / std::max(P.height * vh, kRatioEpsilon);
    const double h = B.width * vw / (vh * r);
    s = h > B.height ? Size{r * vh * B.height / vw, B.height} : Size{B.width, h};
  } else {
    s = {std::min(B.width, std::max(min_w, P.width)), std::min(B.height, std::max(min_h, P.height))};
  }

  const std::string& type = surface.aspect_policy.type;
  if (type == "square-body") {
    // The body (the frame less the chrome) keeps width / height = g; at the limits the ratio gives way.
    const double g = surface.aspect_policy.ratio.value_or(1.0);
    if (!std::isfinite(g) || g <= 0) return fail("workspace surface " + surface.id + " has an invalid aspect ratio");
    const double h_needed = (vw * s.width / g + ch) / vh;
    const Size j = h_needed > B.height ? Size{std::max(std::max(0.0, vh * B.height - ch) * g / vw, min_w), B.height}
                                       : Size{s.width, h_needed};
    s = {std::min(B.width, std::max(j.width, min_w)), std::min(B.height, std::max(j.height, min_h))};
  } else if (type != "freeform") {
    return fail("workspace surface " + surface.id + " has unsupported aspect policy " + type);
  }

  double ox = P.x, oy = P.y;
  if (fit) {
    ox = P.x + P.width / 2 - s.width / 2;
    oy = P.y + P.height / 2 - s.height / 2;
  }
  const double max_x = std::max(B.x, B.x + B.width - s.width);
  const double max_y = std::max(B.y, B.y + B.height - s.height);
  return NormalizedFrame{rounded(std::clamp(ox, B.x, max_x)), rounded(std::clamp(oy, B.y, max_y)), rounded(s.width),
                         rounded(s.height)};
}

}  // namespace bw::host
