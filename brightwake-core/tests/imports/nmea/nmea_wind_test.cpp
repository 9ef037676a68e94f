// Real NMEA recordings that carry the instrument's true wind angle (MWV with reference T): the wind
// recompute at the median instrument wind direction puts the wind on the same side of the boat as the
// instrument does, on at least 95% of the moving rows with a true wind angle of 30 to 150 degrees
// whose instrument wind lies within 20 degrees of that median. Over whole races the wind of two of the
// recordings turns by 70 and 90 degrees; there a single direction cannot hold the side (87% and 89%).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/nmea/nmea_sentence.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/wind/derived_wind_columns.h"
#include "imports/import_test_support.h"

namespace bw::core {
namespace {

constexpr double kMsPerDay = 86'400'000;
constexpr float kMovingKnots = 1.0f;
// Rows whose instrument wind direction lies this close to the log's median direction.
constexpr double kSteadyWindDeg = 20.0;

double wrap180(double a) {
  double r = std::fmod(a + 180.0, 360.0);
  if (r < 0) r += 360.0;
  return r - 180.0;
}

// The instrument's true wind angle (degrees, -180..180, positive from starboard) at each time of day of
// a fix sentence: the last MWV T after that fix.
std::unordered_map<std::int64_t, double> instrument_wind_angles(const std::vector<std::uint8_t>& bytes) {
  std::unordered_map<std::int64_t, double> out;
  std::optional<std::int64_t> fix_time;
  const std::string text(bytes.begin(), bytes.end());
  for (std::string_view line : split_text_lines(text)) {
    const NmeaLineOutcome o = decode_nmea_line(line);
    if (o.kind == NmeaLineKind::sentence && o.update.fixSentence && o.update.timeOfDayMs) fix_time = o.update.timeOfDayMs;
    if (o.kind != NmeaLineKind::sentence || o.update.values.sentenceType != "MWV" || !fix_time) continue;
    const std::vector<std::string> f = split_delimited_line(line.substr(0, line.find('*')), U',');
    if (f.size() < 6 || f[2] != "T" || f[5].substr(0, 1) != "A") continue;
    if (auto angle = parse_finite_number_cell(f[1])) out[*fix_time] = wrap180(*angle);
  }
  return out;
}

TEST(NmeaWind, recomputed_wind_angle_keeps_the_instruments_side) {
  const std::filesystem::path dir = test::testdata_dir() / "nmea0183";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "test data absent: " << dir;
  const char* files[] = {
      "anemomind_Irene_2008-05-21_regate_IreneLog_garbage_lines.txt",
      "anemomind_Irene_2008-05-28_regate_IreneLog.txt",
      "anemomind_Irene_2008-06-18_regate_IreneLog.txt",
      "anemomind_Irene_2014-06-19_NMEA0002.TXT",
      "anemomind_Irene_2014-06-27_ClassiqueRothschild_NMEA0000.TXT",
      "anemomind_psaros33_2014-08-05_NMEA0011_noVHW.TXT",
      "anemomind_psaros33_2014-08-27_NMEA0003.TXT",
      "signalk_gofree-merrimac.log",
  };
  std::size_t compared_total = 0, agreeing_total = 0, whole_compared_total = 0, whole_agreeing_total = 0;
  for (const char* file : files) {
    const std::vector<std::uint8_t> bytes = test::read_file(dir / file);
    auto log = parse_nmea(bytes, file, std::nullopt);
    ASSERT_TRUE(log.ok()) << file << ": " << log.error();
    const std::vector<double> ts = test::f64_column(log->coreColumns.ts);
    const std::vector<float> cog = test::value_column(*log, "cog");
    const std::vector<float> heading = test::value_column(*log, "heading");
    const std::vector<float> sog = test::value_column(*log, "sog");
    ASSERT_EQ(cog.size(), ts.size()) << file;
    ASSERT_EQ(heading.size(), ts.size()) << file;
    const auto angles = instrument_wind_angles(bytes);

    std::vector<double> twa(ts.size(), NAN);
    std::vector<double> row_twd(ts.size(), NAN);
    std::vector<double> twd;
    for (std::size_t r = 0; r < ts.size(); ++r) {
      const auto found = angles.find(static_cast<std::int64_t>(std::fmod(ts[r], kMsPerDay)));
      if (found == angles.end()) continue;
      twa[r] = found->second;
      if (!std::isfinite(heading[r])) continue;
      row_twd[r] = heading[r] + found->second;
      twd.push_back(row_twd[r]);
    }
    ASSERT_FALSE(twd.empty()) << file;
    // The median direction, taken around the first one so that north does not split it.
    const double reference = twd.front();
    for (double& d : twd) d = wrap180(d - reference);
    std::nth_element(twd.begin(), twd.begin() + static_cast<std::ptrdiff_t>(twd.size() / 2), twd.end());
    const double median = reference + twd[twd.size() / 2];

    WindKernelInput input;
    input.rows = ts.size();
    input.wind_deg = median;
    input.ts = {SourceScalar::f64, log->coreColumns.ts.data(), ts.size()};
    input.cog = {SourceScalar::f32, reinterpret_cast<const std::uint8_t*>(cog.data()), cog.size()};
    auto wind = compute_wind_columns(std::move(input));
    ASSERT_TRUE(wind.ok()) << wind.error();
    const std::vector<float>* atw = nullptr;
    for (std::size_t i = 0; i < wind->columns.size(); ++i) {
      if (wind->columns[i].name == "atw") atw = &wind->buffers[i];
    }
    ASSERT_TRUE(atw) << file;
    std::size_t compared = 0, agreeing = 0, all_compared = 0, all_agreeing = 0;
    for (std::size_t r = 0; r < ts.size(); ++r) {
      const double a = std::fabs(twa[r]);
      // A boat that is not moving has no course to measure the wind from.
      if (!(a >= 30 && a <= 150) || !std::isfinite((*atw)[r]) || !(sog[r] >= kMovingKnots)) continue;
      const bool same_side = ((*atw)[r] > 0) == (twa[r] > 0);
      ++all_compared;
      all_agreeing += same_side ? 1 : 0;
      // One direction for the whole log describes the wind only while the wind blows from near it.
      if (!(std::fabs(wrap180(row_twd[r] - median)) <= kSteadyWindDeg)) continue;
      ++compared;
      agreeing += same_side ? 1 : 0;
    }
    if (all_compared == 0) {
      std::printf("%s: the boat does not move\n", file);
      continue;
    }
    std::printf("%s: %zu of %zu rows (%.1f%%) on the instrument's side; within %.0f degrees of the median wind %zu of "
                "%zu (%.1f%%)\n",
                file, all_agreeing, all_compared, 100.0 * all_agreeing / all_compared, kSteadyWindDeg, agreeing,
                compared, 100.0 * agreeing / compared);
    EXPECT_GE(static_cast<double>(agreeing) / static_cast<double>(compared), 0.95) << file;
    compared_total += compared;
    agreeing_total += agreeing;
    whole_compared_total += all_compared;
    whole_agreeing_total += all_agreeing;
  }
  const double share = static_cast<double>(agreeing_total) / static_cast<double>(compared_total);
  std::printf("all recordings: %zu of %zu rows (%.1f%%); whole races %zu of %zu rows (%.1f%%)\n", agreeing_total,
              compared_total, 100 * share, whole_agreeing_total, whole_compared_total,
              100.0 * static_cast<double>(whole_agreeing_total) / static_cast<double>(whole_compared_total));
  EXPECT_GE(share, 0.95);
}

}  // namespace
}  // namespace bw::core
