// The offset mark detection: the frame and its small steps, the port-side envelope, presence, a
// synthetic fleet rounding an offset mark, a corridor corner to the last bit, windows that do not
// move with gaps in the data, non-finite values of any kind read as missing ones, and window
// searches that match plain scans.
#include "brightwake/core/offset_marks/offset_mark_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/offset_marks/episode_grouping.h"
#include "brightwake/core/offset_marks/offset_evidence.h"
#include "brightwake/core/offset_marks/port_side_envelope.h"
#include "brightwake/core/offset_marks/rounding_pivots.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

TEST(OffsetFrame, rotation_median_and_downsampling) {
  const WindFrame east(90);
  const FramePoint p = east.to_frame(10, 0);
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 10, 1e-12);  // sailing east into an east wind is upwind
  const FramePoint back = east.from_frame(p);
  EXPECT_NEAR(back.x, 10, 1e-12);
  EXPECT_NEAR(back.y, 0, 1e-12);
  // The NaN is dropped first; an even number of values is left, and the median is the mean of the
  // middle two, (1 + 3) / 2 = 2.
  EXPECT_EQ(median_of_finite({3, NAN, 1}), 2);
  // With no finite value at all the result is 0, not NaN, so a caller cannot tell this case from a
  // true median of 0.
  EXPECT_EQ(median_of_finite({NAN}), 0);

  OffsetTrackInput input;
  for (int i = 0; i < 20; ++i) {
    input.ts.push_back(1000.0 * i);
    input.x.push_back(i == 4 ? NAN : i);
    input.y.push_back(0);
  }
  const FrameTrack track(input, 0, 1);
  // The 19 s span divided by 160 is far below the 3 s floor, so every third row is kept. Row 19 is
  // only 1 s after row 18 but is added because the last usable row of the window closes the list.
  EXPECT_EQ(downsample_window(track, 0, 19), (std::vector<std::size_t>{0, 3, 6, 9, 12, 15, 18, 19}));
  EXPECT_EQ(track.first_at_or_after(3500), 4u);  // sample 4 has no position, but a time
}

// Splits a straight westward leg into 1 m segments in travel order; from 10 to -10 gives 20 of
// them. The direction matters, because it decides which side is port.
std::vector<FrameSegment> westward(double y, double from_x, double to_x) {
  std::vector<FrameSegment> out;
  for (double x = from_x; x > to_x; x -= 1) out.push_back({{x, y}, {x - 1, y}});
  return out;
}

TEST(PortSideEnvelope, moves_a_mark_to_port_of_the_tightest_passage_only) {
  // Going west, port is south (-y').
  const std::vector<std::vector<FrameSegment>> one = {westward(0, 10, -10)};
  // The mark is already 3 m to port of the track, so it stays where it is.
  EnvelopeSolution s = solve_port_side_envelope({0, -3}, one, false);
  EXPECT_EQ(s.shift, 0);
  EXPECT_EQ(s.boats_checked, 1u);

  s = solve_port_side_envelope({0, 1}, one, false);  // 1 m on the boat's starboard side
  // The mark must end 2 m to port of the track, not merely on the line: from y = 1 to y = -2 is a
  // shift of 3.
  EXPECT_NEAR(s.point.y, -2, 1e-6);
  EXPECT_NEAR(s.shift, 3, 1e-6);
  EXPECT_EQ(s.wrong_side_at_prior, 1u);
  EXPECT_EQ(s.wrong_side_at_solution, 0u);
  EXPECT_FALSE(s.bounded);

  // The last argument marks a point placed by hand. It is never moved, but the wrong side is still
  // reported. The violation is the 1 m to the track itself, without the 2 m of clearance.
  const EnvelopeSolution manual = solve_port_side_envelope({0, 1}, one, true);
  EXPECT_EQ(manual.shift, 0);
  EXPECT_EQ(manual.wrong_side_at_solution, 1u);
  EXPECT_NEAR(manual.largest_violation, 1, 1e-9);

  // A westward boat and an eastward boat (whose port side is north) leave no common region.
  std::vector<FrameSegment> east;
  for (double x = -10; x < 10; x += 1) east.push_back({{x, 0}, {x + 1, 0}});
  // Both boats sail along y = 0, one needing the mark south of the line and the other north of it,
  // so no position satisfies both.
  const EnvelopeSolution bounded = solve_port_side_envelope({0, 0}, {westward(0, 10, -10), east}, false);
  EXPECT_TRUE(bounded.bounded);
}

TEST(OffsetEvidence, presence_compares_the_pair_with_the_single_corner_fit) {
  // The first two numbers are the fit costs of the single corner and of the pair. Falling from 5.0
  // to 2.5 speaks for an offset mark, 3.0 to 2.8 against it, and 3.5 to 2.8 lies between. The
  // first case turns uncertain when the third number drops from 0.2 to 0.05.
  EXPECT_EQ(offset_presence(5.0, 2.5, 0.2, 0.2), "Offset likely");
  EXPECT_EQ(offset_presence(5.0, 2.5, 0.05, 0.2), "Uncertain");
  EXPECT_EQ(offset_presence(3.0, 2.8, 0.2, 0.2), "No offset evidence");
  EXPECT_EQ(offset_presence(3.5, 2.8, 0.2, 0.2), "Uncertain");
  // A cost that is not a number gives no verdict either way, rather than counting as no evidence.
  EXPECT_EQ(offset_presence(NAN, 2.8, 0.2, 0.2), "Uncertain");
  EvidenceInputs in;
  in.borrowed = {"WW", "OFFSET"};
  const std::vector<std::string> notes = evidence_notes(in);
  // The list has a fixed place for each of these notes, so the checks below go by index; a new
  // note in front of them would move both.
  ASSERT_EQ(notes.size(), 8u);
  EXPECT_EQ(notes[5], "Recording interrupted in this episode: false; final endpoint refinement uses original sampling");
  EXPECT_EQ(notes[6], "Earlier supported lap used inside current uncertainty region: WW, OFFSET");
}

// One boat in the wind frame at 1 Hz: up along x' = c to the windward mark's height + c, across to
// port past an offset mark 60 m away, and down again.
constexpr double kOffsetDistanceM = 60;
// Both marks lie at this height along y', the upwind axis, so the leg between them runs straight
// across the wind.
constexpr double kMarkHeightM = 1000;

// The clearance c is kept on all three legs: x' = c going up, 1000 + c going across, and -60 - c
// coming down. Both marks therefore stay to port throughout. With c = 2 the upwind leg takes rows
// 0 to 200 and the crossing rows 201 to 216.
OffsetTrackInput rounding_boat(std::string log_id, double c, double t0, const WindFrame& frame) {
  OffsetTrackInput in;
  in.log_id = std::move(log_id);
  in.race_key = "1";
  std::vector<FramePoint> path;
  for (double y = 400; y < kMarkHeightM + c; y += 3) path.push_back({c, y});
  for (double x = c; x > -kOffsetDistanceM - c; x -= 4) path.push_back({x, kMarkHeightM + c});
  for (double y = kMarkHeightM + c; y > 400; y -= 4) path.push_back({-kOffsetDistanceM - c, y});
  for (std::size_t i = 0; i < path.size(); ++i) {
    // The path is laid out in the wind frame but the input is in map coordinates, so each point is
    // rotated back; the detection has to undo this with the same wind direction.
    const FramePoint p = frame.from_frame(path[i]);
    in.ts.push_back(t0 + 1000.0 * static_cast<double>(i));
    in.x.push_back(p.x);
    in.y.push_back(p.y);
  }
  return in;
}

TEST(OffsetMarkDetection, a_fleet_rounding_an_offset_mark_finds_both_marks) {
  constexpr double kWindDeg = 30;
  const WindFrame frame(kWindDeg);
  std::vector<OffsetTrackInput> fleet;
  const double clearances[] = {2, 4, 6, 3};
  // The boats start 10 s apart, so their roundings overlap in time and are expected to form one
  // episode.
  for (int b = 0; b < 4; ++b) fleet.push_back(rounding_boat("boat" + std::to_string(b), clearances[b], 1e12 + 10000.0 * b, frame));
  const std::vector<Episode> episodes = detect_offset_marks(fleet, kWindDeg, 120000, 0, true, {});
  ASSERT_EQ(episodes.size(), 1u);
  const Episode& e = episodes[0];
  EXPECT_EQ(e.boat_count, 4u);
  EXPECT_TRUE(e.applied);
  EXPECT_EQ(e.evidence.size(), 8u);
  const FramePoint ww = frame.from_frame({0, kMarkHeightM});
  const FramePoint off = frame.from_frame({-kOffsetDistanceM, kMarkHeightM});
  // The true marks are known from the synthetic path, but the estimate is drawn from tracks that
  // pass 2 to 6 m outside them, hence a tolerance in metres.
  EXPECT_LE(std::hypot(e.offset_mark.x - off.x, e.offset_mark.y - off.y), 15) << e.offset_mark.x << " " << e.offset_mark.y;
  EXPECT_LE(std::hypot(e.ww_mark.x - ww.x, e.ww_mark.y - ww.y), 15) << e.ww_mark.x << " " << e.ww_mark.y;
  ASSERT_EQ(e.passages.size(), 4u);

  // A manual offset mark replaces the estimate and stays manual.
  const std::vector<Override> overrides = {{"1", "O", off.x + 1, off.y, std::nullopt}};
  const std::vector<Episode> manual = detect_offset_marks(fleet, kWindDeg, 120000, 0, false, overrides);
  ASSERT_EQ(manual.size(), 1u);
  EXPECT_EQ(manual[0].offset_mark.status, "Manual");
  // The override is 1 m away from the true mark, and the tight tolerance shows that its
  // coordinates are taken over rather than blended with the estimate.
  EXPECT_NEAR(manual[0].offset_mark.x, off.x + 1, 1e-9);

  // Of two timed overrides the one nearer to the rounding wins, in either order.
  const double center = e.center_ts;
  // This one is 100 s after the rounding and the other 1 s before it. Their x offsets of 5 and 2 m
  // tell which was used, and nearness must ignore the sign of the time difference.
  const Override far{"1", "O", off.x + 5, off.y, center + 100000};
  const Override near{"1", "O", off.x + 2, off.y, center - 1000};
  for (const auto& timed : {std::vector<Override>{far, near}, std::vector<Override>{near, far}}) {
    const std::vector<Episode> chosen = detect_offset_marks(fleet, kWindDeg, 120000, 0, false, timed);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_NEAR(chosen[0].offset_mark.x, off.x + 2, 1e-9);
  }

  EXPECT_TRUE(detect_offset_marks({}, kWindDeg, 120000, 0, false, {}).empty());
}

TEST(RoundingPivots, a_corridor_corner_sits_two_metres_to_port_of_the_hypot_length_leg) {
  // Seven samples give the end positions 2, 3 and 4, so the one pair (2, 4) is fitted. Its leg of
  // (-30, -4.6) is a case where sqrt(dx * dx + dy * dy) and hypot(dx, dy) differ in the last bit.
  OffsetTrackInput input;
  const double xs[] = {0.5, 0.4, 0, -15, -30, -30.5, -31};
  const double ys[] = {0, 5, 10, 8, 5.4, 2, 0};
  for (int i = 0; i < 7; ++i) {
    input.ts.push_back(3000.0 * i);
    input.x.push_back(xs[i]);
    input.y.push_back(ys[i]);
  }
  // Sine 0 and cosine 1 leave the coordinates unrotated, so the expected values can be written
  // directly from the input.
  const FrameTrack track(input, 0, 1);
  const std::vector<CorridorCandidate> fits = fit_corridor_candidates(track, 2, 0, 6, 0);
  ASSERT_EQ(fits.size(), 1u);
  const double dx = -30.0, dy = 5.4 - 10.0, len = std::hypot(dx, dy);
  // Guards the test itself: if both formulas gave the same length here, the exact comparisons
  // below could no longer tell them apart.
  ASSERT_NE(len, std::sqrt(dx * dx + dy * dy));
  // Port of a leg (dx, dy) is (-dy, dx) divided by its length. With a length of about 30.35 the
  // first corner moves from (0, 10) to about (0.303, 8.023). Equality is exact on purpose, since a
  // tolerance would hide a change in the last bit.
  EXPECT_EQ(fits[0].ww.x, 0 + 2 * (-dy / len));
  EXPECT_EQ(fits[0].ww.y, 10 + 2 * (dx / len));
  EXPECT_EQ(fits[0].off.x, -30 + 2 * (-dy / len));
}

TEST(OffsetMarkDetection, windows_do_not_move_with_missing_samples_elsewhere) {
  const WindFrame frame(0);
  OffsetTrackInput whole = rounding_boat("a", 2, 0, frame);
  const FrameTrack found(whole, 0, 1);
  ASSERT_EQ(detect_rounding_pivots(found).size(), 1u);
  // The pivot is fixed before the copy is made, so both tracks are asked about the same row and
  // only the window search can differ.
  whole.pivots = {detect_rounding_pivots(found).front()};
  OffsetTrackInput gappy = whole;
  // Rows 3 to 39 lie on the upwind leg, while the crossing starts at row 201, well outside a
  // window of 30 s around the pivot.
  for (std::size_t i = 3; i < 40; ++i) gappy.ts[i] = NAN;  // a stretch without times long before the rounding
  const FrameTrack a(whole, 0, 1);
  const FrameTrack b(gappy, 0, 1);
  const std::vector<PivotWindow> wa = pivot_windows(a, 0, 30000, 0);
  const std::vector<PivotWindow> wb = pivot_windows(b, 0, 30000, 0);
  ASSERT_EQ(wa.size(), 1u);
  ASSERT_EQ(wb.size(), 1u);
  EXPECT_EQ(wa[0].pivot, wb[0].pivot);
  EXPECT_EQ(wa[0].start, wb[0].start);
  EXPECT_EQ(wa[0].end, wb[0].end);
}

TEST(OffsetMarkDetection, a_sample_without_a_position_keeps_its_place_in_time) {
  // The window's first sample is found by time, usable or not.
  const WindFrame frame(0);
  OffsetTrackInput whole = rounding_boat("a", 2, 0, frame);
  whole.pivots = {detect_rounding_pivots(FrameTrack(whole, 0, 1)).front()};
  const std::size_t p = whole.pivots.front();
  OffsetTrackInput blank = whole;
  // Samples are 1 s apart, so this row sits exactly on the 30 s limit. Only its x is lost; its
  // time remains, and a search that skipped unusable rows would start at p - 29.
  blank.x[p - 30] = NAN;  // exactly one window before the pivot
  const std::vector<PivotWindow> wa = pivot_windows(FrameTrack(whole, 0, 1), 0, 30000, 50);
  const std::vector<PivotWindow> wb = pivot_windows(FrameTrack(blank, 0, 1), 0, 30000, 50);
  ASSERT_EQ(wa.size(), 1u);
  ASSERT_EQ(wb.size(), 1u);
  EXPECT_EQ(wa[0].start, p - 30);
  EXPECT_EQ(wb[0].start, p - 30);

  // North to (0, 20), then east: a turn is judged only where the samples 4 s either side are usable.
  OffsetTrackInput corner;
  for (int i = 0; i <= 40; ++i) {
    corner.ts.push_back(1000.0 * i);
    corner.x.push_back(i <= 20 ? 0 : i - 20);
    corner.y.push_back(i <= 20 ? i : 20);
  }
  const struct {
    const char* name;
    int blank_row;
    double x, y;
  } cases[] = {
      {"every sample usable", -1, 0, 20},
      {"the sample 4 s before the corner has no position", 16, 0, 19},
  };
  // At row 20 the turn is measured from rows 16 and 24, so blanking row 16 rules the corner out.
  // Rows 19 and 21 then both turn by about 71.6 degrees, and the earlier one, at (0, 19), is
  // expected.
  for (const auto& c : cases) {
    OffsetTrackInput in = corner;
    // The check comes before the cast, because -1 as an unsigned index would be far past the end.
    if (c.blank_row >= 0) in.x[static_cast<std::size_t>(c.blank_row)] = NAN;
    const FrameTrack track(in, 0, 1);
    PivotWindow member;
    member.start = 0;
    member.end = 40;
    member.pivot = 20;
    const FramePoint e = refine_ray_endpoint(member, track, 20);
    EXPECT_EQ(e.x, c.x) << c.name;
    EXPECT_EQ(e.y, c.y) << c.name;
  }
}

TEST(OffsetFrame, a_sample_is_usable_when_its_time_and_rotated_position_are_finite) {
  // Turned by 45 degrees, two coordinates of 0.9 times the largest double add up to about 1.27
  // times that limit and overflow. With the second at a hundredth of the first the sum stays near
  // 0.64, which is finite.
  const double big = std::numeric_limits<double>::max() * 0.9;
  const double s = std::sin(std::numbers::pi / 4);
  struct Case {
    const char* name;
    double t, x, y;
    bool usable;
  } cases[] = {
      {"ordinary", 1000, 3, 4, true},
      {"no time", NAN, 3, 4, false},
      {"infinite time", std::numeric_limits<double>::infinity(), 3, 4, false},
      {"no x", 1000, NAN, 4, false},
      {"infinite y", 1000, 3, -std::numeric_limits<double>::infinity(), false},
      {"huge but rotating to finite values", 1000, big, big * 0.01, true},
      {"huge and overflowing when rotated", 1000, big, big, false},
  };
  for (const Case& c : cases) {
    OffsetTrackInput input;
    // Row 0 is usable in every case, so the usable count must be 2 or 1 depending on row 1 alone.
    input.ts = {0, c.t};
    input.x = {0, c.x};
    input.y = {0, c.y};
    const FrameTrack track(input, s, s);  // 45 degrees
    EXPECT_EQ(track.usable(1), c.usable) << c.name;
    EXPECT_EQ(track.usable_count(), c.usable ? 2u : 1u) << c.name;
    if (c.usable) {
      EXPECT_EQ(track.usable_sample(1), 1u) << c.name;
    }
  }
}

TEST(OffsetMarkDetection, every_non_finite_value_reads_as_a_missing_one) {
  constexpr double kWindDeg = 30;
  const WindFrame frame(kWindDeg);
  std::vector<OffsetTrackInput> odd, plain;
  const double clearances[] = {2, 4, 6};
  for (int b = 0; b < 3; ++b) odd.push_back(rounding_boat("boat" + std::to_string(b), clearances[b], 1e12 + 10000.0 * b, frame));
  // Copied before any value is spoiled, so the two fleets differ only in which non-finite value
  // stands in the same places.
  plain = odd;
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN with its sign bit set checks that no step depends on the sign or bit pattern of the
  // missing value.
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 3; i < 9; ++i) odd[1].ts[i] = i % 2 == 0 ? inf : negative_nan;
  for (std::size_t i = 12; i < 16; ++i) odd[1].x[i] = i % 2 == 0 ? -inf : negative_nan;
  odd[2].y[20] = inf;
  for (std::size_t i = 3; i < 9; ++i) plain[1].ts[i] = NAN;
  for (std::size_t i = 12; i < 16; ++i) plain[1].x[i] = NAN;
  plain[2].y[20] = NAN;
  const std::vector<Episode> a = detect_offset_marks(odd, kWindDeg, 120000, 0, true, {});
  const std::vector<Episode> b = detect_offset_marks(plain, kWindDeg, 120000, 0, true, {});
  ASSERT_EQ(a.size(), 1u);
  // Comparing the written text covers the nested contents of the episodes in one step, and avoids
  // NaN fields that would be unequal to themselves.
  EXPECT_EQ(json::write_contract_compact(a), json::write_contract_compact(b));
}

// A wandering track with stops (repeated positions), a stretch without positions and, when asked,
// uneven sample times.
OffsetTrackInput wandering_track(bool steady) {
  OffsetTrackInput in;
  double x = 0, y = 0, t = 0;
  for (int i = 0; i < 700; ++i) {
    if (i % 97 > 10) {  // a stop of ten samples in every 97
      x += 3 * std::cos(i * 0.05);
      y += 3 * std::sin(i * 0.031);
    }
    // Uneven steps run from 700 to 1599 ms, so times still increase strictly, which searching by
    // time relies on.
    t += steady ? 1000 : 700 + (i * 37) % 900;
    in.ts.push_back(t);
    in.x.push_back(i >= 300 && i < 320 ? NAN : x);
    in.y.push_back(y);
  }
  return in;
}

TEST(OffsetFrame, window_searches_agree_with_plain_scans) {
  for (const bool steady : {true, false}) {
    const FrameTrack track(wandering_track(steady), std::sin(0.4), std::cos(0.4));
    WindowPoints window;
    window.assign(track, 40, 650);
    for (double qx = -400; qx <= 400; qx += 37) {
      for (double qy = -400; qy <= 400; qy += 41) {
        // The modulus keeps the row within 40 to 639, inside the window, so these queries fall on
        // samples of the track. With qx = -289 and qy = 10 the sum is -279 and the row 319, one of
        // those without an x.
        const FramePoint q = track.at(40 + static_cast<std::size_t>(std::fabs(qx + qy)) % 600);
        for (const FramePoint p : {FramePoint{qx, qy}, q}) {
          std::size_t plain = 0;
          double best = kInf;
          for (std::size_t i = 40; i <= 650; ++i) {
            // The strict comparison keeps the earliest of equally near rows. This matters at the
            // stops, where several rows share one position.
            if (track.usable(i) && distance(p, track.at(i)) < best) {
              best = distance(p, track.at(i));
              plain = i;
            }
          }
          EXPECT_EQ(window.nearest_usable({p, p}, 0)[0], plain) << p.x << " " << p.y;
        }
      }
    }
    // A query point with a NaN coordinate has no nearest row, so the second argument comes back
    // for each point.
    EXPECT_EQ(window.nearest_usable({FramePoint{NAN, 0}, FramePoint{0, NAN}}, 7), (std::array<std::size_t, 2>{7, 7}));
    // The ranges cover the whole window, two neighbouring rows, a span across the stretch without
    // positions, one wholly inside it, and a single row.
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{40, 650}, {41, 42}, {290, 330}, {300, 310}, {500, 500}}) {
      EXPECT_EQ(window.gap_limit_ms(from, to), gap_limit_ms(track, from, to)) << from << " " << to;
      std::vector<std::size_t> thinned;
      // Over rows 40 to 650 of the steady track the spacing is 610 s / 160 = 3812.5 ms, so every
      // fourth row is taken; the short ranges fall back to the 3 s floor.
      const double spacing = std::max((track.ts(to) - track.ts(from)) / 160, 3000.0);
      for (std::size_t i = from; i <= to; ++i) {
        if (track.usable(i) && (thinned.empty() || track.ts(i) - track.ts(thinned.back()) >= spacing)) thinned.push_back(i);
      }
      // The last row is added even when it is closer than the spacing, but not twice, and not when
      // it is unusable; the range 300 to 310 therefore stays empty.
      if (track.usable(to) && (thinned.empty() || thinned.back() != to)) thinned.push_back(to);
      EXPECT_EQ(downsample_window(track, from, to), thinned) << from << " " << to;
    }
  }
}

}  // namespace
}  // namespace bw::core
