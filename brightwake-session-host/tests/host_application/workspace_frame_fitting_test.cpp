// Fitting a committed frame: minimum size, the fit's largest frame around the proposed centre, the
// square body and the refusals in their order.
#include "brightwake/host/host_application/workspace_frame_fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw::host {
namespace {

// The minimum size is in pixels while frames are fractions of the host, so 320 by 240 on a host of
// 1000 by 800 is 0.32 by 0.3. The fixed id appears in the refusal texts below.
WorkspaceSurfaceDescriptor surface_of(std::string aspect, std::optional<double> ratio, double min_w, double min_h) {
  WorkspaceSurfaceDescriptor s;
  s.id = "track";
  s.minimum_size = {min_w, min_h};
  s.aspect_policy = {std::move(aspect), ratio};
  return s;
}

constexpr NormalizedFrame kWhole{0, 0, 1, 1};

// A square body is sized from its width: 0.4 of 1000 px is 400 px, and 32 px of chrome make the
// height 432 px, or 0.432. When the bounds leave only 500 px of height, a width of 900 px comes
// down to 500 px, so both sides become 0.5.
TEST(WorkspaceFrameFitting, sizes_shapes_and_places_the_frame) {
  struct Case {
    const char* what;
    WorkspaceSurfaceDescriptor surface;
    WorkspaceFrameOperation operation;
    NormalizedFrame proposed;
    WorkspaceHostMeasurements host;
    NormalizedFrame expected;
  };
  // In the fit case the proposed 200 by 50 px is 4:1, so the largest frame in 1000 by 500 px is
  // 1000 by 250 px, or 1 by 0.5. Centred on (0.2, 0.15) it would start outside the host, so it is
  // moved to the origin.
  const Case cases[] = {
      {"minimum size, then pushed back inside", surface_of("freeform", {}, 320, 240), WorkspaceFrameOperation::move,
       {0.9, 0.9, 0.05, 0.05}, {kWhole, 1000, 800, 0}, {0.68, 0.7, 0.32, 0.3}},
      {"fit keeps the pixel shape and the centre", surface_of("freeform", {}, 320, 240),
       WorkspaceFrameOperation::fit_on_screen, {0.1, 0.1, 0.2, 0.1}, {kWhole, 1000, 500, 0}, {0, 0, 1, 0.5}},
      {"square body adds the chrome to the height", surface_of("square-body", 1.0, 10, 10),
       WorkspaceFrameOperation::resize, {0, 0, 0.4, 0.1}, {kWhole, 1000, 1000, 32}, {0, 0, 0.4, 0.432}},
      {"square body without a ratio is square", surface_of("square-body", {}, 10, 10),
       WorkspaceFrameOperation::resize, {0, 0, 0.4, 0.1}, {kWhole, 1000, 1000, 32}, {0, 0, 0.4, 0.432}},
      {"square body too tall gives way to the bounds", surface_of("square-body", 1.0, 10, 10),
       WorkspaceFrameOperation::resize, {0, 0, 0.9, 0.1}, {{0, 0, 1, 0.5}, 1000, 1000, 0}, {0, 0, 0.5, 0.5}},
      {"rounded to 12 decimals", surface_of("freeform", {}, 10, 10), WorkspaceFrameOperation::move,
       {1.0 / 3, 0.1, 0.2, 0.2}, {kWhole, 1000, 1000, 0}, {0.333333333333, 0.1, 0.2, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fitted = fit_workspace_frame(c.surface, c.operation, c.proposed, c.host);
    ASSERT_TRUE(fitted.ok()) << fitted.error();
    EXPECT_NEAR(fitted->x, c.expected.x, 1e-12);
    EXPECT_NEAR(fitted->y, c.expected.y, 1e-12);
    EXPECT_NEAR(fitted->width, c.expected.width, 1e-12);
    EXPECT_NEAR(fitted->height, c.expected.height, 1e-12);
    // The tolerance above cannot prove the rounding: an unrounded 1/3 differs from 0.333333333333
    // by only about 3.3e-13 and would pass. This exact comparison catches it.
    for (double v : {fitted->x, fitted->y, fitted->width, fitted->height}) {
      EXPECT_EQ(v, std::round(v * 1e12) / 1e12);
    }
  }
}

TEST(WorkspaceFrameFitting, refuses_in_the_order_of_its_checks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto freeform = surface_of("freeform", {}, 10, 10);
  struct Case {
    WorkspaceSurfaceDescriptor surface;
    NormalizedFrame proposed;
    WorkspaceHostMeasurements host;
    std::string error;
  };
  // A chrome height of -1 is refused, while 0 is accepted. The safe bounds are checked for finite
  // values just like the proposed frame, with the same message. A ratio of 0 is an error, although
  // a missing ratio simply means square.
  const Case cases[] = {
      // Measurements come first, even with a bad frame and a bad policy.
      {surface_of("tiled", {}, 10, 10), {nan, 0, 1, 1}, {kWhole, 1000, 800, -1},
       "workspace host measurements must be finite and positive"},
      {freeform, kWhole, {kWhole, 0, 800, 0}, "workspace host measurements must be finite and positive"},
      {freeform, {nan, 0, 1, 1}, {kWhole, 1000, 800, 0}, "workspace frame values must be finite"},
      {freeform, kWhole, {{0, 0, 1, INFINITY}, 1000, 800, 0}, "workspace frame values must be finite"},
      {surface_of("square-body", 0.0, 10, 10), kWhole, {kWhole, 1000, 800, 0},
       "workspace surface track has an invalid aspect ratio"},
      {surface_of("tiled", {}, 10, 10), kWhole, {kWhole, 1000, 800, 0},
       "workspace surface track has unsupported aspect policy tiled"},
  };
  for (const Case& c : cases) {
    auto fitted = fit_workspace_frame(c.surface, WorkspaceFrameOperation::move, c.proposed, c.host);
    ASSERT_FALSE(fitted.ok());
    EXPECT_EQ(fitted.error(), c.error);
  }
  // The same surface passes with good values, so the refusals above come from the bad values and
  // not from the shared setup.
  EXPECT_TRUE(fit_workspace_frame(freeform, WorkspaceFrameOperation::move, kWhole, {kWhole, 1000, 800, 0}).ok());
}

}  // namespace
}  // namespace bw::host
