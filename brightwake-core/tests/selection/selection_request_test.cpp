// The selection request reads in object and array form, with its optional members and refusals.
#include "brightwake/core/selection/selection_request.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// The member order differs from the array form, and the two forms may be mixed inside one request:
// tack is a list while gybe is an object. The unknown member extra has to be skipped, and
// timeRange leaves out both of its times.
constexpr std::string_view kObject =
    R"({"options":{"skipFilterRefresh":false,"allowFilterRebuild":true,"intervalsOnly":true},)"
    R"("contractName":"BrightwakeSelectionRequest","contractVersion":1,"reason":"pan","windAngleDeg":270,)"
    R"("timeRange":{"key":""},"filters":{"selectedRace":"all","selectedLeg":"all","raceLegsOnly":false,)"
    R"("focusLogId":"","advanced":null,"polar":{"stateKey":"off","angleSource":"atw","speedFilter":[]},)"
    R"("maneuver":{"datasetKey":"d","tack":[5,10,1],"gybe":{"preSec":5,"postSec":10,"minGapSec":1}}},)"
    R"("revisions":{"pointsRevision":4},"logs":[{"logId":"a","length":10,"derivedRevision":2,"activeLegKey":"leg",)"
    R"("activeLegKindKey":"leg_kind","boatKey":"","maneuverWindows":[1,"x",{}]}],"openLogIds":["a"],)"
    R"("legTypeLabels":[["u","Upwind"]],"extra":{"deep":[[1],{"a":[]}]}})";

// Position decides the member here, so the order is fixed: the options come last, and the time
// range is from, to, key. The options stop after three values, and the fourth, the exact rounding
// event, then reads as absent. The label is an object where kObject has a pair.
constexpr std::string_view kArray =
    R"(["BrightwakeSelectionRequest",1,"pan",270.0,[null,null,""],)"
    R"(["all","all",false,"",null,["off","atw",[]],["d",[5,10,1],[5,10,1]]],[4],)"
    R"([["a",10,2,"leg","leg_kind","",[1,"x",{}]]],["a"],[{"value":"u","label":"Upwind"}],[false,true,true]])";

TEST(SelectionRequest, object_and_array_forms_read_alike) {
  auto object = parse_selection_request_json(kObject);
  ASSERT_TRUE(object.ok()) << object.error();
  auto array = parse_selection_request_json(kArray);
  ASSERT_TRUE(array.ok()) << array.error();
  // Comparing the written text covers the whole request, so a member that reads differently in one
  // form shows up without a check of its own.
  EXPECT_EQ(json::write_contract_compact(object.value()), json::write_contract_compact(array.value()));
  const SelectionRequest& r = object.value();
  EXPECT_EQ(r.wind_angle_deg, 270.0);
  EXPECT_FALSE(r.time_range.from_ts_ms);
  EXPECT_FALSE(r.options.exact_rounding_event);
  // The windows are free JSON to the reader: 1, "x" and {} are all kept, though none of them has a
  // type or times.
  EXPECT_EQ(r.logs[0].maneuver_windows.size(), 3u);
  EXPECT_TRUE(r.filters.advanced.is_null());
}

// The filters written as a JSON value: members in byte order at every level, the free values kept as
// they were read, and a window length that is not finite written as null.
TEST(SelectionRequest, filters_write_as_a_sorted_value_with_null_for_non_finite_windows) {
  auto request = parse_selection_request_json(kObject);
  ASSERT_TRUE(request.ok()) << request.error();
  SelectionFilters filters = request.value().filters;
  // z is given before a to show that the sorting reaches into the free value as well.
  filters.advanced = json::parse(R"({"z":1,"a":[true]})").value();
  filters.maneuver.tack.pre_sec = std::numeric_limits<double>::quiet_NaN();
  filters.maneuver.gybe.min_gap_sec = -std::numeric_limits<double>::infinity();
  const json::Value value = json::contract_to_value(filters);
  EXPECT_EQ(json::to_compact(value),
            R"({"advanced":{"a":[true],"z":1},"focusLogId":"","maneuver":{"datasetKey":"d",)"
            R"("gybe":{"minGapSec":null,"postSec":10.0,"preSec":5.0},"tack":{"minGapSec":1.0,"postSec":10.0,"preSec":null}},)"
            R"("polar":{"angleSource":"atw","speedFilter":[],"stateKey":"off"},"raceLegsOnly":false,)"
            R"("selectedLeg":"all","selectedRace":"all"})");
}

// The version must be written as an integer that fits 32 unsigned bits, so 1.0, -1 and 4294967296
// (2^32) are refused. Version 2 reads without error, because the reader checks the form;
// resolve_selection reports an unsupported version as a finding.
TEST(SelectionRequest, refusals) {
  const std::string object(kObject);
  // Edits a copy of kObject at the first place where from occurs. If kObject changes and from is
  // no longer found, the EXPECT names it and the replace at npos then throws, so a case cannot
  // silently test the unedited text.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = object;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // An empty error means the text must read. The nesting cases pin the limit at 127 open levels:
  // in the request object 1 + 126 arrays read and 1 + 127 do not, and inside revisions 2 + 125
  // read and 2 + 126 do not.
  struct Case {
    // Numbers in a skipped member still have to be in range: 1e400 overflows a double and is
    // refused, while 1e-400 and 18446744073709551616 (2^64) are accepted.
    std::string text;
    std::string error;  // a prefix
  } cases[] = {
      {replaced(R"("reason":"pan",)", ""), "missing field `reason`"},
      {replaced(R"("intervalsOnly":true})", R"("intervalsOnly":true,"exactRoundingEvent":{"raceId":"r","fromLeg":1,"toLeg":2}})"),
       "missing field `kind`"},
      {replaced(R"("intervalsOnly":true})", R"("intervalsOnly":true,"exactRoundingEvent":null})"), ""},
      {replaced(R"({"skipFilterRefresh":false,"allowFilterRebuild":true,"intervalsOnly":true})", "[false,true]"),
       "invalid length 2, expected struct SelectionOptions with 4 elements"},
      {replaced(R"({"key":""})", R"(["k",null,""])"), "invalid type: string \"k\""},
      {replaced(R"({"key":""})", R"({"fromTsMs":null,"key":"","fromTsMs":null})"), "duplicate field `fromTsMs`"},
      {replaced(R"("reason":"pan")", R"("reason":"pan","reason":"pan")"), "duplicate field `reason`"},
      {replaced(R"("contractVersion":1)", R"("contractVersion":1.0)"), "invalid type"},
      {replaced(R"("contractVersion":1)", R"("contractVersion":-1)"), "invalid value"},
      {replaced(R"("contractVersion":1)", R"("contractVersion":4294967296)"), "invalid value"},
      {replaced(R"("pointsRevision":4)", R"("pointsRevision":1e3)"), "invalid type"},
      {replaced(R"("length":10)", R"("length":-1)"), "invalid value: integer `-1`, expected usize"},
      {replaced(R"("contractVersion":1)", R"("contractVersion":2)"), ""},
      {replaced(R"("advanced":null)", "\"advanced\":" + std::string(130, '[') + std::string(130, ']')),
       "recursion limit exceeded"},
      // A member no record knows is read as JSON: its levels count, its numbers and commas as ever.
      {replaced(R"("reason":"pan")", "\"reason\":\"pan\",\"zz\":" + std::string(126, '[') + std::string(126, ']')), ""},
      {replaced(R"("reason":"pan")", "\"reason\":\"pan\",\"zz\":" + std::string(127, '[') + std::string(127, ']')),
       "recursion limit exceeded"},
      {replaced(R"("pointsRevision":4)", "\"pointsRevision\":4,\"zz\":" + std::string(125, '[') + std::string(125, ']')), ""},
      {replaced(R"("pointsRevision":4)", "\"pointsRevision\":4,\"zz\":" + std::string(126, '[') + std::string(126, ']')),
       "recursion limit exceeded"},
      {replaced(R"("reason":"pan")", R"("reason":"pan","zz":1e400)"), "number out of range"},
      {replaced(R"("reason":"pan")", R"("reason":"pan","zz":[1,])"), "trailing comma"},
      {replaced(R"("reason":"pan")", R"("reason":"pan","zz":{"a":1,})"), "trailing comma"},
      {replaced(R"("reason":"pan")", R"("reason":"pan","zz":[1e-400,18446744073709551616,"\u00e9"])"), ""},
      {object + " \t\r\n", ""},
      {object + "x", "trailing characters"},
      {"", "EOF while parsing a value"},
      {R"([["BrightwakeSelectionRequest"]])", "invalid type: sequence, expected a string"},
  };
  for (const Case& c : cases) {
    auto read = parse_selection_request_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      // This has to be an ASSERT, since the next line reads the error of a failed read. It ends
      // the whole test, whereas the EXPECT lines let the remaining cases run.
      ASSERT_FALSE(read.ok()) << c.error;
      // rfind with position 0 can match only at the start of the message, which makes this a
      // prefix test.
      EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
    }
  }
}

}  // namespace
}  // namespace bw::core
