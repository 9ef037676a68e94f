// The built-in WMM-2025 document, its reading, the declination against magvar 2.2.0 and the resolver.
#include "brightwake/core/bearing_reference/geomagnetic_model.h"
#include "brightwake/core/numeric/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#include <limits>
#include <string>
#include <string_view>

namespace bw::core {
namespace {

// Replaces the coefficient rows of the built-in text with the given ones.
std::string model_with_rows(const std::string& rows) {
  std::string text(wmm_model_text());
  const std::size_t start = text.find("\"coefficients\"");
  return text.substr(0, start) + "\"coefficients\": [" + rows + "]}";
}

TEST(GeomagneticModel, builtin_document_is_the_published_text_and_loads_every_row) {
  const std::string_view text = wmm_model_text();
  EXPECT_EQ(text.size(), 3644u);
  EXPECT_EQ(text.find('\n'), text.find('\r') + 1);  // CR LF line ends
  EXPECT_TRUE(text.ends_with("}\r\n"));  // the last line ends as every other does
  EXPECT_EQ(text.find("\n\n"), std::string_view::npos);
  const auto& model = wmm_model();
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model.value().epoch, 2025.0);
  EXPECT_EQ(model.value().valid_before_decimal_year, 2030.0);
  EXPECT_EQ(model.value().max_degree, 12u);
  EXPECT_EQ(model.value().reference_radius_km, 6371.2);
  EXPECT_EQ(model.value().rows_used, 90u);
  EXPECT_EQ(&wmm_model(), &model);
  auto fresh = wmm_model_once_init();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value().rows_used, 90u);
}

TEST(GeomagneticModel, declination_agrees_with_magvar) {
  // Declinations (rounded to 0.01 degree) printed by brightwake-core/data/check_wmm2025_declinations.js.
  struct Case {
    double year, lat, lon, declination;
  } cases[] = {
      {2025, 0, 0, -4.02},          {2025.5, 51.5, -0.13, 0.99},   {2026.2, 40.7, -74, -12.49},
      {2027, -33.9, 151.2, 12.84},  {2027.7, 60.2, 24.9, 10.62},   {2028.3, -45, 170, 25.64},
      {2028.9, 35.7, 139.7, -8.02}, {2029.5, 64.1, -21.9, -10.21}, {2029.99, -54.8, -68.3, 11.35},
      {2026.8, 80, 0, 2.23},        {2025.1, -70, 120, -129.35},   {2028, 21.3, -157.9, 9.21},
  };
  for (const Case& c : cases) {
    auto d = wmm_declination_at(c.year, c.lat, c.lon);
    ASSERT_TRUE(d) << c.year << " " << c.lat << " " << c.lon;
    EXPECT_NEAR(*d, c.declination, 0.05) << c.year << " " << c.lat << " " << c.lon;
  }
}

TEST(GeomagneticModel, evaluation_refuses_inputs_outside_the_model) {
  EXPECT_TRUE(evaluate_wmm(2025.0, 10, 10, 0));
  EXPECT_FALSE(evaluate_wmm(2030.0, 10, 10, 0));
  EXPECT_FALSE(evaluate_wmm(2024.999, 10, 10, 0));
  EXPECT_FALSE(evaluate_wmm(kNan, 10, 10, 0));
  EXPECT_FALSE(evaluate_wmm(2026, 90.0001, 10, 0));
  EXPECT_FALSE(evaluate_wmm(2026, 10, 180.5, 0));
  EXPECT_FALSE(evaluate_wmm(2026, 10, 10, kNan));
  for (double lat : {90.0, -90.0}) {
    for (double lon : {-180.0, 0.0, 180.0}) {
      auto f = evaluate_wmm(2026, lat, lon, 0);
      ASSERT_TRUE(f) << lat << " " << lon;
      EXPECT_TRUE(std::isfinite(f->declination_deg) && std::isfinite(f->total)) << lat << " " << lon;
    }
  }
}

// Points evaluated together give each point's own declination to the bit, with invalid points (NaN)
// and the poles among them, and a tail shorter than a group.
TEST(GeomagneticModel, declinations_of_many_points_equal_each_point_alone) {
  std::vector<WmmPoint> points;
  std::uint64_t state = 12345;
  auto uniform = [&state](double lo, double hi) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + (hi - lo) * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 4002; ++i) {
    points.push_back({uniform(2025.0, 2029.999), uniform(-90.0, 90.0), uniform(-180.0, 180.0)});
  }
  // A track whose latitude repeats over runs of 1 to 9 points while time and longitude move on,
  // with a run at the pole and a run broken by an invalid point.
  for (int run = 0; run < 400; ++run) {
    const double lat = run == 37 ? 90.0 : 40.0 + run * 1e-5;
    for (int k = 0; k < 1 + (run * 5 + run / 9) % 9; ++k) {
      const double year = run == 52 && k == 2 ? 2030.0 : 2026.25 + static_cast<double>(points.size()) * 1e-9;
      points.push_back({year, lat, -5.0 - static_cast<double>(points.size()) * 1e-6});
    }
  }
  for (const WmmPoint& edge : std::initializer_list<WmmPoint>{{2026.5, 90.0, 10.0},
                                                              {2026.5, -90.0, -170.0},
                                                              {2024.9, 45.0, 7.0},
                                                              {2030.0, 45.0, 7.0},
                                                              {2026.0, kNan, 7.0},
                                                              {2026.0, 45.0, 180.5},
                                                              {kNan, 0.0, 0.0}}) {
    points.insert(points.begin() + 9, edge);
  }
  std::vector<double> out(points.size(), 0.0);
  wmm_declinations(points, out);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::optional<double> one = wmm_declination_at(points[i].decimal_year, points[i].lat_deg, points[i].lon_deg);
    if (!one) {
      EXPECT_TRUE(std::isnan(out[i])) << i;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(*one)) << i;
    }
  }
}

// A track's rows, as the model's column resolver answers them, against the resolver row by row:
// times crossing into 2026 and back, latitudes repeating as f32 values do, rows repeated, rows at
// one time and latitude but another longitude, and rows without a time or place or outside the
// model among them.
TEST(GeomagneticModel, column_declinations_equal_each_row_resolved_alone) {
  constexpr double kNewYear2026 = 1767225600000.0;
  std::vector<double> ts, lat, lon;
  for (int i = 0; i < 20000; ++i) {
    ts.push_back(kNewYear2026 - 1e6 + 100.0 * (i < 15000 ? i : i - 12000));
    lat.push_back(static_cast<float>(50 + i * 1e-6));
    lon.push_back(static_cast<float>(-1 - i * 1e-6));
  }
  for (int i = 3000; i < 3010; ++i) ts[i] = ts[2999], lat[i] = lat[2999], lon[i] = lon[2999];
  // One time and latitude at another longitude: a row some 860 m east, then one a
  // degree east.
  ts[3010] = ts[3011] = ts[2999], lat[3010] = lat[3011] = lat[2999];
  lon[3010] = lon[2999] + 0.012, lon[3011] = lon[2999] + 1.0;
  ts[100] = kNan;
  ts[101] = 1.9e12;  // 2030
  lat[102] = kNan;
  lon[103] = kNan;
  lat[104] = 91.0;
  lon[105] = -180.5;
  lat[106] = -90.0;
  lat[107] = -0.0;
  lat[108] = 0.0;
  std::vector<double> declinations(ts.size(), 0.0);
  std::vector<std::string_view> codes(ts.size());
  resolve_model_declinations(ts, lat, lon, declinations, codes);
  for (std::size_t i = 0; i < ts.size(); ++i) {
    DeclinationInput input;
    if (!std::isnan(ts[i])) input.timestamp_ms = ts[i];
    if (!std::isnan(lat[i])) input.lat = lat[i];
    if (!std::isnan(lon[i])) input.lon = lon[i];
    const DeclinationResult alone = resolve_declination(input);
    ASSERT_EQ(codes[i], alone.code.value_or("")) << i;
    if (alone.declination) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(declinations[i]), std::bit_cast<std::uint64_t>(*alone.declination)) << i;
    } else {
      EXPECT_TRUE(std::isnan(declinations[i])) << i;
    }
  }
  EXPECT_EQ(codes[100], "date_outside_wmm2025");
  EXPECT_EQ(codes[101], "date_outside_wmm2025");
  EXPECT_EQ(codes[102], "position_unavailable");
  EXPECT_EQ(codes[104], "wmm2025_input_invalid");
}

TEST(GeomagneticModel, field_components_are_consistent) {
  auto f = evaluate_wmm(2027.5, 45, 7, 0);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->horizontal, std::hypot(f->north, f->east), 1e-9);
  EXPECT_NEAR(f->total, std::hypot(f->horizontal, f->down), 1e-9);
  EXPECT_GT(f->down, 0);  // northern hemisphere: the field points down
  EXPECT_GT(f->total, 40000);
  EXPECT_LT(f->total, 55000);
}

TEST(GeomagneticModel, reading_refuses_malformed_documents) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {model_with_rows("[1, 0, 1, 0, 0]"), "invalid length 5, expected an array of length 6"},
      {model_with_rows("[1, 0, 1, 0, 0, 0, 0]"), "trailing characters"},
      {"\"model\"", "expected struct WmmModel"},
      {"[\"BrightwakeWmmModel\", 1, 2025]", "invalid length 3, expected struct WmmModel with 9 elements"},
      {std::string(wmm_model_text()).replace(std::string(wmm_model_text()).find("\"contractVersion\": 1"), 20,
                                             "\"contractVersion\": 1.0"),
       "invalid type: floating point `1.0`, expected u32"},
      // A member the model does not know is still held to the reader's numbers and commas.
      {std::string(wmm_model_text()).replace(0, 1, "{\"zz\": 1e400,"), "number out of range at line 1 column 12"},
      {std::string(wmm_model_text()).replace(0, 1, "{\"zz\": [1,],"), "trailing comma at line 1 column 11"},
  };
  for (const Case& c : cases) {
    auto read = deserialize_wmm_model(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
  // Loading names the built-in document and checks the contract after reading.
  auto bad = load_wmm_model("{");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("checked-in WMM2025 model must be valid JSON: ", 0), 0u) << bad.error();
  std::string v2(wmm_model_text());
  v2.replace(v2.find("\"contractVersion\": 1"), 20, "\"contractVersion\": 2");
  ASSERT_TRUE(deserialize_wmm_model(v2).ok());
  EXPECT_FALSE(load_wmm_model(v2).ok());
}

TEST(GeomagneticModel, rows_outside_the_degree_are_ignored) {
  const std::string rows =
      "[1, 0, -29351.8, 0.0, 12.0, 0.0], [13, 0, 5, 0, 0, 0], [2, 3, 5, 5, 0, 0], [0, 0, 5, 0, 0, 0], "
      "[-1, 0, 5, 0, 0, 0], [1.9, 1.2, -1410.8, 4545.4, 9.7, -21.5]";
  auto model = load_wmm_model(model_with_rows(rows));
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model.value().rows_used, 2u);  // [1, 0] and [1.9, 1.2] read as [1, 1]
  auto f = evaluate_wmm(model.value(), 2025, 0, 0, 0);
  ASSERT_TRUE(f);
  // A tilted dipole alone: at (0, 0) the declination is atan2(-h11, -g10).
  EXPECT_NEAR(f->declination_deg, std::atan2(-4545.4, 29351.8) * 57.29577951308232, 1e-9);
}

TEST(GeomagneticModel, resolver_prefers_a_logged_value_then_the_model) {
  auto ms = [](int y, int mo, int d, int h, int mi) {
    // Days from civil (proleptic Gregorian) for the test dates.
    const int yy = y - (mo <= 2);
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468;
    return days * 86400000.0 + (h * 60.0 + mi) * 60000.0;
  };
  struct Case {
    const char* name;
    DeclinationInput input;
    std::string source;
    std::optional<std::string> code;
  } cases[] = {
      {"logged outside the years", {12.5, std::nullopt, 2040.0, std::nullopt, std::nullopt}, "logged", std::nullopt},
      {"logged NaN falls to the model", {kNan, std::nullopt, 2026.0, 10.0, 10.0}, "wmm2025", std::nullopt},
      {"2025.0 inside", {std::nullopt, std::nullopt, 2025.0, 10.0, 10.0}, "wmm2025", std::nullopt},
      {"2030.0 outside", {std::nullopt, std::nullopt, 2030.0, 10.0, 10.0}, "unavailable", "date_outside_wmm2025"},
      {"no date", {std::nullopt, std::nullopt, std::nullopt, 10.0, 10.0}, "unavailable", "date_outside_wmm2025"},
      {"last minute of 2029", {std::nullopt, ms(2029, 12, 31, 23, 59), std::nullopt, 10.0, 10.0}, "wmm2025",
       std::nullopt},
      {"first minute of 2030", {std::nullopt, ms(2030, 1, 1, 0, 0), std::nullopt, 10.0, 10.0}, "unavailable",
       "date_outside_wmm2025"},
      {"absurd timestamp", {std::nullopt, 1e300, std::nullopt, 10.0, 10.0}, "unavailable", "date_outside_wmm2025"},
      {"NaN year, timestamp used", {std::nullopt, ms(2026, 7, 1, 0, 0), kNan, 10.0, 10.0}, "wmm2025", std::nullopt},
      {"no position", {std::nullopt, std::nullopt, 2026.0, 10.0, std::nullopt}, "unavailable",
       "position_unavailable"},
      {"latitude past the pole", {std::nullopt, std::nullopt, 2026.0, 90.0001, 10.0}, "unavailable",
       "wmm2025_input_invalid"},
      {"poles and date line", {std::nullopt, std::nullopt, 2026.0, -90.0, 180.0}, "wmm2025", std::nullopt},
  };
  for (const Case& c : cases) {
    DeclinationResult r = resolve_declination(c.input);
    EXPECT_EQ(r.source, c.source) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.resolved, !c.code) << c.name;
    EXPECT_EQ(r.declination.has_value(), !c.code) << c.name;
  }
}

}  // namespace
}  // namespace bw::core
