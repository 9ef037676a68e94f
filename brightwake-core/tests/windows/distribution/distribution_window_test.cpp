// The distribution window's payload: one curve per visible boat on the fleet's domain, the empty
// reasons, the circular domain of bearings, the kept samples between display-only requests, and
// the request and payload as JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/distribution/distribution_window.h"
#include "brightwake/json/record.h"
#include "windows/statistics_window_fixture.h"

namespace bw::core {
namespace {

using testing::commit_rows;
using testing::define_value;
using testing::load_session;
using testing::value_definition;
using testing::value_log;

// Height of a Gaussian of width 1 at its centre. Divided by a bandwidth h it gives the centre
// height of a Gaussian of width h, which is how the first test builds its expected curve.
constexpr double kInvSqrtTwoPi = 0.3989422804014327;

// Sets the contract fields and the metric key. Everything else keeps the request's own defaults,
// so a test overrides just the settings it depends on.
DistributionWindowRequest distribution_request(std::string key) {
  DistributionWindowRequest r;
  r.contract_name = "BrightwakeDistributionWindowRequest";
  r.contract_version = 2;
  r.metric_key = std::move(key);
  return r;
}

// Builds a payload that is meant to succeed. It uses EXPECT rather than ASSERT because gtest's
// ASSERT macros can't be used in a function that returns a value. On a refusal the test is marked
// failed with the first error's message, and the caller goes on with a default payload, so callers
// still check sizes before they index.
DistributionWindowPayload build_ok(ResidentSession& session, const DistributionWindowRequest& request) {
  auto payload = build_distribution_window_payload(session, request);
  EXPECT_TRUE(payload.ok()) << (payload ? "" : payload.error().front().message);
  return payload ? std::move(*payload) : DistributionWindowPayload{};
}

TEST(DistributionWindow, constant_metric_gives_one_bin) {
  ResidentSession session = load_session({value_log("a", "sog", std::vector<double>(40, 12.0))});
  define_value(session, value_definition("sog", "kn"));
  const DistributionWindowPayload p = build_ok(session, distribution_request("sog"));
  EXPECT_EQ(p.empty_reason, "");
  EXPECT_EQ(p.selected_sample_count, 40u);
  // Both ends are optional, so they are checked before the dereferences below; an empty payload
  // leaves them unset.
  ASSERT_TRUE(p.domain_minimum && p.domain_maximum);
  EXPECT_DOUBLE_EQ(*p.domain_minimum, 11.88);  // lo = hi = 12 widened by 1 %
  EXPECT_DOUBLE_EQ(*p.domain_maximum, 12.12);
  ASSERT_EQ(p.series.size(), 1u);
  const DistributionSeries& s = p.series[0];
  // One sample value: every sample is one bin, so the curve is one Gaussian of the fallback width.
  const double h = 0.24 / 80;
  EXPECT_NEAR(s.bandwidth, h, 1e-15);
  EXPECT_EQ(p.grid_points, 500u);  // ceil(8 x 80) + 1 limited to 500
  ASSERT_EQ(s.density_values.size(), 500u);
  // A stride of 37 checks 14 of the 500 points. Most lie so far from 12 that the density is
  // practically 0; k = 259 is the telling one, 9.5 grid steps above 12, so z is about 1.5 and the
  // density about 42 against a centre height of about 133.
  for (std::size_t k = 0; k < p.grid_values.size(); k += 37) {
    const double z = (p.grid_values[k] - 12.0) / h;
    EXPECT_NEAR(s.density_values[k], static_cast<float>(std::exp(-0.5 * z * z) * kInvSqrtTwoPi / h), 1e-3) << k;
  }
  // An even number of grid points puts 12 halfway between points 249 and 250, so the peak can't be
  // 12 itself. One grid step is 0.24 / 499, which leaves room for either neighbour.
  EXPECT_NEAR(s.peak_value, 12.0, 0.24 / 499);
  EXPECT_EQ(s.minimum, 12.0);
  EXPECT_EQ(s.maximum, 12.0);
  EXPECT_EQ(s.median, 12.0);
  EXPECT_EQ(s.sample_count, 40u);
  EXPECT_EQ(s.cropped_sample_count, 40u);
  EXPECT_EQ(p.maximum_density, s.maximum_density);
}

TEST(DistributionWindow, a_single_sample_takes_the_width_divided_by_eighty) {
  // Domain [0, 3]: 3 / 80 is 0.0375, 3 times a rounded 1/80 is one unit in the last place above.
  ResidentSession session = load_session({value_log("a", "sog", {0.0}), value_log("b", "sog", {3.0})});
  define_value(session, value_definition("sog", "kn"));
  DistributionWindowRequest request = distribution_request("sog");
  // Cropping at 0 and 100 % keeps the domain on the outermost samples, which makes its width
  // exactly 3.
  request.crop_low_pct = 0;
  request.crop_high_pct = 100;
  const DistributionWindowPayload p = build_ok(session, request);
  ASSERT_EQ(p.series.size(), 2u);
  // An exact comparison on purpose: a tolerance would hide the difference of one unit in the last
  // place between dividing by 80 and multiplying by a rounded 1/80. Each log has one sample and so
  // no spread of its own, which is why both take the width from the shared domain.
  for (const DistributionSeries& s : p.series) EXPECT_EQ(s.bandwidth, 3.0 / 80) << s.log_id;
}

TEST(DistributionWindow, a_tie_keeps_the_first_peak) {
  // Samples 0 to 49 on the grid 0, 1, ..., 49: the exact sums at 24 and 25 are equal.
  std::vector<double> index(50);
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<double>(i);
  ResidentSession session = load_session({value_log("a", "point_index", index)});
  define_value(session, value_definition("point_index", ""));
  DistributionWindowRequest request = distribution_request("point_index");
  request.crop_low_pct = 0;
  request.crop_high_pct = 100;
  request.resolution_mode = DistributionResolutionMode::manual;
  // Fifty points over [0, 49] give a step of 49 / 49 = 1, so grid point k lies on sample k.
  request.manual_grid_points = 50;
  request.bandwidth_multiplier = 2;
  const DistributionWindowPayload p = build_ok(session, request);
  ASSERT_EQ(p.series.size(), 1u);
  EXPECT_EQ(p.grid_values[24], 24.0);
  // The samples are symmetric about 24.5, so 24 and 25 mirror each other. This equality has to
  // hold for the next check to mean anything: with a real tie, a later point that is merely equal
  // must not replace the peak already found.
  EXPECT_EQ(p.series[0].density_values[24], p.series[0].density_values[25]);
  EXPECT_EQ(p.series[0].peak_value, 24.0);
}

TEST(DistributionWindow, an_unconvertible_direction_warns_once_per_log_not_per_sample) {
  // A magnetic heading in 1970 (the fixture's times): no declination, so no true bearing.
  std::vector<double> many(1000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i % 360);
  ResidentSession session = load_session({value_log("a", "hdg_mag", many), value_log("b", "hdg_mag", {1, 2})});
  define_value(session, value_definition("hdg_mag", "deg", true));
  const DistributionWindowPayload p = build_ok(session, distribution_request("hdg_mag"));
  // Log a has 1000 samples and log b has 2, yet each adds one warning, in log order.
  ASSERT_EQ(p.diagnostics.size(), 2u);
  EXPECT_EQ(p.diagnostics[0].code, "bearing_conversion_unavailable");
  EXPECT_EQ(p.diagnostics[0].query_id, "a");
  EXPECT_EQ(p.diagnostics[1].query_id, "b");
  EXPECT_EQ(p.selected_sample_count, 0u);
  EXPECT_EQ(p.empty_reason, "no_selected_samples");
  // A display-only request reuses the kept samples and warns again, once.
  DistributionWindowRequest wider = distribution_request("hdg_mag");
  wider.crop_low_pct = 0;
  // The crop doesn't affect which samples are read, so the conversion isn't run again. The
  // warnings therefore have to be kept with the samples, or the second payload would be empty with
  // no explanation.
  EXPECT_EQ(build_ok(session, wider).diagnostics.size(), 2u);
}

TEST(DistributionWindow, curves_share_the_cropped_domain_and_integrate_to_one) {
  std::vector<double> a, b;
  for (int i = 0; i <= 100; ++i) a.push_back(i * 0.1);       // 0 .. 10
  for (int i = 0; i <= 100; ++i) b.push_back(5 + i * 0.1);   // 5 .. 15
  ResidentSession session = load_session({value_log("a", "sog", a), value_log("b", "sog", b)});
  define_value(session, value_definition("sog", "kn"));
  DistributionWindowRequest request = distribution_request("sog");
  request.crop_low_pct = 0;
  request.crop_high_pct = 100;
  request.resolution_mode = DistributionResolutionMode::manual;
  request.manual_grid_points = 500;
  const DistributionWindowPayload p = build_ok(session, request);
  EXPECT_EQ(*p.domain_minimum, 0.0);
  EXPECT_NEAR(*p.domain_maximum, 15.0, 1e-9);
  ASSERT_EQ(p.grid_values.size(), 500u);
  ASSERT_EQ(p.series.size(), 2u);
  for (const DistributionSeries& s : p.series) {
    EXPECT_EQ(s.cropped_sample_count, 101u);
    EXPECT_NEAR(s.median, s.log_id == "a" ? 5.0 : 10.0, 1e-9);
    // For n evenly spaced values the variance is (n² - 1) / 12 steps squared. Here that is 10200 /
    // 12 = 850, so sigma is about 29.15 steps of 0.1, or 2.915. Both logs have the same spacing
    // and count, so one value serves both, and the bandwidth comes to about 1.228.
    const double sigma = std::sqrt((101.0 * 101.0 - 1) / 12.0) * 0.1;  // population deviation of the even steps
    EXPECT_NEAR(s.bandwidth, 1.06 * sigma * std::pow(101.0, -0.2), 1e-9);
  }
  // A wide domain against the bandwidth: the area under a middle curve is close to 1.
  DistributionWindowRequest wide = request;
  wide.crop_low_pct = 0;
  // Log b is there to stretch the shared domain to [-20, 30]. Log a's curve, centred on 5, then
  // has its tails well inside the grid. In the session above the curves reach the domain's edge
  // and lose area there, so their sum would fall short of 1.
  ResidentSession one = load_session({value_log("a", "sog", {4, 5, 5, 6}), value_log("b", "sog", {-20, 30})});
  const DistributionWindowPayload q = build_ok(one, wide);
  const double step = q.grid_values[1] - q.grid_values[0];
  double area = 0;
  // A plain Riemann sum is enough because the density is almost 0 at both ends of the grid.
  for (const float d : q.series[0].density_values) area += d * step;
  EXPECT_NEAR(area, 1.0, 1e-3);

  // Cropping at 10 and 90 % leaves the extremes out of the curves but not out of the counts.
  request.crop_low_pct = 10;
  request.crop_high_pct = 90;
  const DistributionWindowPayload cropped = build_ok(session, request);
  // The rank is 0.1 x 201 = 20.1. Sorted sample 20 is 2.0 and sample 21 is 2.1, so interpolating
  // by 0.1 gives 2.01.
  EXPECT_NEAR(*cropped.domain_minimum, 2.01, 1e-9);   // pooled 202 samples: rank 20.1
  // The same at the top: rank 0.9 x 201 = 180.9, between 12.9 and 13.0, gives 12.99.
  EXPECT_NEAR(*cropped.domain_maximum, 12.99, 1e-9);
  EXPECT_EQ(cropped.series[0].sample_count, 101u);
  // Log a's 21 samples from 0 to 2.0 lie below 2.01, so they drop out of its curve.
  EXPECT_LT(cropped.series[0].cropped_sample_count, 101u);
  EXPECT_EQ(cropped.selected_sample_count, 202u);
}

TEST(DistributionWindow, empty_reasons_in_order) {
  struct Case {
    const char* name;
    std::vector<std::string> logs;
    std::string key;
    bool hide_a = false;
    bool select_nothing_of_a = false;
    std::string reason;
    std::uint64_t visible = 0;
    std::uint64_t unavailable = 0;
  };
  // Each row changes one thing about a small session. A log without samples counts as not visible,
  // while a log that lacks the column counts as both visible and unavailable. A log outside the
  // selection is still visible and its metric is available.
  const Case cases[] = {
      {"no open logs", {}, "sog", false, false, "no_open_logs", 0, 0},
      {"hidden", {value_log("a", "sog", {1, 2})}, "sog", true, false, "no_visible_logs", 0, 0},
      {"empty log", {value_log("a", "sog", {})}, "sog", false, false, "no_visible_logs", 0, 0},
      {"no such column", {value_log("a", "sog", {1, 2})}, "heel", false, false, "value_unavailable", 1, 1},
      {"selection leaves the log out", {value_log("a", "sog", {1, 2})}, "sog", false, true, "no_selected_samples", 1, 0},
      {"data", {value_log("a", "sog", {1, 2, 3})}, "sog", false, false, "", 1, 0},
  };
  for (const Case& c : cases) {
    ResidentSession session = load_session(c.logs);
    DistributionWindowRequest request = distribution_request(c.key);
    if (c.hide_a) request.fleet_role_scope.assignments.push_back({"a", FleetRole::hidden});
    // No log here has the id 999, so a selection exists but takes no rows from log a. Without any
    // commit, all rows would count, as in the "data" row.
    if (c.select_nothing_of_a) commit_rows(session, {{999, 0, 1}});
    const DistributionWindowPayload p = build_ok(session, request);
    EXPECT_EQ(p.empty_reason, c.reason) << c.name;
    EXPECT_EQ(p.visible_log_count, c.visible) << c.name;
    EXPECT_EQ(p.unavailable_metric_log_count, c.unavailable) << c.name;
    // The series list is empty exactly when a reason is given, so a reader can rely on either one.
    EXPECT_EQ(p.series.empty(), !c.reason.empty()) << c.name;
    if (!c.reason.empty()) {
      // A payload without curves still reports a grid point count.
      EXPECT_EQ(p.grid_points, 200u) << c.name;
    }
  }
}

TEST(DistributionWindow, bearings_take_one_turn_from_the_widest_gap) {
  ResidentSession session = load_session({value_log("a", "cog", {350, 355, 5, 10})});
  define_value(session, value_definition("cog", "deg", true));
  const DistributionWindowPayload p = build_ok(session, distribution_request("cog"));
  // Sorted, the bearings are 5, 10, 350, 355. The widest gap is the 340 degrees from 10 to 350,
  // and the turn starts where that gap ends.
  EXPECT_EQ(p.metric.circular_origin_deg, 350.0);
  EXPECT_TRUE(p.metric.is_bearing);
  // Comparing the optional directly also fails when it is unset. The domain is the full turn from
  // the origin, 350 + 360 = 710, not just the span of the samples.
  EXPECT_EQ(p.domain_minimum, 350.0);
  EXPECT_EQ(p.domain_maximum, 710.0);
  ASSERT_EQ(p.series.size(), 1u);
  EXPECT_EQ(p.series[0].minimum, 350.0);
  // Bearings below the origin are raised by 360, so 5 and 10 become 365 and 370. The samples read
  // 350, 355, 365, 370 and the median is (355 + 365) / 2 = 360, which is north; unraised values
  // would give 180.
  EXPECT_EQ(p.series[0].maximum, 370.0);
  EXPECT_EQ(p.series[0].median, 360.0);
  EXPECT_TRUE(p.diagnostics.empty());
}

TEST(DistributionWindow, display_settings_reuse_the_samples_a_selection_change_reads_again) {
  ResidentSession session = load_session({value_log("a", "sog", {1, 2, 3, 4}), value_log("b", "sog", {5, 6})});
  DistributionWindowRequest request = distribution_request("sog");
  build_ok(session, request);
  const auto first = session.distribution_cache;
  ASSERT_TRUE(first);
  request.crop_low_pct = 20;
  request.speed_unit = "ms";
  build_ok(session, request);
  EXPECT_EQ(session.distribution_cache, first);
  commit_rows(session, {{session.log_order[0], 0, 2}});
  const DistributionWindowPayload selected = build_ok(session, request);
  EXPECT_NE(session.distribution_cache, first);
  EXPECT_EQ(selected.selected_sample_count, 2u);  // log b is outside the selection
  // Log b already contributes no samples, but hiding it still replaces the cache: the roles count,
  // not just the resulting samples.
  request.fleet_role_scope.assignments.push_back({"b", FleetRole::hidden});
  // Taken before the build, since the build replaces what the session holds.
  const auto before_hiding = session.distribution_cache;
  build_ok(session, request);
  EXPECT_NE(session.distribution_cache, before_hiding);
  // A refused request leaves the kept samples alone.
  request.manual_grid_points = 205;
  const auto kept = session.distribution_cache;
  // Called directly because build_ok would report the expected refusal as a failure. The count is
  // refused although this request never sets the manual mode.
  EXPECT_FALSE(build_distribution_window_payload(session, request).ok());
  EXPECT_EQ(session.distribution_cache, kept);
}

TEST(DistributionWindow, reads_the_request_and_writes_the_payload) {
  struct Case {
    const char* text;
    // Matched as a substring of the error, so the reader may add text around it.
    const char* refusal;  // nullptr: reads
    DistributionResolutionMode mode = DistributionResolutionMode::automatic;
  };
  // A mode is a bare name or an object of one name holding null. The array form is positional: in
  // ["N",2,"sog"] the three missing settings after the key have defaults, and reading stops at
  // index 6, the mode, which has none. That is the 6 in the message.
  const Case cases[] = {
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":"auto"})", nullptr},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":{"manual":null}})", nullptr,
       DistributionResolutionMode::manual},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog"})", "missing field `resolutionMode`"},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":"Auto"})",
       "unknown variant `Auto`, expected `auto` or `manual`"},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":null})", "expected value"},
      // Neither a name nor an object of one name holding null: the same refusal, whatever the value.
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":{"manual":1}})", "expected value"},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":{"manual":{}}})",
       "expected value"},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":{"auto":"x"}})", "expected value"},
      {R"({"contractName":"N","contractVersion":2,"metricKey":"sog","resolutionMode":["auto"]})", "expected value"},
      {R"(["N",2,"sog"])", "invalid length 6, expected struct DistributionWindowRequest with 11 elements"},
      {R"(["N",2,"sog",1,99,1,"manual"])", nullptr, DistributionResolutionMode::manual},
  };
  for (const Case& c : cases) {
    auto read = json::read_contract_from_text<DistributionWindowRequest>(c.text);
    if (c.refusal) {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_NE(read.error().find(c.refusal), std::string::npos) << read.error();
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
    EXPECT_EQ(read->resolution_mode, c.mode);
    // The accepted texts either leave these settings out or, in the array row, spell out the same
    // values, so one set of expectations fits them all.
    EXPECT_EQ(read->crop_low_pct, 1.0);
    EXPECT_EQ(read->crop_high_pct, 99.0);
    EXPECT_EQ(read->bandwidth_multiplier, 1.0);
    EXPECT_EQ(read->manual_grid_points, 200u);
    EXPECT_EQ(read->speed_unit, "kn");
    EXPECT_EQ(read->bearing_reference, "true");
  }

  ResidentSession none = load_session({});
  const std::string empty = json::write_contract_compact(build_ok(none, distribution_request("sog")));
  EXPECT_NE(empty.find(R"("emptyReason":"no_open_logs")"), std::string::npos);
  // Unset ends are written as null, not left out. The compact form has no spaces, so this search
  // also pins the two fields' names and their order.
  EXPECT_NE(empty.find(R"("domainMinimum":null,"domainMaximum":null)"), std::string::npos);
  EXPECT_NE(empty.find(R"("resolutionMode":"auto")"), std::string::npos);
  ResidentSession session = load_session({value_log("a", "sog", {1, 2, 3})});
  const std::string text = json::write_contract_compact(build_ok(session, distribution_request("sog")));
  EXPECT_NE(text.find(R"("emptyReason":"",)"), std::string::npos);
  // No role was assigned to log a, so it is written as normal with order 0.
  EXPECT_NE(text.find(R"("fleetRole":"normal","fleetRoleOrder":0,)"), std::string::npos);
}

}  // namespace
}  // namespace bw::core
