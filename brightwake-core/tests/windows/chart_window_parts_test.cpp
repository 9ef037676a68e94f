// The polar and XY windows split their logs over an executor's parts: the payloads, their packed
// dots and grids, and the warnings and their order, are the same as when the logs run in order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/polar/polar_window_payload.h"
#include "brightwake/core/windows/xy/xy_window.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

// Five logs of speed, heel, course, wind angle (where the course is missing) and a magnetic heading
// (no declination in 1970, so its conversion to true fails on every log), and a log without any.
ResidentSession chart_fleet() {
  std::vector<std::string> logs;
  for (int boat = 0; boat < 5; ++boat) {
    const std::size_t rows = 300 + 40 * boat;
    std::vector<double> sog(rows), heel(rows), cog(rows), atw(rows), hdg(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const double r = static_cast<double>(i);
      sog[i] = 6 + boat * 0.4 + 3 * std::sin(r / (9.0 + boat));
      heel[i] = 10 * std::cos(r / (5.0 + boat)) + boat;
      cog[i] = i % 7 == 3 ? std::nan("") : std::fmod(r * (boat + 2), 360.0);
      atw[i] = std::fmod(r * 3, 360.0) - 180;
      hdg[i] = std::fmod(r * (boat + 1), 360.0);
    }
    logs.push_back(testing::session_log("boat-" + std::to_string(boat), rows,
                                        {testing::FixtureColumn{"sog", "value", "f64", sog, {}},
                                         testing::FixtureColumn{"heel", "value", "f64", heel, {}},
                                         testing::FixtureColumn{"cog", "value", "f64", cog, {}},
                                         testing::FixtureColumn{"atw", "value", "f64", atw, {}},
                                         testing::FixtureColumn{"hdg_mag", "value", "f64", hdg, {}}}));
  }
  logs.push_back(testing::value_log("bare", "depth", {1, 2, 3}));
  ResidentSession session = testing::load_session(logs);
  testing::define_value(session, testing::value_definition("sog", "kn"));
  testing::define_value(session, testing::value_definition("heel", "deg"));
  testing::define_value(session, testing::value_definition("hdg_mag", "deg", true));
  return session;
}

// The payload's text and packed bytes in order; the same in parts is expected.
template <class Build>
std::string expect_chart_same_in_parts(const std::string& name, Build build) {
  auto [a, b] = test::build_in_order_and_in_parts(chart_fleet, build);
  if (!a.ok() || !b.ok()) {
    ADD_FAILURE() << name;
    return "";
  }
  EXPECT_FALSE(a->packed.empty()) << name;
  EXPECT_EQ(a->packed, b->packed) << name;
  const std::string text = json::write_contract_compact(*a);
  EXPECT_EQ(text, json::write_contract_compact(*b)) << name;
  return text;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(ChartWindowParts, polar_and_xy_answer_the_same_in_parts) {
  for (const char* mode : {"dots", "heatmap", "boat_heatmap"}) {
    for (const double cadence : {0.0, 0.5}) {
      PolarWindowRequest polar;
      polar.contract_name = std::string(kPolarWindowRequestContract);
      polar.contract_version = 2;
      polar.display_mode = mode;
      polar.wind_angle_deg = 40;
      polar.render_cadence_hz = cadence;
      const std::string text =
          expect_chart_same_in_parts(std::string("polar ") + mode, [&](ResidentSession& s, Executor& e) {
            return build_polar_window_payload(s, polar, e);
          });
      // Every boat draws but the bare log.
      for (int boat = 0; boat < 5; ++boat) {
        EXPECT_EQ(occurrences(text, "\"boat-" + std::to_string(boat) + "\""), 1u) << mode;
      }
      EXPECT_EQ(occurrences(text, "\"bare\""), 0u) << mode;
    }
    XyWindowRequest xy;
    xy.contract_name = std::string(kXyWindowRequestContract);
    xy.contract_version = kXyWindowRequestVersion;
    xy.x_metric_key = "sog";
    xy.y_metric_key = "heel";
    xy.display_mode = mode;
    xy.render_cadence_hz = 0.5;
    expect_chart_same_in_parts(std::string("xy ") + mode, [&](ResidentSession& s, Executor& e) {
      return build_xy_window_payload(s, xy, e);
    });
  }
  // Every log warns once of its headings, in log order.
  XyWindowRequest headings;
  headings.contract_name = std::string(kXyWindowRequestContract);
  headings.contract_version = kXyWindowRequestVersion;
  headings.x_metric_key = "sog";
  headings.y_metric_key = "hdg_mag";
  headings.display_mode = "dots";
  headings.bearing_reference = "true";
  ResidentSession session = chart_fleet();
  test::ThreadPerPart threads(4);
  auto p = build_xy_window_payload(session, headings, threads);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p->diagnostics.size(), 5u);
  for (std::size_t i = 0; i < p->diagnostics.size(); ++i) {
    EXPECT_EQ(p->diagnostics[i].code, "xy_bearing_conversion_unavailable");
    EXPECT_EQ(p->diagnostics[i].message, "boat-" + std::to_string(i) + " hdg_mag bearing conversion is unavailable");
  }
}

}  // namespace
}  // namespace bw::core
