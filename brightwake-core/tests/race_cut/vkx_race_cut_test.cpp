// Automatic race cut of VKX boats against a RaceSense pin and committee boat.
#include "brightwake/core/race_cut/vkx_race_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/race_cut/race_cut_slice.h"
#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/core/session/resident_session.h"
#include "imports/vkx/vkx_test_support.h"

namespace bw::core {
namespace {

constexpr double kVkxDayT0 = 1'714'550'400'000;  // 2024-05-01 08:00 UTC
constexpr double kVkxNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGunS = 300;
// An east-west line at 50 N, about 72 m long: the pin at the west end, the committee boat east.
constexpr double kPinLon = -1.0005;
constexpr double kRcLon = -0.9995;

ResidentColumn plan_vkx_column(std::string key, std::vector<double> values) {
  ResidentColumn c;
  c.key = std::move(key);
  c.kind = ColumnKind::core;
  c.row_count = c.sample_count = values.size();
  c.values = make_typed_buffer(std::move(values));
  return c;
}

ResidentLog vkx_log(std::uint64_t handle, std::string team, std::string source, std::vector<double> ts,
                    std::vector<double> lat, std::vector<double> lon, std::vector<double> inrace = {}) {
  ResidentLog log;
  log.handle = handle;
  log.log_id = "log-" + std::to_string(handle);
  log.metadata.team_name = std::move(team);
  log.metadata.file_source = std::move(source);
  log.length = ts.size();
  log.columns.push_back(plan_vkx_column("ts", std::move(ts)));
  log.columns.push_back(plan_vkx_column("lat", std::move(lat)));
  log.columns.push_back(plan_vkx_column("lon", std::move(lon)));
  if (!inrace.empty()) log.columns.push_back(plan_vkx_column("inrace", std::move(inrace)));
  rebuild_column_index(log);
  return log;
}

// A boat at one sample a second for 20 minutes: in race mode from `start_s` to `end_s` of each run,
// north of the line from just after each gun, back south through it `finish_s` after each gun.
ResidentLog vkx_boat(std::uint64_t handle, std::string team, std::vector<double> guns_s, double finish_s,
                     double end_s) {
  std::vector<double> ts, lat, lon, inrace;
  for (int s = 0; s <= 1800; ++s) {
    double north = -1;
    bool racing = false;
    for (double gun : guns_s) {
      if (s < gun || s >= gun + end_s) continue;
      racing = true;
      const double t = s - gun;
      north = t < 20 ? -1 + t / 10 : (t < finish_s - 10 ? 1 : std::max(-1.0, 1 - (t - finish_s + 10) / 10));
    }
    ts.push_back(kVkxDayT0 + s * 1000.0);
    lat.push_back(50.0 + 0.0005 * north);
    lon.push_back(-1.0 + 0.0001 * static_cast<double>(handle));
    inrace.push_back(racing ? 1 : 0);
  }
  return vkx_log(handle, std::move(team), "Vakaros VKX", ts, lat, lon, inrace);
}

// A mark log of one sample a second over the whole session; a position of (0, 0) is a mark not set.
ResidentLog vkx_mark(std::uint64_t handle, std::string team, double lat, double lon) {
  std::vector<double> ts;
  for (int s = 0; s <= 1800; ++s) ts.push_back(kVkxDayT0 + s * 1000.0);
  return vkx_log(handle, std::move(team), "RaceSense feed (vkx)", ts, std::vector<double>(ts.size(), lat),
                 std::vector<double>(ts.size(), lon));
}

void add_plan_log(ResidentSession& session, ResidentLog log) {
  const std::uint64_t handle = log.handle;
  commit_resident_log(session, std::make_shared<const ResidentLog>(std::move(log)), handle + 1);
}

ResidentSession vkx_session(std::vector<double> guns_s, double pin_lat = 50.0, double rc_lat = 50.0) {
  ResidentSession session;
  add_plan_log(session, vkx_boat(1, " Alpha ", guns_s, 400, 460));
  add_plan_log(session, vkx_boat(2, "", guns_s, 420, 460));
  add_plan_log(session, vkx_mark(3, " PIN ", pin_lat, pin_lat == 0 ? 0 : kPinLon));
  add_plan_log(session, vkx_mark(4, "rc", rc_lat, rc_lat == 0 ? 0 : kRcLon));
  return session;
}

VkxRaceCutPlanRequest vkx_plan_request(std::int32_t starting = 1, double prestart = 2) {
  VkxRaceCutPlanRequest r;
  r.contract_name = "BrightwakeVkxRaceCutPlanRequest";
  r.contract_version = 1;
  r.reason = " web_vkx_race_cut ";
  r.starting_race_number = starting;
  r.prestart_minutes = prestart;
  return r;
}

TEST(VkxRaceCut, proposes_one_race_per_gun_with_the_marks_as_start_line) {
  ResidentSession session = vkx_session({kGunS});
  auto plan = plan_vkx_race_cut(session, vkx_plan_request(7));
  ASSERT_TRUE(plan) << plan.error().front().message;
  EXPECT_EQ(plan->reason, "web_vkx_race_cut");
  EXPECT_EQ(plan->counts.boats, 2u);
  EXPECT_EQ(plan->counts.pins, 1u);
  EXPECT_EQ(plan->counts.rcs, 1u);
  EXPECT_EQ(plan->counts.complete_race_clusters, 1u);
  ASSERT_EQ(plan->datasets.size(), 1u);
  const VkxRaceCutDataset& dataset = plan->datasets[0];
  EXPECT_EQ(dataset.id, "log-3|log-4");
  EXPECT_EQ(dataset.label, "VKX — 2024-05-01");
  EXPECT_EQ(dataset.sailing_class, "unknown");
  EXPECT_EQ(dataset.time_zone, "UTC");
  EXPECT_EQ(dataset.race_type, "WW/LW");
  ASSERT_EQ(dataset.races.size(), 1u);
  const VkxRace& race = dataset.races[0];
  const double gun = kVkxDayT0 + kGunS * 1000;
  EXPECT_EQ(race.gun_ts, gun);
  // The boats crossed north just after the gun and finished crossing back south, which leaves the
  // left side of the line seen from the committee boat to the pin.
  EXPECT_EQ(race.finish_direction, 1);
  EXPECT_EQ(race.start_line, (RaceCutLine{{50.0, kPinLon}, {50.0, kRcLon}}));
  ASSERT_EQ(race.assignments.size(), 2u);
  EXPECT_EQ(race.assignments[0].team_name, "Alpha");
  EXPECT_EQ(race.assignments[1].team_name, "Unnamed");
  EXPECT_NEAR(race.assignments[0].end_ts, gun + 400'000, 1000);
  EXPECT_NEAR(race.assignments[1].end_ts, gun + 420'000, 1000);
  EXPECT_EQ(race.assignments[0].finish_anchor_source, "inrace_end");
  ASSERT_TRUE(race.assignments[0].finish_line_fraction);
  EXPECT_NEAR(*race.assignments[0].finish_line_fraction, 0.4, 1e-6);  // 0 at the committee boat
  EXPECT_EQ(race.end_ts, race.assignments[1].end_ts);

  ASSERT_EQ(plan->explicit_cuts.size(), 2u);
  const VkxExplicitCut& cut = plan->explicit_cuts[0];
  EXPECT_EQ(cut.cut_id, "vkx_7_log-1");
  EXPECT_EQ(cut.title, "Race 7");
  EXPECT_EQ(cut.start_ts, gun - 120'000);
  EXPECT_EQ(cut.race_start_time, gun);
  ASSERT_TRUE(cut.race_lines.start_port);
  EXPECT_EQ(cut.race_lines.start_port->value.source_mode, "racesense");
  EXPECT_EQ(cut.race_lines.start_port->value.lon, kPinLon);
  EXPECT_TRUE(cut.race_lines.start_complete);
  EXPECT_FALSE(cut.race_lines.finish_port);
}

TEST(VkxRaceCut, numbers_races_in_order_and_refuses_numbers_past_the_signed_range) {
  ResidentSession session = vkx_session({kGunS, 1000});
  auto plan = plan_vkx_race_cut(session, vkx_plan_request(3, -0.0));
  ASSERT_TRUE(plan) << plan.error().front().message;
  ASSERT_EQ(plan->datasets.size(), 1u);
  ASSERT_EQ(plan->datasets[0].races.size(), 2u);
  ASSERT_EQ(plan->explicit_cuts.size(), 4u);
  EXPECT_EQ(plan->explicit_cuts[0].race_number, 3);
  EXPECT_EQ(plan->explicit_cuts[3].race_number, 4);
  EXPECT_EQ(plan->explicit_cuts[3].start_ts, kVkxDayT0 + 1'000'000);  // -0 prestart: the gun itself

  // The second race would be number 2,147,483,648: refused, never wrapped.
  const auto refused = plan_vkx_race_cut(session, vkx_plan_request(std::numeric_limits<std::int32_t>::max()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().front().code, "vkx_race_cut_options_invalid");
  ResidentSession one_race = vkx_session({kGunS});
  const auto last = plan_vkx_race_cut(one_race, vkx_plan_request(std::numeric_limits<std::int32_t>::max()));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->explicit_cuts.front().race_number, std::numeric_limits<std::int32_t>::max());
}

TEST(VkxRaceCut, marks_not_set_or_one_sided_give_no_race) {
  const struct {
    double pin_lat;
    double rc_lat;
  } cases[] = {{0, 0}, {50.0, 0}, {0, 50.0}};
  for (const auto& c : cases) {
    ResidentSession session = vkx_session({kGunS}, c.pin_lat, c.rc_lat);
    auto plan = plan_vkx_race_cut(session, vkx_plan_request());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->counts.complete_race_clusters, 1u);
    EXPECT_TRUE(plan->datasets.empty()) << c.pin_lat << " " << c.rc_lat;
    EXPECT_TRUE(plan->explicit_cuts.empty());
  }
}

TEST(VkxRaceCut, a_race_running_past_the_log_ends_at_the_last_sample) {
  // Gun at 1500 s of a 1800 s log: still racing at the end, the finish never recorded.
  ResidentSession session = vkx_session({1500});
  auto plan = plan_vkx_race_cut(session, vkx_plan_request());
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->datasets.size(), 1u);
  const VkxRace& race = plan->datasets[0].races.at(0);
  EXPECT_EQ(race.finish_direction, 0);
  EXPECT_EQ(race.finish_fallback_count, 2u);
  for (const VkxBoatAssignment& a : race.assignments) {
    EXPECT_EQ(a.finish_anchor_source, "log_end");
    EXPECT_EQ(a.finish_fallback, "log_end_no_crossing");
    EXPECT_EQ(a.end_ts, kVkxDayT0 + 1'800'000);
    EXPECT_FALSE(a.finish_line_fraction);
  }
}

// The finish is the line and the boat meeting: a boat parked just north of the line is finished by
// marks that move north past it, at a walking pace or between two of their samples, and a boat
// sailing through marks that jitter by a metre each second finishes where it crosses.
TEST(VkxRaceCut, finds_the_finish_where_moving_marks_meet_the_boat) {
  constexpr double kParkedDeg = 0.00001;  // about 1.1 m north of the line's first place
  const double gun = kVkxDayT0 + kGunS * 1000;
  const struct {
    double mark_deg_per_s;  // northward speed of both marks from 300 s after the gun
    double jitter_deg;      // added and taken away on alternate seconds
    bool parks;
    double finish_after_gun_s;
  } cases[] = {{kParkedDeg / 47.3, 0, true, 347.3},
               {kParkedDeg / 13.7, 0, true, 313.7},
               {kParkedDeg / 0.4, 0, true, 300.4},
               {0, 0.00001, false, 400}};
  for (const auto& c : cases) {
    const auto mark = [&](std::uint64_t handle, std::string team, double lon) {
      std::vector<double> ts, lat;
      for (int s = 0; s <= 1800; ++s) {
        const double after = s - kGunS - 300;
        ts.push_back(kVkxDayT0 + s * 1000.0);
        lat.push_back(50.0 + c.mark_deg_per_s * std::max(after, 0.0) + (s % 2 == 0 ? c.jitter_deg : -c.jitter_deg));
      }
      return vkx_log(handle, std::move(team), "RaceSense feed (vkx)", ts, lat, std::vector<double>(ts.size(), lon));
    };
    ResidentLog boat = vkx_boat(1, "Alpha", {kGunS}, 400, 460);
    if (c.parks) {
      // North of the line from 20 s after the gun, then in to 1 m off it by 260 s and held there.
      std::vector<double> lat;
      for (int s = 0; s <= 1800; ++s) {
        const double t = s - kGunS;
        const double north = t < 0 ? -0.0005 : t < 20 ? -0.0005 + t * 0.00005 : t < 200 ? 0.0005
                             : t < 260 ? 0.0005 + (kParkedDeg - 0.0005) * (t - 200) / 60 : kParkedDeg;
        lat.push_back(50.0 + (t >= 460 ? -0.0005 : north));
      }
      boat.columns[1] = plan_vkx_column("lat", std::move(lat));
      rebuild_column_index(boat);
    }
    ResidentSession session;
    add_plan_log(session, std::move(boat));
    add_plan_log(session, mark(3, "PIN", kPinLon));
    add_plan_log(session, mark(4, "RC", kRcLon));
    auto plan = plan_vkx_race_cut(session, vkx_plan_request());
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->datasets.size(), 1u) << c.finish_after_gun_s;
    const VkxRace& race = plan->datasets[0].races.at(0);
    EXPECT_EQ(race.finish_direction, 1) << c.finish_after_gun_s;
    ASSERT_EQ(race.assignments.size(), 1u) << c.finish_after_gun_s;
    EXPECT_NEAR(race.assignments[0].end_ts, gun + c.finish_after_gun_s * 1000, c.parks ? 2 : 1000)
        << c.finish_after_gun_s;
    ASSERT_TRUE(race.assignments[0].finish_line_fraction);
    EXPECT_NEAR(*race.assignments[0].finish_line_fraction, 0.4, 1e-6);
  }
}

// A finish counts on the line or within 20 m beyond its ends, measured in the line's local frame:
// metres per degree of latitude north, of longitude east, both taken at the latitude's magnitude. A
// boat crossing the line's extension just inside or outside those 20 m beyond the pin end tells the
// two scales apart (a degree of longitude is 0.64 of one of latitude at 50 degrees) and the southern
// frame from one at the signed latitude (4 % shorter east-west there, 0.9 % longer north-south).
TEST(VkxRaceCut, finish_extension_is_measured_with_each_scale_at_the_latitude_magnitude) {
  // The scales at 50 degrees, written out so that the fixture does not share the code's polynomials.
  constexpr double kLonMetres50 = 71698.57085553;
  constexpr double kLatMetres50 = 111232.858598705;
  constexpr double kHalfLineDeg = 0.0003;
  const struct {
    double lat0;
    bool east_west;    // the line along a parallel (pin west), else along a meridian (pin north)
    double beyond_m;   // where the boat crosses the line's extension past the pin end
    bool finishes;
  } cases[] = {
      {50, true, 15, true},   {50, true, 20.5, false},  {50, false, 19.9, true},  {50, false, 25, false},
      {-50, true, 15, true},  {-50, true, 20.5, false}, {-50, false, 19.9, true}, {-50, false, 25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lat " << c.lat0 << (c.east_west ? " east-west" : " north-south") << " line, "
                                      << c.beyond_m << " m beyond the pin");
    const double line_lon = -1.0;
    const double pin_lat = c.east_west ? c.lat0 : c.lat0 + kHalfLineDeg;
    const double pin_lon = c.east_west ? line_lon - kHalfLineDeg : line_lon;
    const double rc_lat = c.east_west ? c.lat0 : c.lat0 - kHalfLineDeg;
    const double rc_lon = c.east_west ? line_lon + kHalfLineDeg : line_lon;
    const double length_m = 2 * kHalfLineDeg * (c.east_west ? kLonMetres50 : kLatMetres50);
    // The crossing point on the extension, and the boat's path across the line there: out over it
    // just after the gun, back over it 400 s after, in race mode for 460 s.
    const double cross_lat = c.east_west ? c.lat0 : pin_lat + c.beyond_m / kLatMetres50;
    const double cross_lon = c.east_west ? pin_lon - c.beyond_m / kLonMetres50 : line_lon;
    std::vector<double> ts, lat, lon, inrace;
    for (int s = 0; s <= 1800; ++s) {
      const double t = s - kGunS;
      const bool racing = t >= 0 && t < 460;
      const double side = !racing ? -1 : t < 20 ? -1 + t / 10 : (t < 390 ? 1 : std::max(-1.0, 1 - (t - 390) / 10));
      ts.push_back(kVkxDayT0 + s * 1000.0);
      lat.push_back(cross_lat + (c.east_west ? 0.0002 * side : 0));
      lon.push_back(cross_lon + (c.east_west ? 0 : 0.0002 * side));
      inrace.push_back(racing ? 1 : 0);
    }
    ResidentSession session;
    add_plan_log(session, vkx_log(1, "Alpha", "Vakaros VKX", ts, lat, lon, inrace));
    add_plan_log(session, vkx_mark(3, "PIN", pin_lat, pin_lon));
    add_plan_log(session, vkx_mark(4, "RC", rc_lat, rc_lon));
    auto plan = plan_vkx_race_cut(session, vkx_plan_request());
    ASSERT_TRUE(plan) << plan.error().front().message;
    std::vector<double> fractions;
    for (const VkxRaceCutDataset& dataset : plan->datasets) {
      for (const VkxRace& race : dataset.races) {
        for (const auto& a : race.assignments) {
          if (!a.finish_line_fraction) continue;
          fractions.push_back(*a.finish_line_fraction);
          EXPECT_NEAR(a.end_ts, kVkxDayT0 + (kGunS + 400) * 1000, 1);
        }
      }
    }
    if (c.finishes) {
      ASSERT_EQ(fractions.size(), 1u);
      EXPECT_NEAR(fractions[0], 1 + c.beyond_m / length_m, 1e-6);  // 0 at the committee boat, 1 at the pin
    } else {
      EXPECT_TRUE(fractions.empty());
    }
  }
}

TEST(VkxRaceCut, checks_the_request_and_its_handles) {
  ResidentSession session = vkx_session({kGunS});
  const auto code_of = [&](VkxRaceCutPlanRequest r) {
    auto plan = plan_vkx_race_cut(session, r);
    return plan ? std::string() : plan.error().front().code + ": " + plan.error().front().message;
  };
  VkxRaceCutPlanRequest wrong = vkx_plan_request(0);
  wrong.contract_version = 2;
  EXPECT_EQ(code_of(wrong), "vkx_race_cut_contract_unsupported: Unsupported VKX Auto Race Cut request contract.");
  EXPECT_EQ(code_of(vkx_plan_request(0)).substr(0, 28), "vkx_race_cut_options_invalid");
  EXPECT_EQ(code_of(vkx_plan_request(1, kVkxNaN)).substr(0, 28), "vkx_race_cut_options_invalid");
  EXPECT_EQ(code_of(vkx_plan_request(1, -1)).substr(0, 28), "vkx_race_cut_options_invalid");
  EXPECT_EQ(code_of(vkx_plan_request(1, 1e308)).substr(0, 28), "vkx_race_cut_options_invalid");
  // Finite and not negative is all a prestart needs, even one reaching past what a clock holds.
  auto far = plan_vkx_race_cut(session, vkx_plan_request(1, 1e16));
  ASSERT_TRUE(far) << far.error().front().message;
  ASSERT_FALSE(far->explicit_cuts.empty());
  EXPECT_EQ(far->explicit_cuts[0].start_ts, std::round(far->explicit_cuts[0].race_start_time - 1e16 * 60000));
  VkxRaceCutPlanRequest missing = vkx_plan_request();
  missing.log_handles = {9, 8, 9, 1};
  EXPECT_EQ(code_of(missing), "vkx_race_cut_log_missing: VKX Auto log handle 8 is not resident.");

  // Only the boats: counted, but no pair of marks to plan with.
  VkxRaceCutPlanRequest boats = vkx_plan_request();
  boats.log_handles = {2, 1};
  auto plan = plan_vkx_race_cut(session, boats);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->counts.boats, 2u);
  EXPECT_EQ(plan->counts.pins, 0u);
  EXPECT_EQ(plan->counts.complete_race_clusters, 1u);
  EXPECT_TRUE(plan->datasets.empty());

  ResidentSession empty;
  auto nothing = plan_vkx_race_cut(empty, vkx_plan_request());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->counts.boats + nothing->counts.complete_race_clusters, 0u);
}

TEST(VkxRaceCut, reads_in_race_runs_roles_and_names) {
  const auto intervals = [](std::vector<double> inrace) {
    std::vector<double> ts{0, 1000, 2000, 3000, 4000};
    ResidentLog log = vkx_log(1, "", "vkx", ts, std::vector<double>(5, 50), std::vector<double>(5, -1), inrace);
    std::string out;
    for (const VkxInRaceInterval& i : vkx_inrace_intervals(log)) {
      out += std::string(i.kind) + " " + std::to_string(static_cast<int>(i.start)) + "-" +
             std::to_string(static_cast<int>(i.end)) + ";";
    }
    return out;
  };
  EXPECT_EQ(intervals({1, 1, 1, 1, 1}), "log_end 0-4000;");
  EXPECT_EQ(intervals({1, 1, 0, 1, 0}), "inrace_end 0-2000;inrace_end 3000-4000;");
  EXPECT_EQ(intervals({0, 1, kVkxNaN, 1, 1}), "inrace_end 1000-2000;log_end 3000-4000;");

  // A PIN team in a RaceSense file is a mark, never a boat, even with "vkx" in its source.
  const ResidentLog pin = vkx_mark(3, " PIN ", 50, -1);
  EXPECT_EQ(racesense_mark_role(pin), "pin");
  EXPECT_FALSE(is_vkx_boat_log(pin));
  const ResidentLog boat = vkx_boat(1, "Alpha", {kGunS}, 400, 460);
  EXPECT_EQ(racesense_mark_role(boat), "");
  EXPECT_TRUE(is_vkx_boat_log(boat));

  EXPECT_EQ(vkx_name_stem("Bay Cup PIN.vkx"), "bay cup");
  EXPECT_EQ(vkx_name_stem("Bay_Cup RC.VKX"), "bay cup");
  EXPECT_EQ(vkx_name_stem("Mark.vkx"), std::nullopt);
  EXPECT_EQ(utc_date_label(kVkxDayT0), "2024-05-01");
  EXPECT_EQ(utc_date_label(kVkxNaN), "1970-01-01");
}

// A boat log written record by record: race starts at 30 s and 35 s, race end at 150 s, the boat
// sailing south through the line between the two RaceSense units at 100 s.
std::vector<std::uint8_t> vkx_race_bytes(bool racesense) {
  const std::int64_t t0 = test::kVkxT0;
  test::VkxWriter w;
  if (racesense) test::write_racesense_feed(w, t0, 200);
  w.timer(t0 + 30000, 3).timer(t0 + 35000, 3).timer(t0 + 150000, 4);
  for (int i = 0; i < 200; ++i) w.position(t0 + 1000 * i, 45.001 - 0.00001 * i, 9.0015, 3.0f, 3.1f);
  return w.bytes;
}

// How the page saves an explicit cut: a slice of its log over the cut's times, with the cut's own
// metadata patch, else one made of its race fields.
RaceCutSliceRequest slice_request(const VkxExplicitCut& cut) {
  RaceCutSliceRequest slice;
  slice.contract_name = "BrightwakeRaceCutSliceRequest";
  slice.contract_version = 1;
  slice.from_ts_ms = cut.start_ts;
  slice.to_ts_ms = cut.end_ts;
  if (cut.metadata) {
    slice.metadata = *cut.metadata;
    return slice;
  }
  slice.metadata.title = cut.title;
  slice.metadata.race_number = cut.race_number;
  slice.metadata.race_start_time = cut.race_start_time;
  slice.metadata.start_line = cut.start_line;
  slice.metadata.race_lines = cut.race_lines;
  return slice;
}

// The outputs of one imported VKX file (the boat first, then any mark units split out of it),
// attached as saved logs "vkx-0", "vkx-1", ...
struct ImportedVkx {
  std::vector<Bytes> saved;
  ResidentSession session;
};

ImportedVkx import_vkx(std::vector<std::uint8_t> bytes) {
  NativeImportSourceRequest request;
  request.providerId = "vkx";
  request.fileName = "Team-4.vkx";
  request.bytes = std::move(bytes);
  auto imported = parse_native_import_source(std::move(request));
  EXPECT_TRUE(imported.ok()) << imported.error();
  ImportedVkx out;
  if (!imported.ok()) return out;
  for (const auto& split : imported->splitOutputs) out.saved.push_back(split.bytes);
  if (out.saved.empty()) out.saved.push_back(imported->bytes);
  for (std::size_t i = 0; i < out.saved.size(); ++i) {
    auto file = probe_kf2_v4(out.saved[i], kKf2V4DecodeAllBudget);
    EXPECT_TRUE(file.ok()) << file.error();
    if (!file.ok()) return out;
    auto attached = attach_kf2_v4_all(out.session, std::make_shared<const Kf2V4File>(std::move(file).value()),
                                      "vkx-" + std::to_string(i));
    EXPECT_TRUE(attached.ok()) << attached.error().front().message;
  }
  return out;
}

TEST(VkxRaceCut, plans_the_race_of_an_imported_log_at_its_start_event) {
  for (bool racesense : {true, false}) {
    ImportedVkx imported = import_vkx(vkx_race_bytes(racesense));
    ASSERT_FALSE(imported.saved.empty());
    ResidentSession& session = imported.session;
    std::vector<Bytes>& saved = imported.saved;
    auto plan = plan_vkx_race_cut(session, vkx_plan_request());
    ASSERT_TRUE(plan) << plan.error().front().message;
    EXPECT_EQ(plan->counts.boats, 1u);
    EXPECT_EQ(plan->counts.complete_race_clusters, 1u);
    if (!racesense) {
      // No line units recording: the race is found, but no line to plan it with.
      EXPECT_EQ(plan->counts.pins + plan->counts.rcs, 0u);
      EXPECT_TRUE(plan->datasets.empty());
      continue;
    }
    ASSERT_EQ(plan->datasets.size(), 1u);
    ASSERT_EQ(plan->datasets[0].races.size(), 1u);
    const VkxRace& race = plan->datasets[0].races[0];
    EXPECT_EQ(race.gun_ts, test::kVkxT0 + 30000);
    EXPECT_NEAR(race.start_line.port.lon, 9.0, 1e-4);
    EXPECT_NEAR(race.start_line.stbd.lon, 9.003, 1e-4);
    ASSERT_EQ(race.assignments.size(), 1u);
    EXPECT_NEAR(race.assignments[0].end_ts, test::kVkxT0 + 100000, 1000);
    ASSERT_EQ(plan->explicit_cuts.size(), 1u);
    const VkxExplicitCut& cut = plan->explicit_cuts[0];
    EXPECT_EQ(cut.race_start_time, test::kVkxT0 + 30000);

    // Saving a proposal is a slice of the boat's saved log carrying the cut's race metadata.
    ASSERT_EQ(cut.log_id, "vkx-0");
    auto saved_race = cut_kf2_v4_cache_entry(saved[0], slice_request(cut));
    ASSERT_TRUE(saved_race.ok()) << saved_race.error();
    EXPECT_EQ(saved_race->first_ts, test::kVkxT0);  // two minutes before a gun 30 s in: the log's start
    EXPECT_EQ(saved_race->last_ts, cut.end_ts);
  }
}

// A boat log written record by record for the RaceSense finder: two guns ten minutes apart; after
// each the boat beats 800 m north of the line between the units, turns and runs back through it.
// With `lines_set` false the pin unit pings its "not set" position (0, 0).
constexpr std::int64_t kWwGunsMs[] = {60'000, 660'000};
std::vector<std::uint8_t> vkx_wwlw_bytes(bool lines_set) {
  const std::int64_t t0 = test::kVkxT0;
  constexpr int kSeconds = 1170;
  test::VkxWriter w;
  for (int i = 0; i < kSeconds; ++i) {
    const std::int64_t t = t0 + 1000 * i;
    w.line(t, 0, lines_set ? 45.0f : 0.0f, lines_set ? 9.0f : 0.0f);
    w.line(t, 1, 45.0f, 9.003f);
  }
  for (std::int64_t gun : kWwGunsMs) w.timer(t0 + gun, 3);
  const double m_per_deg = 111'132;
  for (int i = 0; i < kSeconds; ++i) {
    double across = -20;
    for (std::int64_t gun : kWwGunsMs) {
      const double s = i - static_cast<double>(gun) / 1000;
      if (s < 0) continue;
      across = s <= 164 ? -20 + 5 * s : std::max(-100.0, 800 - 5 * (s - 164));
    }
    w.position(t0 + 1000 * i, 45.0 + across / m_per_deg, 9.0015, 5.0f, 0.0f);
  }
  return w.bytes;
}

TEST(VkxRaceCut, racesense_finder_proposes_the_imported_guns_and_saves_through_the_race_cut) {
  ImportedVkx imported = import_vkx(vkx_wwlw_bytes(true));
  ASSERT_FALSE(imported.saved.empty());
  VkxRaceCutPlanRequest request = vkx_plan_request(1, 1);
  request.experimental = ExperimentalRaceCutOptions{};
  auto preview = plan_vkx_race_cut(imported.session, request);
  ASSERT_TRUE(preview) << preview.error().front().message;
  EXPECT_EQ(preview->counts.boats, 1u);  // the split pin and RC units are marks, not boats
  const ExperimentalRaceCutPlan& plan = *preview->experimental_plan;
  ASSERT_EQ(plan.races.size(), 2u);
  for (std::size_t r = 0; r < 2; ++r) {
    const ExperimentalRace& race = plan.races[r];
    EXPECT_EQ(race.gun_ts, static_cast<double>(test::kVkxT0 + kWwGunsMs[r]));
    ASSERT_TRUE(race.start_line);
    EXPECT_NEAR(race.start_line->port.lon, 9.0, 1e-4);
    EXPECT_NEAR(race.start_line->stbd.lon, 9.003, 1e-4);
    ASSERT_EQ(race.boats.size(), 1u);
    EXPECT_EQ(race.boats[0].status, "supported") << ::testing::PrintToString(race.boats[0].review_reasons);
    EXPECT_EQ(race.boats[0].laps, 1u);
  }

  // The reviewed second race, saved: a slice of the boat's saved log from the cut start to its finish.
  request.experimental->reviewed_plan_id = plan.plan_id;
  request.experimental->selected_cut_ids = {plan.races[1].boats[0].cut_id};
  auto saved = plan_vkx_race_cut(imported.session, request);
  ASSERT_TRUE(saved) << saved.error().front().message;
  ASSERT_EQ(saved->explicit_cuts.size(), 1u);
  const VkxExplicitCut& cut = saved->explicit_cuts[0];
  EXPECT_EQ(cut.title, "Race 2");
  EXPECT_EQ(cut.start_ts, test::kVkxT0 + kWwGunsMs[1] - 60'000);
  ASSERT_TRUE(cut.metadata);
  ASSERT_EQ(cut.log_id, "vkx-0");
  auto race_log = cut_kf2_v4_cache_entry(imported.saved[0], slice_request(cut));
  ASSERT_TRUE(race_log.ok()) << race_log.error();
  EXPECT_EQ(race_log->first_ts, cut.start_ts);
  EXPECT_NEAR(race_log->last_ts, cut.end_ts, 1000);

  // Line positions not set: the import keeps no gun packet with a line, so the finder has no boat
  // and no race, never one measured against (0, 0).
  ImportedVkx unset = import_vkx(vkx_wwlw_bytes(false));
  request.experimental = ExperimentalRaceCutOptions{};
  auto blind = plan_vkx_race_cut(unset.session, request);
  ASSERT_TRUE(blind) << blind.error().front().message;
  EXPECT_EQ(blind->counts.boats, 0u);
  EXPECT_TRUE(blind->experimental_plan->races.empty());
}

}  // namespace
}  // namespace bw::core
