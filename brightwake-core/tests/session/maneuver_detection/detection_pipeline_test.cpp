// Maneuver recompute over resident logs: request checks, the committed dataset and flag series, and
// the stale-revision refusal afterwards.
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "core_test_support.h"
#include "session/maneuver_detection/maneuver_session_fixture.h"

namespace bw::core {
namespace {

using maneuver_fixture::make_track;
using maneuver_fixture::recompute_request;
using maneuver_fixture::session_with_tracks;

// Keeps order and repeats, so a comparison pins the exact sequence of failures and not just which
// codes occurred.
std::vector<std::string> pipeline_codes(const CoreError& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.code);
  return out;
}

// Request checks gather their failures instead of stopping at the first. The first half breaks the
// contract fields, reason and wind and sets no log handles; the second half uses a valid contract
// to reach the checks on handle values and configuration numbers.
TEST(ManeuverDetection, collects_every_request_failure_in_order) {
  ResidentSession session = session_with_tracks({make_track({{30, 315}}, 0)});
  ManeuverDetectionRequest request;
  request.contract_name = "Other";
  request.contract_version = 2;
  // A reason made only of spaces is refused like a missing one.
  request.reason = "  ";
  request.wind_deg = std::numeric_limits<double>::quiet_NaN();
  auto r = detect_maneuvers(session, request, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(
      pipeline_codes(r.error()),
      (std::vector<std::string>{"maneuver_detection_contract_name", "maneuver_detection_contract_version",
                                "maneuver_detection_reason", "maneuver_detection_wind", "maneuver_detection_handles"}));
  EXPECT_EQ(r.error()[0].message, "Expected BrightwakeManeuverDetectionRequest, got Other");

  const std::uint64_t open = session.log_order[0];
  // The repeated handle and the unknown 999 are separate failures, reported in the order of the
  // list and ahead of the configuration failures.
  request = {"BrightwakeManeuverDetectionRequest", 1, "r", {open, open, 999}, 0, {}};
  request.config.gybe.pre_sec = -0.5;
  // Negative zero is not below zero, so it passes the non-negative check. That is why four errors
  // are expected and not five.
  request.config.tack.post_sec = -0.0;
  // Only the last of the three moments is broken, which shows that the number in the message is
  // the zero-based index, 2.
  request.config.special_moments.resize(3);
  request.config.special_moments[2].end_value = std::numeric_limits<double>::infinity();
  r = detect_maneuvers(session, request, {});
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().size(), 4u);
  EXPECT_EQ(r.error()[0].message, "Duplicate maneuver log handle " + std::to_string(open));
  EXPECT_EQ(r.error()[1].message, "Unknown maneuver log handle 999");
  EXPECT_EQ(r.error()[2].message, "Maneuver configuration gybe.preSec must be finite and non-negative");
  EXPECT_EQ(r.error()[3].message, "Special Moment 2 endValue must be finite");
}

TEST(ManeuverRecomputeReader, config_may_be_left_out_but_not_null) {
  // The braces are left off so that each case can append a config key before closing the object;
  // array_head is left open for the same reason.
  const std::string head =
      R"("contractName":"BrightwakeManeuverRecomputeRequest","contractVersion":1,"reason":"r","logHandles":[1],)"
      R"("windDeg":0,"datasetKey":"k","windKey":"w","generation":1,"updatedAtMs":0,"expectedModelRevision":0)";
  const std::string array_head = R"(["BrightwakeManeuverRecomputeRequest",1,"r",[1],0,"k","w",1,0,0)";
  // Three accepted ways to give no settings: no key, an empty object, and an array that ends after
  // ten elements. Each must equal the full default configuration.
  for (const std::string& text : {"{" + head + "}", "{" + head + R"(,"config":{}})", array_head + "]"}) {
    auto read = json::read_contract_from_text<ManeuverRecomputeRequest>(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_EQ(read->config, default_maneuver_detection_config()) << text;
  }
  // An explicit null is a type error, not another way to leave config out. The nine-element array
  // also lacks the expected revision, which has no default; its message still counts 11 elements
  // although ten are enough.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{" + head + R"(,"config":null})", "invalid type: null"},
      {array_head + ",null]", "invalid type: null"},
      {R"(["BrightwakeManeuverRecomputeRequest",1,"r",[1],0,"k","w",1,0])",
       "invalid length 9, expected struct ManeuverRecomputeRequest with 11 elements"},
  };
  for (const auto& [text, fragment] : refused) {
    auto read = json::read_contract_from_text<ManeuverRecomputeRequest>(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().find(fragment), std::string::npos) << read.error();
  }
}

// Failures come in two stages. Contract, stamp and revision failures are collected together and
// returned first; the detection request's own checks are reported only once those pass.
TEST(ManeuverRecompute, checks_contract_stamp_and_revision_before_detection) {
  ResidentSession session = session_with_tracks({make_track({{30, 315}}, 0)});
  auto request = recompute_request(session, 0);
  request.contract_version = 2;
  // The blank dataset key and the zero generation together give one stamp failure, not two.
  request.dataset_key = " ";
  request.generation = 0;
  // One ahead of the session's revision is refused as well: the check is for equality, not for
  // being old.
  request.expected_model_revision += 1;
  auto r = recompute_maneuvers_v1(session, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(pipeline_codes(r.error()),
            (std::vector<std::string>{"maneuver_recompute_contract", "maneuver_recompute_stamp",
                                      "maneuver_recompute_stale_revision"}));
  // A fresh request clears the first stage, so the empty reason is reported with the detection
  // code rather than a recompute code.
  request = recompute_request(session, 0);
  request.reason = "";
  r = recompute_maneuvers_v1(session, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(pipeline_codes(r.error()), (std::vector<std::string>{"maneuver_detection_reason"}));
}

// With the wind at 0, the headings 315, 45, 315, 225, 135 give tack, tack, bearaway, gybe. The
// bearaway stays on one side of the wind, so four events go with three wind crossings. The second
// log keeps one heading and has no tacks.
TEST(ManeuverRecompute, commits_the_dataset_and_flag_series_of_every_log) {
  ResidentSession session = session_with_tracks({make_track({{60, 315}, {60, 45}, {60, 315}, {40, 225}, {60, 135}}, 0),
                                                 make_track({{30, 315}}, 0)});
  ResidentLog* first = session.mutable_log_for_handle(session.log_order[0]);
  // Any leg list from the fixture goes first, so that the one added below is the only annotation
  // with that key. Its second leg starts at 180 = 60 + 60 + 60, where the bearaway begins. The
  // first leg has no legNo, and the bearaway is expected to have no legFrom.
  std::erase_if(first->annotations, [](const PortableAnnotation& a) { return a.key == "legList"; });
  first->annotations.push_back(PortableAnnotation{
      "legList", *json::parse(R"([{"kind":"Upwind 1","startIdx":0},{"kind":"Downwind 1","startIdx":180,"legNo":2}])")});
  auto request = recompute_request(session, -360);
  auto receipt = recompute_maneuvers_v1(session, request);
  ASSERT_TRUE(receipt) << receipt.error().front().message;
  // The remainder of -360 by 360 is -0, and the direction keeps that sign.
  EXPECT_EQ(receipt->wind_deg, 0);
  // The equality above also holds for -0, so the sign needs its own check. It shows up in the
  // transaction id as -0.000000.
  EXPECT_TRUE(std::signbit(receipt->wind_deg));
  EXPECT_TRUE(receipt->mutation.committed);
  EXPECT_EQ(receipt->mutation.transaction_id, "maneuvers:-0.000000:wind:maneuver-recompute");
  ASSERT_EQ(receipt->summaries.size(), 2u);
  EXPECT_EQ(receipt->summaries[0].event_counts.at("tack"), 2u);
  EXPECT_EQ(receipt->summaries[0].event_counts.at("gybe"), 1u);
  // at() throws on a missing key, so a log without tacks must still carry a tack entry of 0.
  EXPECT_EQ(receipt->summaries[1].event_counts.at("tack"), 0u);
  ASSERT_EQ(receipt->diagnostics.size(), 1u);
  EXPECT_EQ(receipt->diagnostics[0].level, "debug");

  const ResidentLog& log = *session.log_for_handle(session.log_order[0]);
  EXPECT_EQ(log.maneuver_revision, receipt->summaries[0].maneuver_revision);
  const json::Value& data = *log.maneuver_data;
  const auto& events = data.find("events")->as_array();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].find("type")->as_string(), "tack");
  EXPECT_EQ(events[0].find("label")->as_string(), "S->P");
  EXPECT_EQ(events[2].find("type")->as_string(), "bearaway");
  EXPECT_EQ(events[2].find("label")->as_string(), "UPWIND->DOWNWIND");
  // find gives a null pointer for an absent key, so this expects the key to be left out, not
  // written as null.
  EXPECT_EQ(events[2].find("values")->find("legFrom"), nullptr);
  EXPECT_EQ(events[3].find("type")->as_string(), "gybe");
  EXPECT_EQ(receipt->summaries[0].event_counts.at("bearaway"), 1u);
  const json::Value* values = events[0].find("values");
  ASSERT_NE(values->find("updistm"), nullptr);
  EXPECT_NE(values->find("entrySpeed"), nullptr);
  EXPECT_EQ(data.find("windCrossEvents")->as_array().size(), 3u);
  for (const char* flag : {"wind_cross", "maneuver", "head_to_wind_change", "in_maneuver", "in_tack", "in_gybe"}) {
    EXPECT_NE(find_column(log, ColumnKind::subset, flag), nullptr) << flag;
  }
  const ResidentColumn* in_tack = find_column(log, ColumnKind::subset, "in_tack");
  ASSERT_NE(in_tack, nullptr);
  // Rows outside a tack hold a real 0.0, not a missing value.
  EXPECT_EQ(value_at(*in_tack, 0), 0.0);
  EXPECT_EQ(value_at(*in_tack, 60), 1.0);  // inside the first tack's span

  // The page's stamp is now behind the session.
  auto stale = recompute_maneuvers_v1(session, request);
  ASSERT_FALSE(stale);
  // The request is unchanged and was accepted before, so the revision is the only failure.
  EXPECT_EQ(pipeline_codes(stale.error()), (std::vector<std::string>{"maneuver_recompute_stale_revision"}));
}

TEST(ManeuverRecompute, reports_a_missing_wind_column_and_commits_nothing) {
  ResidentSession session = session_with_tracks({make_track({{60, 315}, {60, 45}}, 0)});
  ResidentLog* log = session.mutable_log_for_handle(session.log_order[0]);
  std::erase_if(log->columns, [](const ResidentColumn& c) { return c.key == "rotated_x"; });
  // Erasing shifts the columns behind the removed one, so the index has to be rebuilt before
  // anything looks up a column by it.
  rebuild_column_index(*log);
  // Both revisions are read after the log is edited and just before the call, so any difference
  // afterwards comes from the recompute.
  const std::uint64_t revision = session.revisions.model_revision;
  const std::uint64_t maneuver_revision = log->maneuver_revision;
  auto r = recompute_maneuvers_v1(session, recompute_request(session, 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()[0].code, "maneuver_required_source_missing");
  EXPECT_EQ(r.error()[0].message, "Metric rotated_x is required for maneuver detection on log log0");
  EXPECT_EQ(session.revisions.model_revision, revision);
  EXPECT_EQ(session.log_for_handle(session.log_order[0])->maneuver_revision, maneuver_revision);
}

// Logs detected at once on threads commit what one pass over them commits, and the first failing log
// in the request's order answers, whatever log's part finishes first.
TEST(ManeuverRecompute, logs_detected_in_parts_commit_what_one_pass_commits) {
  // A factory, because a recompute changes its session and each run needs an equal, untouched one.
  // The five logs differ in length and in their maneuvers, including one with a single heading.
  const auto fleet = [] {
    return session_with_tracks({make_track({{60, 315}, {60, 45}, {60, 315}, {40, 225}, {60, 135}}, 0),
                                make_track({{30, 315}}, 0), make_track({{45, 45}, {45, 315}, {45, 45}}, 10),
                                make_track({{50, 135}, {50, 225}, {50, 135}, {50, 225}}, 20),
                                make_track({{70, 315}, {70, 45}}, 30)});
  };
  // Flattens what a run committed into one string: the receipt's mutation and summaries, then each
  // log's maneuver data and flag columns in log order. Comparing two strings then compares the
  // whole result.
  const auto committed = [](const ResidentSession& session, const BrightwakeManeuverRecomputeCommitReceipt& receipt) {
    std::vector<ManeuverDetectionSummary> summaries = receipt.summaries;
    for (ManeuverDetectionSummary& s : summaries) s.resident_identity.clear();  // names the session
    std::string text = json::write_contract_compact(receipt.mutation) + json::write_contract_compact(summaries);
    for (const std::uint64_t handle : session.log_order) {
      const ResidentLog& log = *session.log_for_handle(handle);
      text += json::to_compact(*log.maneuver_data);
      for (const ResidentColumn& c : log.columns) {
        if (c.kind != ColumnKind::subset) continue;
        text += c.key;
        // A missing value is written as -1, which keeps it distinct from a flag of 0.
        for (std::uint64_t row = 0; row < log.length; ++row) text += std::to_string(value_at(c, row).value_or(-1));
      }
    }
    return text;
  };
  auto [in_order, in_parts] = test::build_in_order_and_in_parts(fleet, [&](ResidentSession& session, Executor& executor) {
    auto receipt = recompute_maneuvers_v1(session, recompute_request(session, 0), executor);
    EXPECT_TRUE(receipt) << receipt.error().front().message;
    // A failed run gives an empty string, so the check below that the text is not empty keeps two
    // failed runs from passing as equal.
    return receipt ? committed(session, *receipt) : std::string();
  });
  EXPECT_FALSE(in_order.empty());
  EXPECT_EQ(in_order, in_parts);

  const auto failing = [&] {
    ResidentSession session = fleet();
    // Logs 1 and 3 each lose a different required column, so the message tells which of them
    // answered.
    for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) {
      ResidentLog* log = session.mutable_log_for_handle(session.log_order[k]);
      std::erase_if(log->columns, [k](const ResidentColumn& c) { return c.key == (k == 1 ? "atw" : "rotated_x"); });
      rebuild_column_index(*log);
    }
    return session;
  };
  auto [first, first_in_parts] = test::build_in_order_and_in_parts(failing, [](ResidentSession& session, Executor& executor) {
    const std::uint64_t revision = session.revisions.model_revision;
    auto receipt = recompute_maneuvers_v1(session, recompute_request(session, 0), executor);
    // Checked inside the callback, where the session is at hand: a failure in one log must leave
    // nothing committed from the others.
    EXPECT_EQ(session.revisions.model_revision, revision);
    return receipt ? std::string() : receipt.error().front().message;
  });
  // The literal pins log 1 as the first failure in request order; the run in parts must then give
  // the same message even if log 3 fails sooner.
  EXPECT_EQ(first, "Metric atw is required for maneuver detection on log log1");
  EXPECT_EQ(first_in_parts, first);
}

}  // namespace
}  // namespace bw::core
