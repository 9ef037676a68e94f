// Line observations of the open logs' metadata, the RaceSense reduction to one set per gun, and the
// Lines context that follows the open logs.
#include "brightwake/core/session/lines/line_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/reader.h"

namespace bw::core {
namespace {

ResidentLogPtr log_with(std::uint64_t handle, LogMetadata metadata) {
  auto log = std::make_shared<ResidentLog>();
  log->handle = handle;
  log->log_id = "log-" + std::to_string(handle);
  log->metadata = std::move(metadata);
  return log;
}

LogMetadata legacy_start(double t) {
  LogMetadata m;
  m.team_name = " Alpha ";
  m.file_source = "Velocitek VTK";
  m.race_start_time = t;
  m.port_start_lat = 50.0;
  m.port_start_lon = -1.0;
  return m;
}

TEST(LineSets, reads_source_kinds_from_the_log_texts) {
  const struct {
    const char* file_source;
    const char* source_type;
    bool sailgp_csv;
    const char* kind;
  } cases[] = {
      {"VELOCITEK export", "", false, "vtk"}, {"", "RaceSense feed", false, "vkx"}, {"vkx", "", true, "sailgp"},
      {"vkx|sailgp", "", false, "sailgp"},    {"garmin", "", false, "unknown"},
  };
  for (const auto& c : cases) {
    LogMetadata m;
    m.file_source = c.file_source;
    m.source_type = c.source_type;
    m.is_sail_gp_csv = c.sailgp_csv;
    EXPECT_EQ(parse_line_source_kind(*log_with(1, m)).kind, c.kind) << c.file_source;
  }
}

TEST(LineSets, imports_legacy_start_fields_and_start_events) {
  ResidentSession session;
  commit_resident_log(session, log_with(1, legacy_start(1'000'000)), 2);
  LogMetadata events;
  events.imported_start_events = *json::parse(
      R"({"events":[{"eventType":"Port End","ts":"x","tsMs":2000000,"lat":50.1,"lon":-1.1},{"type":"start_time","ts":2000000}],
          "defaultStartSet":{"startTime":3000000,"port":{"lat":50.2,"lon":-1.2},"stbd":{"lat":50.3,"lon":-1.3}}})");
  commit_resident_log(session, log_with(2, events), 3);
  auto collected = decode_line_sets_metadata(session);
  ASSERT_TRUE(collected) << collected.error().front().message;
  // Log 1: its port end and start time (no starboard position: dropped silently). Log 2: two events
  // and the three observations of the default start set.
  EXPECT_EQ(collected->size(), 7u);
  for (const LineObservation& o : *collected) {
    EXPECT_TRUE(o.imported);
    EXPECT_TRUE(o.id.starts_with("line_import_"));
  }

  LogMetadata bad;
  bad.imported_start_events = *json::parse(R"({"manual":[{"type":"stbd-end","tsMs":1}]})");
  commit_resident_log(session, log_with(3, bad), 4);
  auto refused = decode_line_sets_metadata(session);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().front().code, "lines_import_type");
}

TEST(LineSets, the_context_follows_the_open_logs_and_picks_the_start) {
  ResidentSession session;
  auto log = std::make_shared<ResidentLog>(*log_with(1, legacy_start(1'000'000)));
  ResidentColumn ts;
  ts.key = "ts";
  ts.kind = ColumnKind::core;
  ts.row_count = ts.sample_count = 2;
  ts.values = make_typed_buffer(std::vector<double>{900'000, 1'500'000});
  log->columns.push_back(ts);
  rebuild_column_index(*log);
  commit_resident_log(session, log, 2);
  ASSERT_TRUE(load_log_line_sets(session));
  EXPECT_EQ(session.lines.context_id, "open:log-1");
  EXPECT_FALSE(session.lines.auto_start_pending);
  ASSERT_TRUE(session.lines.session_selection);
  EXPECT_TRUE(session.lines.session_selection->start_port);
  EXPECT_TRUE(session.lines.session_selection->start_time);
  const auto revision = session.lines.session_selection->revision;
  ASSERT_TRUE(load_log_line_sets(session));  // unchanged logs: nothing happens
  EXPECT_EQ(session.lines.session_selection->revision, revision);
  // A commit of the same log marks the state stale: the next loading rebuilds it.
  commit_resident_log(session, log, std::nullopt);
  session.lines.session_selection.reset();
  ASSERT_TRUE(load_log_line_sets(session));
  EXPECT_TRUE(session.lines.session_selection);

  ResidentSession empty;
  ASSERT_TRUE(load_log_line_sets(empty));
  EXPECT_EQ(empty.lines.context_id, "open:none");
}

TEST(LineSets, reduces_racesense_reports_to_one_canonical_set_per_gun) {
  const auto racesense = [](std::string kind, std::optional<std::string> side, double ts, double lat) {
    LineObservation o;
    o.contract_name = "BrightwakeLineObservation";
    o.contract_version = 1;
    o.kind = std::move(kind);
    o.side = std::move(side);
    o.ts_ms = ts;
    if (lat != 0) {
      o.lat = lat;
      o.lon = -1;
    }
    o.provider = "vkx";
    o.source_mode = "racesense";
    o.source_log_id = "log-1";
    o.source_asset_id = "asset";
    o.source_identity = "vkx:" + std::to_string(ts);
    o.imported = true;
    return *validate_line_observation(o);
  };
  const LineObservation gun = racesense("start_signal", std::nullopt, 600'000, 0);
  const LineObservation near = racesense("start_line_end", "port", 596'000, 50.1);
  const LineObservation far = racesense("start_line_end", "port", 591'000, 50.2);
  auto store = build_line_set_store({gun, near, far}, {}, 0);
  ASSERT_TRUE(store) << store.error().front().message;
  ASSERT_EQ(store->size(), 2u);  // one canonical port end and one canonical gun
  for (const LineObservation& o : *store) EXPECT_EQ(o.source_mode, "racesense_canonical");
  const auto port = std::find_if(store->begin(), store->end(), [](const auto& o) { return o.kind == "start_line_end"; });
  EXPECT_EQ(port->lat, 50.1);

  // Held reports of that gun are retired by tombstones when a fresh candidate stands.
  auto refreshed = build_line_set_store({gun, near}, {far}, 5);
  ASSERT_TRUE(refreshed);
  const auto retired = std::find_if(refreshed->begin(), refreshed->end(), [&](const auto& o) { return o.id == far.id; });
  ASSERT_NE(retired, refreshed->end());
  EXPECT_TRUE(retired->tombstone);
  // So they are when the log's other gun has no fresh candidate.
  const LineObservation later_gun = racesense("start_signal", std::nullopt, 900'000, 0);
  auto two_guns = build_line_set_store({gun, later_gun, near}, {far}, 5);
  ASSERT_TRUE(two_guns);
  const auto far_after = std::find_if(two_guns->begin(), two_guns->end(), [&](const auto& o) { return o.id == far.id; });
  ASSERT_NE(far_after, two_guns->end());
  EXPECT_TRUE(far_after->tombstone);

  // A held canonical end listed twice stands by its first live copy: unchanged, it is kept as it is.
  LineObservation canonical_end = *port;
  LineObservation moved = canonical_end;
  moved.lat = 50.3;
  moved.revision = 7;
  auto again = build_line_set_store({gun, near}, {canonical_end, moved}, 9);
  ASSERT_TRUE(again) << again.error().front().message;
  const auto kept = std::find_if(again->begin(), again->end(),
                                 [&](const auto& o) { return o.id == canonical_end.id && !o.tombstone; });
  ASSERT_NE(kept, again->end());
  EXPECT_EQ(kept->revision, canonical_end.revision);
  EXPECT_EQ(kept->lat, canonical_end.lat);
  EXPECT_TRUE(*kept == canonical_end);

  // Only port and starboard ends of the start line are candidates; a held report with any other
  // side (as the page kept it, never validated) is passed over, neither refused nor read as an alias.
  const struct {
    std::string side;
    std::size_t canonical_ends;
  } sides[] = {{"port", 1}, {"starboard", 1}, {"p", 0}, {"Port", 0}, {"bow", 0}, {"", 0}};
  for (const auto& c : sides) {
    SCOPED_TRACE("side '" + c.side + "'");
    LineObservation held_end = far;
    held_end.side = c.side;
    auto sided = build_line_set_store({gun}, {held_end}, 5);
    ASSERT_TRUE(sided) << sided.error().front().message;
    EXPECT_EQ(std::count_if(sided->begin(), sided->end(),
                            [](const auto& o) { return o.kind == "start_line_end" && !o.tombstone; }),
              static_cast<std::ptrdiff_t>(c.canonical_ends));
  }

  // Without RaceSense reports the collected list passes as it is.
  LineObservation manual = far;
  manual.provider = "vakaros";
  auto plain = build_line_set_store({manual}, {}, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, std::vector<LineObservation>{manual});
}

// A RaceSense line end stands with the start signal of its log nearest to it in whole milliseconds,
// the first listed among equally near ones, however the signals are ordered in time.
TEST(LineSets, a_line_end_pairs_with_the_first_listed_of_its_nearest_signals) {
  const auto report = [](std::string kind, double ts, std::string note) {
    LineObservation o;
    o.contract_name = "BrightwakeLineObservation";
    o.contract_version = 1;
    o.kind = std::move(kind);
    o.ts_ms = ts;
    if (o.kind == "start_line_end") {
      o.side = "port";
      o.lat = 50;
      o.lon = -1;
    }
    o.provider = "vkx";
    o.source_mode = "racesense";
    o.source_log_id = "log-1";
    o.source_asset_id = "asset";
    o.source_identity = note;
    o.note = std::move(note);
    o.imported = true;
    return *validate_line_observation(o);
  };
  // The note of the signal the store keeps beside a line end at `end_ts`.
  const auto paired = [&](double end_ts, const std::vector<double>& signals) {
    std::vector<LineObservation> collected = {report("start_line_end", end_ts, "end")};
    for (std::size_t i = 0; i < signals.size(); ++i) collected.push_back(report("start_signal", signals[i], "s" + std::to_string(i)));
    auto store = build_line_set_store(collected, {}, 0);
    EXPECT_TRUE(store);
    const auto gun = std::find_if(store->begin(), store->end(), [](const auto& o) { return o.kind == "start_signal"; });
    return gun != store->end() ? gun->note : std::string("none");
  };
  const struct {
    std::string name;
    double end_ts;
    std::vector<double> signals;
    std::string kept;
  } cases[] = {
      {"the nearest", 30'000, {10'000, 29'000, 31'500, 100'000}, "s1"},
      {"after every signal", 1e6, {900'000, 10'000, 899'000}, "s0"},
      {"before every signal", 0, {900'000, 10'000, 20'000}, "s1"},
      // Signals are held to whole seconds, line ends to whole milliseconds.
      {"equally near, the later listed first", 10'000.25, {11'000, 9'000.75}, "s0"},
      {"equally near, the earlier listed first", 10'000.25, {9'000.75, 11'000}, "s0"},
      {"equal on both sides", 50'000, {52'000, 47'000, 48'000}, "s0"},
      {"equal on both sides, the earlier first", 50'000, {47'000, 48'000, 52'000}, "s1"},
      {"the same time listed apart", 60'000, {70'000, 60'000, 10'000, 60'000}, "s1"},
      {"at the signal's time", 60'000, {61'000, 60'000, 59'000}, "s1"},
      {"equal on both sides, the later first, two earlier", 600'000, {605'000, 595'000, 595'000}, "s0"},
  };
  for (const auto& c : cases) EXPECT_EQ(paired(c.end_ts, c.signals), c.kept) << c.name;
  // Against the scan in list order, on times with many ties.
  std::vector<double> signals;
  for (int i = 0; i < 120; ++i) signals.push_back(1'000'000 + ((i * 7919) % 97) * 250.25 + (i % 3) * 0.5);
  for (int k = 0; k < 40; ++k) {
    const double end_ts = 990'000 + k * 811.3;
    // The times as the reports hold them once checked.
    const auto distance = [&](std::size_t i) {
      return std::llround(std::fabs(report("start_line_end", end_ts, "e").ts_ms - report("start_signal", signals[i], "s").ts_ms));
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < signals.size(); ++i) {
      if (distance(i) < distance(best)) best = i;
    }
    EXPECT_EQ(paired(end_ts, signals), "s" + std::to_string(best)) << end_ts;
  }
}

}  // namespace
}  // namespace bw::core
