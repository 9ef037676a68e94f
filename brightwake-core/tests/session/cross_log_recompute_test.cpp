// The cross-log recompute on a resident session: its refusals, the comparison scope's columns
// committed in one batch (and the stale ones deleted), the transaction id and the timing profile, and
// the output memory of one run written over by the next once nothing reads it.
#include "brightwake/core/session/cross_log_recompute.h"
#include "brightwake/core/session/cross_log_pack.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "../cross_log/packed_fleet.h"
#include "brightwake/json/reader.h"
#include "mutation_fixtures.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

FixtureColumn derived(std::string key, std::vector<double> values) { return {std::move(key), "derived", "f32", std::move(values), {}}; }

// The boats share one ramp of upwind distance, 0, 10 and so on to 50, shifted by upd_offset, so
// the gap between two boats is the same at each row: offsets 0 and -5 keep the second 5 behind.
std::string boat(const std::string& id, double upd_offset, std::vector<FixtureColumn> extra = {}) {
  std::vector<double> upd;
  for (int i = 0; i < 6; ++i) upd.push_back(10.0 * i + upd_offset);
  extra.push_back(derived("updistabs", upd));
  return session_log(id, 6, std::move(extra));
}

TEST(CrossLogRecompute, refuses_before_changing_anything) {
  ResidentSession empty = load_session({});
  // Both refusals apply to the empty session, so this line also shows that a blank reason is
  // tested before the missing logs.
  EXPECT_EQ(recompute_cross_log(empty, " \t", false).error().front().code, "cross_log_reason");
  EXPECT_EQ(recompute_cross_log(empty, "r", false).error().front().code, "cross_log_logs");

  // a alone could be computed. b lacks updistabs and refuses the whole run, and the unchanged
  // revisions show that nothing was committed for a either.
  ResidentSession session = load_session({boat("a", 0), session_log("b", 6)});
  const RevisionSnapshot before = session.revisions;
  auto refused = recompute_cross_log(session, "r", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().front().code, "cross_log_source_missing");
  EXPECT_EQ(refused.error().front().message, "Log b has no resident updistabs metric");
  EXPECT_EQ(session.revisions, before);
}

TEST(CrossLogRecompute, two_open_logs_receive_the_comparison_columns_in_one_batch) {
  ResidentSession session = load_session({boat("a", 0, {derived("ttl", {1, 1, 1, 1, 1, 1})}), boat("b", -5)});
  // The fixture's race type would make both logs race logs; " None ", trimmed and compared without
  // case, moves them to the non-race group, where no ttl is stored.
  for (const std::uint64_t handle : {1, 2}) session.mutable_log_for_handle(handle)->metadata.race_type = " None ";
  auto result = recompute_cross_log(session, "!!", false);
  ASSERT_TRUE(result) << result.error().front().message;
  EXPECT_EQ(result->mode, "non_race");
  EXPECT_EQ(result->active_log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(result->temporal_overlap);
  EXPECT_TRUE(result->mutation.committed);
  EXPECT_EQ(result->mutation.transaction_id, "cross-log:settled");
  ASSERT_EQ(result->outputs.size(), 2u);
  EXPECT_EQ(result->outputs[0].output_keys,
            (std::vector<std::string>{"toturn", "currentlegsailed", "vmc", "dtl", "leader", "rank"}));
  EXPECT_EQ(result->outputs[0].finite_counts[3].count, 6u);  // dtl at every row
  const ResidentLog& a = *session.log_for_handle(1);
  const ResidentLog& b = *session.log_for_handle(2);
  EXPECT_EQ(find_column(a, ColumnKind::derived, "ttl"), nullptr) << "a held ttl outside a race";
  ASSERT_NE(find_column(b, ColumnKind::derived, "dtl"), nullptr);
  // At row 2 a is at 20 and b at 15, so b's dtl is 15 - 20 = -5.
  EXPECT_EQ(value_at(*find_column(b, ColumnKind::derived, "dtl"), 2), -5);
  const ResidentColumn* rank = find_column(a, ColumnKind::subset, "rank");
  ASSERT_NE(rank, nullptr);
  EXPECT_EQ(rank->sample_count, 1u) << "a leads throughout: one change point";

  const std::string& timing = result->diagnostics.at(0).message;
  std::vector<std::size_t> at;
  // The names are searched with their quotes, so "crosslog_kernel" cannot match inside a longer
  // key. The two ending in Ms come from the kernel's profile and must stand after the kernel stage
  // and before the decoding.
  for (const std::string_view stage : {"\"crosslog_hydration_input_pack\"", "\"crosslog_kernel\"",
                                       "\"crosslog_alignFleetMs\"", "\"crosslog_ttlSortMs\"",
                                       "\"crosslog_output_decode_plan\"", "\"crosslog_atomic_commit\""}) {
    at.push_back(timing.find(stage));
    EXPECT_NE(at.back(), std::string::npos) << stage;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << timing;
  EXPECT_EQ(timing.find("crosslog_coreMs"), std::string::npos);
  // The kernel's profile is a member of the message like the others, in key order with them.
  auto parsed_timing = json::parse(timing);
  ASSERT_TRUE(parsed_timing.ok());
  EXPECT_TRUE(parsed_timing->find("kernelProfile") != nullptr && parsed_timing->find("kernelProfile")->is_object());
  EXPECT_EQ(json::to_compact(*parsed_timing), timing);
  // The kernel's sub-phases stand in ascending key order, whatever order the profile lists them in.
  std::vector<std::string> phases;
  const std::string_view prefix = "\"crosslog_";
  for (std::size_t from = timing.find(prefix); from != std::string::npos; from = timing.find(prefix, from + 1)) {
    // from is at the opening quote, so searching one past it finds the closing quote, and the text
    // between prefix and quote is the name: "crosslog_ttlSortMs" gives ttlSortMs. Stages without
    // the Ms ending are passed over.
    const std::size_t end = timing.find('"', from + 1);
    const std::string name = timing.substr(from + prefix.size(), end - from - prefix.size());
    if (name.ends_with("Ms")) phases.push_back(name);
  }
  EXPECT_GT(phases.size(), 3u) << timing;
  EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end())) << timing;
}

TEST(CrossLogRecompute, one_log_keeps_its_own_leg_columns_and_loses_the_comparison) {
  // dtl and rank are seeded as leftovers of an earlier comparison. With a single log there is
  // none, so the run must delete both and still store the three columns that need no other boat.
  ResidentSession session = load_session({boat("a", 0, {derived("dtl", {1, 1, 1, 1, 1, 1}),
                                                       {"rank", "subset", "f32", {1}, {0}}})});
  auto result = recompute_cross_log(session, "Wind shift: cross-log", false);
  ASSERT_TRUE(result) << result.error().front().message;
  EXPECT_EQ(result->mode, "none");
  EXPECT_TRUE(result->active_log_ids.empty());
  EXPECT_FALSE(result->temporal_overlap);
  // Replaced characters are not merged: the colon and the space after it give two hyphens.
  EXPECT_EQ(result->mutation.transaction_id, "cross-log:Wind-shift--cross-log");
  EXPECT_EQ(result->outputs.at(0).output_keys, (std::vector<std::string>{"toturn", "currentlegsailed", "vmc"}));
  const ResidentLog& a = *session.log_for_handle(1);
  EXPECT_EQ(find_column(a, ColumnKind::derived, "dtl"), nullptr);
  EXPECT_EQ(find_column(a, ColumnKind::subset, "rank"), nullptr);
  EXPECT_NE(find_column(a, ColumnKind::derived, "vmc"), nullptr);
}

// Every cross-log column of the session: key and stored elements, bit for bit.
std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cross_log_columns(const ResidentSession& session) {
  // The walk follows logs, output names and then kinds in a fixed order, so two results can be
  // compared with ==. An absent column adds no entry, which makes a deleted column show as a
  // difference.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
  for (const ResidentLogPtr& log : session.logs) {
    for (const std::string_view key : kCrossLogOutputNames) {
      for (const ColumnKind kind : {ColumnKind::derived, ColumnKind::subset}) {
        const ResidentColumn* column = find_column(*log, kind, key);
        if (column == nullptr) continue;
        std::vector<std::uint32_t> bits;
        // Floats are compared as their bits: NaN then equals the same NaN, and 0.0 differs from
        // -0.0. std::get throws if a column is not stored as f32.
        for (const float v : std::get<std::vector<float>>(*column->values)) bits.push_back(std::bit_cast<std::uint32_t>(v));
        out.emplace_back(log->log_id + "/" + std::string(key), std::move(bits));
      }
    }
  }
  return out;
}

// Addresses, not values: they tell whether a run wrote into memory it already had.
std::set<const float*> derived_memory(const ResidentSession& session) {
  std::set<const float*> out;
  for (const ResidentLogPtr& log : session.logs) {
    for (const ResidentColumn& column : log->columns) {
      // updistabs is an input the run reads, so its buffer is left out of the reuse. The kind test
      // comes first because a core column such as the f64 times would make std::get throw.
      if (column.kind == ColumnKind::derived && column.key != "updistabs") {
        out.insert(std::get<std::vector<float>>(*column.values).data());
      }
    }
  }
  return out;
}

std::set<const float*> room_memory(const ResidentSession& session) {
  std::set<const float*> out;
  if (session.cross_log_room) {
    for (const std::vector<float>& column : *session.cross_log_room) out.insert(column.data());
  }
  return out;
}

TEST(CrossLogRecompute, a_run_writes_over_the_last_runs_columns_once_nothing_reads_them) {
  // Outside a race: ttl is computed and dropped, so every run leaves room of its own as well.
  ResidentSession session = load_session({boat("a", 0), boat("b", -5)});
  for (const std::uint64_t handle : {1, 2}) session.mutable_log_for_handle(handle)->metadata.race_type = "none";
  ASSERT_TRUE(recompute_cross_log(session, "first", false));
  const auto first = cross_log_columns(session);
  ASSERT_FALSE(first.empty());

  // A reader's copy of the session keeps the first run's columns: no later run writes over them.
  const ResidentSession reader = session;
  const std::set<const float*> read = derived_memory(reader);
  ASSERT_TRUE(recompute_cross_log(session, "second", false));
  // The second run replaced the first run's columns in session, yet reader still refers to them,
  // so none may enter the room.
  for (const float* data : room_memory(session)) EXPECT_FALSE(read.contains(data));
  ASSERT_TRUE(recompute_cross_log(session, "third", false));
  EXPECT_EQ(cross_log_columns(reader), first);
  EXPECT_EQ(cross_log_columns(session), first) << "a run over used memory writes what a fresh one does";

  // Replaced and unread, the third run's columns serve the fourth's successor, which takes nothing else.
  const std::set<const float*> third = derived_memory(session);
  ASSERT_TRUE(recompute_cross_log(session, "fourth", false));
  const std::set<const float*> room = room_memory(session);
  for (const float* data : third) EXPECT_TRUE(room.contains(data));
  ASSERT_TRUE(recompute_cross_log(session, "fifth", false));
  // room was recorded before the fifth run, so a buffer allocated by that run would be missing
  // from it.
  for (const float* data : derived_memory(session)) EXPECT_TRUE(room.contains(data));
  EXPECT_EQ(cross_log_columns(session), first);

  // Closing a log lets the room go.
  ASSERT_FALSE(room_memory(session).empty());
  testing::apply_ok(session, testing::mutation("closeLog", 2));
  EXPECT_EQ(session.cross_log_room, nullptr);
}

// The generator's fleet as resident race logs: positions, upwind distance, legs and leg kinds.
ResidentSession resident_fleet(const std::vector<crosslog::testing::TestLog>& fleet) {
  ResidentSession session;
  for (const crosslog::testing::TestLog& t : fleet) {
    auto log = std::make_shared<ResidentLog>();
    log->log_id = t.id;
    log->resident_identity = "fleet:" + t.id;
    // The log takes the cursor as its handle and commit_resident_log is passed the next one, so
    // the logs get consecutive handles in fleet order; the race test below counts on 1, 2 and 3.
    log->handle = session.handle_cursor;
    log->length = t.ts.size();
    log->metadata.race_type = "fleet race";
    log->metadata.race_start_time = t.race_start;
    std::vector<float> leg(t.ts.size()), kind(t.ts.size()), upd(t.upd.begin(), t.upd.end());
    for (std::size_t i = 0, c = 0; i < t.ts.size(); ++i) {
      // Expands change lists into one value per row: c moves on when row i reaches the next
      // change, so changes at rows 0 and 10 give rows 0 to 9 the first value. legs and kinds share
      // c, so both lists must change at the same rows, and the rows must rise strictly, since c
      // moves at most once a row.
      if (c + 1 < t.legs.size() && static_cast<std::size_t>(t.legs[c + 1].first) == i) ++c;
      leg[i] = static_cast<float>(t.legs[c].second);
      kind[i] = static_cast<float>(t.kinds[c].second);
    }
    log->columns.push_back(testing::resident_column("ts", ColumnKind::core, t.ts));
    log->columns.push_back(testing::resident_column("x", ColumnKind::core, t.x));
    log->columns.push_back(testing::resident_column("y", ColumnKind::core, t.y));
    log->columns.push_back(testing::resident_column("updistabs", ColumnKind::derived, std::move(upd)));
    log->columns.push_back(testing::resident_column("leg", ColumnKind::value, std::move(leg)));
    log->columns.push_back(testing::resident_column("leg_kind", ColumnKind::value, std::move(kind)));
    rebuild_column_index(*log);
    commit_resident_log(session, std::move(log), session.handle_cursor + 1);
  }
  return session;
}

TEST(CrossLogRecompute, a_generated_race_stores_each_boats_place_and_time_behind_the_leader) {
  const auto fleet = crosslog::testing::generated_fleet(1, 1, 3, 30);
  if (!fleet) GTEST_SKIP() << "the log generator (python3, ../shared/tools/gen-logs.py) is not available";
  ResidentSession session = resident_fleet(*fleet);
  auto result = recompute_cross_log(session, "fleet", false);
  ASSERT_TRUE(result) << result.error().front().message;
  EXPECT_EQ(result->mode, "race");
  EXPECT_TRUE(result->temporal_overlap);
  EXPECT_EQ(result->outputs.at(1).output_keys,
            (std::vector<std::string>{"toturn", "currentlegsailed", "vmc", "dtl", "ttl", "leader", "rank"}));
  // From the last boat's first time to the first boat's last: with boats starting one after
  // another, this is the stretch in which all of them are recorded.
  const double racing_from = fleet->back().ts.front(), racing_to = fleet->front().ts.back();
  for (std::uint64_t handle = 1; handle <= 3; ++handle) {
    const ResidentLog& log = *session.log_for_handle(handle);
    const ResidentColumn* rank = find_column(log, ColumnKind::subset, "rank");
    const ResidentColumn* ttl = find_column(log, ColumnKind::derived, "ttl");
    ASSERT_TRUE(rank && ttl) << log.log_id;
    // Boats are expected 30 apart in handle order: boat 3 has lag 60, and its ttl must lie between
    // -62 and -58.
    const double lag = 30.0 * static_cast<double>(handle - 1);
    std::size_t racing = 0, agree = 0;
    for (std::uint64_t r = 0; r < log.length; ++r) {
      const double t = *value_at(*find_column(log, ColumnKind::core, "ts"), r);
      if (t < racing_from || t > racing_to) continue;
      ++racing;
      // rank is stored as change points, so value_at has to carry the last one forward to answer
      // for row r.
      const std::optional<double> place = value_at(*rank, r);
      const std::optional<double> behind = value_at(*ttl, r);
      if (place == static_cast<double>(handle) && behind && std::abs(*behind + lag) <= 2) ++agree;
    }
    // Without this, a window with no rows would pass the next check as 0 >= 0.
    ASSERT_GT(racing, 0u);
    EXPECT_GE(static_cast<double>(agree), 0.95 * static_cast<double>(racing)) << log.log_id;
  }
}

}  // namespace
}  // namespace bw::core
