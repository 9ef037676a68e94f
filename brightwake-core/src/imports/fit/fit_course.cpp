// Course over ground of FIT rows: a developer course field when a device wrote one, else from positions.
#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/numeric/great_circle.h"

namespace bw::core {

namespace {

// Gives each FIT row a course over ground and marks where it came from. check_fit_source_cog picks
// a device's own course out of a message's developer fields, and fill_fit_course_over_ground
// prefers that value over the one derive_fit_courses works out from positions. Derivation goes
// from rows to groups of equal timestamps, then to stretches without a long gap, then to runs at
// one position, and takes bearings between neighbouring runs. Rows must already be in time order,
// as grouping and steps compare neighbours only.
constexpr double kMinGapThresholdMs = 60000.0;


// A hundred times the median positive step within a segment, but at least a minute. Steps of 1000
// ms give 100000 ms; steps of 500 ms give 50000, which is raised to 60000. With no usable step the
// minimum stands.
double gap_threshold_ms(std::span<const FitActivityRow> rows) {
  std::vector<double> steps;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double dt = rows[i].timestamp - rows[i - 1].timestamp;
    if (dt > 0 && rows[i].segment == rows[i - 1].segment) steps.push_back(dt);
  }
  if (steps.empty()) return kMinGapThresholdMs;
  const std::size_t mid = steps.size() / 2;
  std::nth_element(steps.begin(), steps.begin() + mid, steps.end());
  double median = steps[mid];
  // nth_element leaves the smaller steps before `mid`, so with an even count the lower middle is
  // their maximum. For 1000, 1000, 3000, 5000 the middles are 1000 and 3000 and the median is
  // 2000.
  if (steps.size() % 2 == 0) {
    const double lower = *std::max_element(steps.begin(), steps.begin() + mid);
    median = (lower + median) / 2.0;
  }
  return std::max(median * 100.0, kMinGapThresholdMs);
}

struct TimeGroup {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t point = 0;  // the first row with a position, else the first row
  bool has_point = false;
  double lat = 0;
  double lon = 0;
};

}  // namespace

Status check_fit_source_cog(const FitDecodedField& field, std::optional<double>& message_course) {
  if (!fit_developer_data_index(field)) return {};
  const std::string cleaned = clean_csv_header(field.name);
  if (cleaned != "true_cog" && cleaned != "true_course_over_ground") return {};
  if (field.units != "deg" && field.units != "degree" && field.units != "degrees") return {};
  const auto x = fit_value_as_f64(field.value);
  if (!x || !std::isfinite(*x)) return {};
  // fmod keeps the sign of its input, hence the added turn: -90 becomes 270, and 725 becomes 5.
  double course = std::fmod(*x, 360.0);
  if (course < 0) course += 360.0;
  // A second usable course in one message is refused even when both agree. Fields filtered out
  // above do not count.
  if (message_course) return fail(std::string("FIT contains competing source COG fields."));
  message_course = course;
  return {};
}

std::vector<std::optional<double>> derive_fit_courses(std::span<const FitActivityRow> rows) {
  const double threshold = gap_threshold_ms(rows);
  std::vector<TimeGroup> groups;
  for (std::size_t i = 0; i < rows.size();) {
    TimeGroup g;
    g.first = g.point = i;
    std::size_t j = i;
    bool conflict = false;
    while (j < rows.size() && rows[j].timestamp == rows[i].timestamp) {
      const FitActivityRow& r = rows[j];
      if (r.has_position()) {
        if (!g.has_point) {
          g.has_point = true;
          g.point = j;
          g.lat = r.lat;
          g.lon = r.lon;
        } else if (r.lat != g.lat || r.lon != g.lon) {
          conflict = true;
        }
      }
      ++j;
    }
    // Every positioned row of the group must share the segment of the group's first positioned row.
    if (g.has_point && !conflict) {
      std::optional<std::uint64_t> segment;
      for (std::size_t k = i; k < j; ++k) {
        if (!rows[k].has_position()) continue;
        if (segment && *segment != rows[k].segment) conflict = true;
        segment = rows[k].segment;
      }
    }
    // Two positions or two segments at one instant leave no usable point, so such a group ends the
    // stretch before it and its rows get no course.
    g.has_point = g.has_point && !conflict;
    g.end = j;
    groups.push_back(g);
    i = j;
  }
  auto group_segment = [&](const TimeGroup& g) { return rows[g.point].segment; };
  // Runs of groups at one position within each stretch of groups close enough in time to join.
  struct Run {
    std::size_t first = 0;  // groups
    std::size_t end = 0;
    bool first_of_stretch = false;
    bool last_of_stretch = false;
  };
  std::vector<Run> runs;
  for (std::size_t gi = 0; gi < groups.size();) {
    if (!groups[gi].has_point) {
      ++gi;
      continue;
    }
    std::size_t ge = gi + 1;
    while (ge < groups.size() && groups[ge].has_point && group_segment(groups[ge]) == group_segment(groups[ge - 1])) {
      const double dt = rows[groups[ge].first].timestamp - rows[groups[ge - 1].first].timestamp;
      // Written as a negated test so that a NaN step also ends the stretch. A step equal to the
      // threshold is already a gap.
      if (!(dt > 0 && dt < threshold)) break;
      ++ge;
    }
    for (std::size_t k = gi; k < ge;) {
      std::size_t m = k + 1;
      while (m < ge && groups[m].lat == groups[k].lat && groups[m].lon == groups[k].lon) ++m;
      runs.push_back({k, m, k == gi, m == ge});
      k = m;
    }
    gi = ge;
  }
  // Each run's bearing to the next run of its stretch, from the first positioned row of each.
  std::vector<std::optional<double>> to_next(runs.size());
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    if (runs[r].last_of_stretch) continue;
    const TimeGroup& here = groups[runs[r].first];
    const TimeGroup& next = groups[runs[r + 1].first];
    const std::size_t a = here.point;
    // The bearing stored on a row is used only when the next run's point is the very next row;
    // with rows between them it is computed afresh.
    if (rows[a].next_bearing_known && next.point == a + 1) {
      to_next[r] = rows[a].next_bearing;
    } else {
      to_next[r] = great_circle_bearing_deg(here.lat, here.lon, next.lat, next.lon);
    }
  }
  // A run's course is its bearing to the next run, else the previous run's bearing to it.
  std::vector<std::optional<double>> derived(rows.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::optional<double> course = to_next[r];
    // `r - 1` lies in the same stretch because this run is not its first. Positions A, A, B, C
    // form three runs: both A rows get the bearing A to B, B gets B to C, and C repeats B to C. A
    // stretch of a single run gets no course.
    if (!course && !runs[r].first_of_stretch) course = to_next[r - 1];
    for (std::size_t k = runs[r].first; k < runs[r].end; ++k) {
      for (std::size_t row = groups[k].first; row < groups[k].end; ++row) {
        if (rows[row].has_position()) derived[row] = course;
      }
    }
  }
  return derived;
}

json::Value fit_cog_derived_patch() {
  json::Object patch = json::make_object({{"showname", "COG derived from GPS"},
                                          {"units", "flag"},
                                          {"digitsshow", "0"},
                                          {"pointmode", "absolute"},
                                          {"calctravel", false},
                                          {"calcchanges", false},
                                          {"calcrate", false},
                                          {"windrecalc", false}});
  return json::Value(json::make_object({{"key", "fit_cog_derived"}, {"patch", std::move(patch)}}));
}

FitCourseCounts fill_fit_course_over_ground(std::vector<FitActivityRow>& rows,
                                            std::map<std::string, json::Value>& patches) {
  const std::vector<std::optional<double>> derived = derive_fit_courses(rows);
  FitCourseCounts counts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FitActivityRow& row = rows[i];
    // A row with neither course gets neither key, so the flag is 0 or 1 only beside a "cog" value.
    if (row.source_course) {
      row.values["cog"] = static_cast<float>(*row.source_course);
      row.values["fit_cog_derived"] = 0.0f;
      ++counts.source;
    } else if (derived[i]) {
      row.values["cog"] = static_cast<float>(*derived[i]);
      row.values["fit_cog_derived"] = 1.0f;
      ++counts.derived;
    }
  }
  if (counts.source + counts.derived > 0) patches["fit_cog_derived"] = fit_cog_derived_patch();
  return counts;
}

}  // namespace bw::core
