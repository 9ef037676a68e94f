// The segments, distribution and boxplot windows split their logs over an executor's parts: the
// payloads, warnings and their order included, are the same as when the logs run in order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/core/windows/distribution/distribution_window.h"
#include "brightwake/core/windows/values_segments/segments_window.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

// Five logs of speeds and magnetic headings (no declination in 1970, so one warning per log) and
// one log without either column.
ResidentSession fleet() {
  std::vector<std::string> logs;
  for (int boat = 0; boat < 5; ++boat) {
    std::vector<double> sog(400), hdg(400);
    for (std::size_t i = 0; i < sog.size(); ++i) {
      sog[i] = 6 + boat * 0.3 + std::sin(static_cast<double>(i) / (7.0 + boat));
      hdg[i] = std::fmod(static_cast<double>(i * (boat + 1)), 360.0);
    }
    logs.push_back(testing::session_log("boat-" + std::to_string(boat), sog.size(),
                                        {testing::FixtureColumn{"sog", "value", "f64", sog, {}},
                                         testing::FixtureColumn{"hdg_mag", "value", "f64", hdg, {}}}));
  }
  logs.push_back(testing::value_log("bare", "heel", {1, 2, 3}));
  ResidentSession session = testing::load_session(logs);
  testing::define_value(session, testing::value_definition("sog", "kn"));
  testing::define_value(session, testing::value_definition("hdg_mag", "deg", true));
  return session;
}

// The payload's text in order; the same text in parts is expected.
template <class Build>
std::string expect_same_in_parts(const char* name, Build build) {
  auto [a, b] = test::build_in_order_and_in_parts(fleet, build);
  if (!a.ok() || !b.ok()) {
    ADD_FAILURE() << name;
    return "";
  }
  const std::string text = json::write_contract_compact(*a);
  EXPECT_EQ(text, json::write_contract_compact(*b)) << name;
  return text;
}

TEST(StatisticsWindowParts, segments_distribution_and_boxplot_answer_the_same_in_parts) {
  for (const char* key : {"sog", "hdg_mag"}) {
    SegmentsWindowRequest segments;
    segments.contract_name = "BrightwakeSegmentsWindowRequest";
    segments.contract_version = 1;
    segments.metric_key = key;
    segments.mode = "max";
    segments.bearing_reference = "true";
    segments.duration_seconds = {0, 5, 20};
    segments.sort = {"duration", 0, "desc"};
    expect_same_in_parts("segments", [&](ResidentSession& s, Executor& e) {
      return build_segments_window_payload(s, segments, e);
    });
    DistributionWindowRequest distribution;
    distribution.contract_name = "BrightwakeDistributionWindowRequest";
    distribution.contract_version = 2;
    distribution.metric_key = key;
    expect_same_in_parts("distribution", [&](ResidentSession& s, Executor& e) {
      return build_distribution_window_payload(s, distribution, e);
    });
  }
  BoxplotWindowRequest boxplot;
  boxplot.contract_name = "BrightwakeBoxplotWindowRequest";
  boxplot.contract_version = 1;
  boxplot.metric_keys = {"hdg_mag", "sog", "heel"};
  const std::string text = expect_same_in_parts("boxplot", [&](ResidentSession& s, Executor& e) {
    return build_boxplot_window_payload(s, boxplot, e);
  });
  // Every log warns once of its headings, in log order, and the bare log lacks sog.
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = text.find("bearing_conversion_unavailable", at)) != std::string::npos; ++at) ++warnings;
  EXPECT_EQ(warnings, 5u);
  EXPECT_NE(text.find("Metric sog is unavailable for log bare"), std::string::npos);
}

}  // namespace
}  // namespace bw::core
