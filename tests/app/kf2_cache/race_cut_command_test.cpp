// A day's log cut into its races through the commands: the lines of the day given to the session,
// each race planned from its gun to its finish, each race cut from the saved log and written as a new
// entry of the cache, which opens and attaches; the source entry stays as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "../../../brightwake-core/tests/session/session_fixtures.h"
#include "app/kf2/cache/race_cut_entries.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "cache_fixture.h"

namespace bw::app::testing {
namespace {

// Builds a made-up day log with two races back to back and takes it through the session commands
// in order: load a snapshot, attach the entry, project the guns, then plan and cut each race. The
// start and end that a plan answers go into a slice request, and that same text is used twice, for
// the cut command and for write_race_cut_entries. Both results are decoded again and their first
// or last time is compared with the request. The second test gives the VKX planner a request
// without logs and one with a bad option.
constexpr double kDayT0 = 1'700'000'000'000;
constexpr int kRaceSeconds = 1200;
constexpr const char* kGunIds[] = {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222"};

// Two races of 20 minutes at one sample a second: each sails north from 50.00 N through the finish
// line at 50.01 N and back.
Bytes two_race_day() {
  core::Kf2ColumnarRecord record;
  const std::uint32_t rows = 2 * kRaceSeconds;
  // The longitude stays at -1.0, midway between the ends of the finish line at -1.01 and -0.99, so
  // the track passes through the line and not beside it.
  std::vector<double> ts(rows), lat(rows), lon(rows, -1.0);
  std::vector<float> sog(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    ts[i] = kDayT0 + 1000.0 * i;
    // The remainder restarts the sine at row 1200, so both races sail the same track. The latitude
    // peaks at 50.015 in row 600 and passes 50.01 where the sine is two thirds, about 279 seconds
    // out and again about 921 seconds on the way back.
    lat[i] = 50.0 + 0.015 * std::sin(M_PI * (i % kRaceSeconds) / kRaceSeconds);
    sog[i] = static_cast<float>(i % 13);
  }
  // Copies the numbers as they lie in memory: 2400 doubles become 19200 bytes and 2400 floats
  // 9600.
  const auto bytes_of = [](const auto& v) {
    Bytes b(v.size() * sizeof(v[0]));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  };
  record.rowCount = rows;
  record.meta = parse(R"({"logName":"Day","teamName":"Alpha"})");
  // The order is time, latitude, longitude. All three are plain bytes of equal size, so a swap
  // would compile and only show in the results.
  record.coreColumns = {bytes_of(ts), bytes_of(lat), bytes_of(lon)};
  record.schemaColumns = {"sog"};
  // The last field counts values, not bytes: 2400 for the 9600 bytes of sog. The key has to match
  // the name in schemaColumns.
  record.valueColumns = {{"sog", "float32", bytes_of(sog), rows}};
  auto written = core::write_kf2_v4(record, core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                    core::canonical_kf2_v4_provenance());
  EXPECT_TRUE(written.ok()) << written.error();
  // EXPECT_TRUE does not stop the function, so a failed write returns empty bytes instead of
  // reading a result that is not there.
  return written.ok() ? written->bytes : Bytes{};
}

// Some commands answer an object and others a JSON string whose text is the object. The second
// kind is parsed once more, so callers see the object in both cases.
json::Value answer_of(const Reply& reply) {
  EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
  const json::Value outer = parse(reply.text());
  return outer.is_string() ? parse(outer.as_string()) : outer;
}

// The gun fires 60 seconds after the race's first sample: kDayT0 + 60000 for race 0 and kDayT0 +
// 1260000 for race 1. std::to_string writes a double with six decimals, which is still a valid
// JSON number.
std::string gun(int race) {
  return std::string(R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"id":")") + kGunIds[race] +
         R"(","kind":"start_signal","tsMs":)" + std::to_string(kDayT0 + 1000.0 * (race * kRaceSeconds + 60)) +
         R"(,"provider":"manual","sourceMode":"manual"})";
}

TEST(RaceCutCommands, cut_a_day_into_its_races_as_new_entries) {
  CacheFixture f;
  const Bytes day = two_race_day();
  ASSERT_EQ(f.write("day.kf2", day).form(), Reply::Form::json);
  ASSERT_EQ(f.call("core_session_load_snapshot", json::make_object({{"snapshotJson", core::testing::session_snapshot({})}}))
                .form(),
            Reply::Form::json);
  const Reply attached = f.call("core_session_attach_kf2_v4_cache_entry_packed",
                                json::make_object({{"entryName", "day.kf2"}, {"logId", "day"}}));
  ASSERT_EQ(attached.form(), Reply::Form::bytes) << attached.text();

  // The guns of the day, as the page holds them.
  const std::string lines = R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"Project",)"
                            R"("contextId":"page:day","observations":[)" + gun(0) + "," + gun(1) + "]}";
  // Both guns go in before the first plan, because the plan requests name "event" as their start
  // source and carry no gun time of their own.
  const json::Value projected = answer_of(f.call("core_session_apply_lines_request", json::make_object({{"requestJson", lines}})));
  EXPECT_EQ(projected.find("projection")->find("rows")->as_array().size(), 2u);

  std::vector<RaceCutEntry> races;
  for (int race = 0; race < 2; ++race) {
    const double race_start = kDayT0 + 1000.0 * race * kRaceSeconds;
    // The sliders span 50 to 200 seconds after the race's first sample. Its own gun at 60 seconds
    // lies inside and the other race's gun does not. The finish at about 279 seconds lies after
    // the end slider, so the plan has to look past it.
    const std::string plan_request =
        R"({"contractName":"BrightwakeRaceCutPlanRequest","contractVersion":1,"startSource":"event","prestartMinutes":0,)"
        R"("finishMethod":"finish_line","lineMode":"next","finishLine":{"port":{"lat":50.01,"lon":-1.01},"stbd":{"lat":50.01,"lon":-0.99}},)"
        R"("sliderStartTs":)" + std::to_string(race_start + 50'000) + R"(,"sliderEndTs":)" + std::to_string(race_start + 200'000) + "}";
    const json::Value plan = answer_of(f.call("core_session_plan_race_cut", json::make_object({{"requestJson", plan_request}})));
    ASSERT_NE(plan.find("perLog"), nullptr) << json::to_compact(plan);
    const json::Value& log = plan.find("perLog")->as_array().at(0);
    double start = 0, end = 0;
    ASSERT_TRUE(log.find("startTs")->to_double(start) && log.find("endTs")->to_double(end));
    EXPECT_EQ(start, race_start + 60'000);  // the gun
    EXPECT_GT(end, race_start + 240'000);   // the first crossing of the finish line on the way north
    // The track crosses the line again at about 921 seconds on the way back, so a bound of 600
    // tells the first crossing from the second.
    EXPECT_LT(end, race_start + 600'000);

    // The planned times go in with six decimals, so a finish between two samples keeps its
    // fraction of a millisecond.
    const std::string slice = R"({"contractName":"BrightwakeRaceCutSliceRequest","contractVersion":1,"fromTsMs":)" +
                              std::to_string(start) + R"(,"toTsMs":)" + std::to_string(end) + R"(,"metadata":{"title":"Race )" +
                              std::to_string(race + 1) + R"("}})";
    const Reply cut = f.call("core_session_cut_kf2_v4_cache_entry_packed",
                             json::make_object({{"entryName", "day.kf2"}, {"requestJson", slice}}));
    ASSERT_EQ(cut.form(), Reply::Form::bytes) << cut.text();
    auto decoded = core::decode_kf2_columnar(cut.data(), std::nullopt);
    ASSERT_TRUE(decoded) << decoded.error();
    double first = 0;
    std::memcpy(&first, decoded->coreColumns.ts.data(), 8);
    // The gun falls on a whole second, where the log has a sample, so the first row of the cut
    // equals the start exactly.
    EXPECT_EQ(first, start);
    // Reads the same request text back into its record, so the entries written below use the very
    // range the command was given.
    races.push_back({"race-" + std::to_string(race + 1) + ".kf2", *json::read_contract_from_text<core::RaceCutSliceRequest>(slice)});
  }

  // The races written as new entries through the cache's atomic write; the source is left alone.
  auto written = write_race_cut_entries(f.cache(), "day.kf2", races);
  ASSERT_TRUE(written) << written.error();
  // Compares the source byte for byte with the log first stored.
  EXPECT_EQ(file_bytes(f.cache() / "day.kf2"), day);
  for (const RaceCutEntry& race : races) {
    const Reply reattached = f.call("core_session_attach_kf2_v4_cache_entry_packed",
                                    json::make_object({{"entryName", race.entry_name}, {"logId", race.entry_name}}));
    EXPECT_EQ(reattached.form(), Reply::Form::bytes) << reattached.text();
    auto decoded = core::decode_kf2_columnar(file_bytes(f.cache() / race.entry_name), std::nullopt);
    ASSERT_TRUE(decoded) << decoded.error();
    double last = 0;
    // Times are eight bytes each, so the last eight bytes of the column are the time of the last
    // row.
    std::memcpy(&last, decoded->coreColumns.ts.data() + decoded->coreColumns.ts.size() - 8, 8);
    // The end of the range is inclusive, so a sample exactly on the finish may be the last one.
    // With a sample each second, a finish at 278.7 seconds leaves the sample at 278 as the last,
    // 700 ms earlier.
    EXPECT_LE(last, race.request.to_ts_ms);
    EXPECT_GT(last, race.request.to_ts_ms - 1000);  // the last sample at or before the finish
  }

  // A failing race leaves no entry of the set behind.
  std::vector<RaceCutEntry> failing = races;
  // New names are needed here: the entries written above would still exist and hide whether this
  // call left something behind.
  failing[0].entry_name = "other-1.kf2";
  failing[1].entry_name = "other-2.kf2";
  // The second range ends five seconds before the first sample of the day and so holds no rows.
  // The first race is good, which makes its entry the one that could be left over.
  failing[1].request.from_ts_ms = kDayT0 - 10'000;
  failing[1].request.to_ts_ms = kDayT0 - 5'000;
  EXPECT_EQ(write_race_cut_entries(f.cache(), "day.kf2", failing).error(), "Race Cut range contains no source samples.");
  EXPECT_FALSE(std::filesystem::exists(f.cache() / "other-1.kf2"));
  EXPECT_EQ(write_race_cut_entries(f.cache(), "day.kf2", std::vector<RaceCutEntry>{{"day.kf2", races[0].request}}).error(),
            "A race cut cannot replace its source entry.");

  // Refusals of the cut command.
  const struct {
    // The first two rows name an entry that does not exist. Broken JSON is still refused as
    // invalid_json, so the request is read before the entry is looked for; with a readable request
    // the missing entry decides.
    const char* entry;
    std::string request;
    const char* contains;
  } refusals[] = {
      {"missing.kf2", "{", "\"code\":\"invalid_json\""},
      {"missing.kf2", R"({"contractName":"BrightwakeRaceCutSliceRequest","contractVersion":1,"fromTsMs":1,"toTsMs":2})",
       "\"code\":\"session_unavailable\""},
      {"day.kf2", R"({"contractName":"BrightwakeRaceCutSliceRequest","contractVersion":2,"fromTsMs":1,"toTsMs":2})",
       "\"detail\":\"Unsupported Race Cut slice request contract.\""},
      {"day.kf2", R"({"contractName":"BrightwakeRaceCutSliceRequest","contractVersion":1,"fromTsMs":2,"toTsMs":1})",
       "\"code\":\"race_cut_slice_rejected\""},
  };
  for (const auto& r : refusals) {
    const Reply reply = f.call("core_session_cut_kf2_v4_cache_entry_packed",
                               json::make_object({{"entryName", r.entry}, {"requestJson", r.request}}));
    EXPECT_EQ(reply.form(), Reply::Form::error_contract) << reply.text();
    EXPECT_NE(reply.text().find(r.contains), std::string::npos) << reply.text();
  }
}

TEST(RaceCutCommands, plan_vkx_races_reads_the_request_and_answers_a_plan_or_an_error) {
  CacheFixture f;
  ASSERT_EQ(f.call("core_session_load_snapshot", json::make_object({{"snapshotJson", core::testing::session_snapshot({})}}))
                .form(),
            Reply::Form::json);
  // The options are bare members without braces: the lambda writes the opening of the object
  // before them and closes it after them.
  const auto plan = [&](std::string_view options) {
    return f.call("core_session_plan_vkx_race_cut",
                  json::make_object({{"requestJson", std::string(R"({"contractName":"BrightwakeVkxRaceCutPlanRequest",)"
                                                                 R"("contractVersion":1,"reason":" web_vkx_race_cut ",)") +
                                                         std::string(options) + "}"}}));
  };
  const json::Value empty = answer_of(plan(R"("logHandles":[],"startingRaceNumber":1,"prestartMinutes":2)"));
  EXPECT_EQ(*empty.find("contractName"), json::Value("BrightwakeVkxRaceCutPlanResult"));
  // The request's reason has a space at each end, and the answer gives it trimmed.
  EXPECT_EQ(*empty.find("reason"), json::Value("web_vkx_race_cut"));
  // No logs is a valid request: it is answered with a plan of zero races and no datasets, not with
  // an error.
  EXPECT_EQ(*empty.find("counts")->find("completeRaceClusters"), json::Value(0u));
  EXPECT_TRUE(empty.find("datasets")->as_array().empty());
  // Race number 0 is refused. The request has no logHandles either, yet the code in the answer
  // names the options.
  const Reply refused = plan(R"("startingRaceNumber":0,"prestartMinutes":2)");
  EXPECT_NE(refused.text().find("\"vkx_race_cut_options_invalid\""), std::string::npos) << refused.text();
}

}  // namespace
}  // namespace bw::app::testing
