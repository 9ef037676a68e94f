// The values window: request checks, each key summed over the logs (storage, residency, derived,
// counts), described by the registry, and the log options in label order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brightwake/core/windows/values_segments/values_window.h"
#include "session/session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Called without arguments it yields a request that passes the checks, so a test names only the
// part it varies, such as version 2 or the unit "ms".
ValuesWindowRequest values_request(std::uint32_t version = 3, std::string unit = "kn") {
  return {"BrightwakeValuesWindowRequest", version, std::move(unit)};
}

// The position counts in load order, so 0 is the first log given to load_session. It must lie
// inside log_order, because the looked-up pointer is dereferenced at once. The reference points
// into the session, so an edit through it shows in the next payload built.
ResidentLog& values_log_at(ResidentSession& session, std::size_t position) {
  return *session.mutable_log_for_handle(session.log_order[position]);
}

// The row is returned by reference into payload.rows, so the payload has to outlive it.
const ValuesWindowRow& values_row_for(const ValuesWindowPayload& payload, std::string_view key) {
  const auto it = std::find_if(payload.rows.begin(), payload.rows.end(), [&](const auto& r) { return r.key == key; });
  EXPECT_NE(it, payload.rows.end()) << key;
  return *it;
}

// "a": sog dense f32 with one NaN; "b": sog change-based, two changes over four rows.
ResidentSession values_two_log_session() {
  const double nan = std::nan("");
  // "a" stores an entry for each of its three rows, the NaN included. "b" stores 5 at row 0 and 6
  // at row 2, two values that stand for four rows.
  return load_session({session_log("a", 3, {FixtureColumn{"sog", "value", "f32", {1, nan, 3}, {}}}),
                       session_log("b", 4, {FixtureColumn{"sog", "subset", "f32", {5, 6}, {0, 2}}})});
}

TEST(ValuesWindow, request_checks_report_every_failure_in_order) {
  const ResidentSession session = values_two_log_session();
  // Version and unit are both wrong here, which shows that the first failure doesn't end the
  // checks: the contract version is reported first, then the unit.
  auto payload = build_values_window_payload(session, values_request(2, "mph"));
  ASSERT_FALSE(payload.ok());
  const CoreError& failures = payload.error();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].code, "values_window_request_contract_version");
  EXPECT_EQ(failures[0].message, "Expected Values request version 3, got 2");
  EXPECT_EQ(failures[1].code, "values_window_speed_unit");
  EXPECT_EQ(failures[1].message, "Speed unit must be kn, kmh, or ms");

  ValuesWindowRequest renamed = values_request();
  renamed.contract_name = "Values";
  // The validator can be called without a session. With only the name changed, the version and
  // unit checks add nothing to the list.
  const CoreError named = validate_values_window_request(renamed);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].message, "Expected BrightwakeValuesWindowRequest, got Values");
  // "m/s" is accepted as a spelling of the unit as well, next to the "ms" that the message lists.
  EXPECT_TRUE(validate_values_window_request(values_request(3, "m/s")).empty());
}

TEST(ValuesWindow, sums_a_key_over_logs_of_mixed_storage) {
  const ResidentSession session = values_two_log_session();
  auto payload = build_values_window_payload(session, values_request());
  ASSERT_TRUE(payload.ok());
  const ValuesWindowRow& sog = values_row_for(*payload, "sog");
  EXPECT_EQ(sog.log_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sog.log_count, 2u);
  // "a" is dense and "b" change-based, and one row stands for both logs, so neither storage name
  // fits alone.
  EXPECT_EQ(sog.storage, "mixed");
  EXPECT_EQ(sog.derived, "no");
  EXPECT_EQ(sog.residency, "resident");
  // Points count the rows the key covers, 3 + 4, and not the values held in memory.
  EXPECT_EQ(sog.points, 7u);
  EXPECT_EQ(sog.stored_count, 4u);  // two finite dense entries and two changes
  // f32 values of both logs, the i32 change rows and the f64 change times of "b".
  EXPECT_EQ(sog.memory_bytes, 3u * 4 + 2u * 4 + 2u * 4 + 2u * 8);
  // Rows come in key byte order and core columns are listed too.
  EXPECT_TRUE(std::is_sorted(payload->rows.begin(), payload->rows.end(),
                             [](const auto& x, const auto& y) { return x.key < y.key; }));
  // The fixtures name no "ts" column, yet it has a row. It is dense in both logs, so it doesn't
  // read "mixed".
  EXPECT_EQ(values_row_for(*payload, "ts").storage, "dense");
}

TEST(ValuesWindow, a_deferred_log_drops_the_stored_total_and_mixes_residency) {
  ResidentSession session = values_two_log_session();
  ResidentLog& b = values_log_at(session, 1);
  for (ResidentColumn& column : b.columns) {
    // Only the values go. The column keeps its key, so "b" still belongs to the row but counts as
    // deferred.
    if (column.key == "sog") column.values.reset();
  }
  // "sog" is listed as derived in "b" alone, which is what turns the derived text from "no" into
  // "mixed".
  b.derived_groups = {DerivedGroup{"speeds", {"sog"}}};
  auto payload = build_values_window_payload(session, values_request());
  ASSERT_TRUE(payload.ok());
  const ValuesWindowRow& sog = values_row_for(*payload, "sog");
  EXPECT_EQ(sog.residency, "mixed");
  // The two finite entries of "a" are known, but a 2 here would pass for the total of both logs,
  // so no number is given.
  EXPECT_EQ(sog.stored_count, std::nullopt);
  EXPECT_EQ(sog.memory_bytes, 3u * 4);  // a deferred column counts no bytes
  EXPECT_EQ(sog.derived, "mixed");

  // The build above meets the resident log first. Adding the logs by hand tests the other order:
  // the deferred one comes first, and the five stored values of the second must not bring the
  // total back.
  ValueKeySummary deferred_first;
  accumulate_values_key(deferred_first, {"x", false, false, 5, false, 0, 0});
  accumulate_values_key(deferred_first, {"y", false, false, 5, true, 5, 20});
  EXPECT_EQ(deferred_first.stored, std::nullopt);  // absent for good
}

TEST(ValuesWindow, describes_keys_from_the_registry) {
  ResidentSession session = values_two_log_session();
  auto registry = std::make_shared<ValueRegistry>();
  ValueDefinition sog;
  sog.key = "sog";
  // A show name of blanks counts as none, so the row falls back to the key. " Latitude " below is
  // trimmed instead.
  sog.show_name = "   ";
  sog.units = "kn";
  sog.point_mode = "avg";
  sog.is360_degrees = true;
  sog.absolute = true;
  ValueDefinition heading;
  heading.key = "lat";
  heading.show_name = " Latitude ";
  heading.units = "deg";
  heading.change_only = true;
  heading.calc_rate = true;
  // key_index maps a key to its position in rows, so the size is read before the push: "sog" gets
  // 0 and "lat" gets 1. Swapping the two lines would point each key one row too far.
  for (ValueDefinition d : {sog, heading}) {
    registry->key_index[d.key] = registry->rows.size();
    registry->rows.push_back(d);
  }
  session.value_registry = registry;

  // Under "ms" the speed unit "kn" is shown as "m/s", while "deg" isn't a speed unit and stays as
  // it is.
  auto payload = build_values_window_payload(session, values_request(3, "ms"));
  ASSERT_TRUE(payload.ok());
  const ValuesWindowRow& speed = values_row_for(*payload, "sog");
  EXPECT_EQ(speed.display_name, "sog");
  EXPECT_EQ(speed.units, "m/s");
  EXPECT_EQ(speed.point_mode, "avg");
  EXPECT_EQ(speed.flags, (std::vector<std::string>{"360", "absolute"}));
  EXPECT_TRUE(speed.defined);
  const ValuesWindowRow& lat = values_row_for(*payload, "lat");
  EXPECT_EQ(lat.display_name, "Latitude");
  EXPECT_EQ(lat.units, "deg");
  EXPECT_EQ(lat.flags, (std::vector<std::string>{"changeonly", "rate"}));
  // "ts" has no registry row. It still gets a window row, with its key as the name, the other
  // texts empty and defined set to false.
  const ValuesWindowRow& ts = values_row_for(*payload, "ts");
  EXPECT_EQ(ts.display_name, "ts");
  EXPECT_EQ(ts.units, "");
  EXPECT_EQ(ts.point_mode, "");
  EXPECT_TRUE(ts.flags.empty());
  EXPECT_FALSE(ts.defined);
}

TEST(ValuesWindow, a_defined_key_shows_the_units_its_row_names) {
  // Under m/s: a speed in the row's units shows m/s whatever the key says; other units as stored.
  ResidentSession session = load_session({session_log("a", 1,
                                                      {FixtureColumn{"vmg", "value", "f32", {1}, {}},
                                                       FixtureColumn{"sog", "value", "f32", {1}, {}},
                                                       FixtureColumn{"tws_sgp_km_h_1", "value", "f32", {1}, {}}})});
  // The units are set against what the keys suggest: "vmg" is given degrees, "sog" is given
  // nothing, and only the km/h of the third key is a speed unit to convert.
  session.value_registry = testing::registry_with_units({{"vmg", "deg"}, {"sog", ""}, {"tws_sgp_km_h_1", "km/h"}});
  auto payload = build_values_window_payload(session, values_request(3, "ms"));
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(values_row_for(*payload, "vmg").units, "deg");
  // Empty units in a registry row are an answer in themselves: the key "sog" doesn't bring a speed
  // unit back.
  EXPECT_EQ(values_row_for(*payload, "sog").units, "");
  EXPECT_EQ(values_row_for(*payload, "tws_sgp_km_h_1").units, "m/s");
}

TEST(ValuesWindow, log_options_sort_by_lower_cased_label_then_log_id) {
  // The logs are loaded as l1, l3, l2, so the expected order can't come from load order or from
  // the ids alone.
  ResidentSession session = load_session({session_log("l1", 1), session_log("l3", 1), session_log("l2", 1)});
  values_log_at(session, 0).metadata.team_name = "bravo";
  values_log_at(session, 1).metadata.team_name = "Alpha";
  values_log_at(session, 2).metadata.team_name = " alpha ";
  auto payload = build_values_window_payload(session, values_request());
  ASSERT_TRUE(payload.ok());
  std::vector<std::string> order;
  for (const auto& option : payload->log_options) order.push_back(option.log_id + ":" + option.label);
  // " alpha " is trimmed, and "Alpha" and "alpha" are equal once lower-cased, so the id decides
  // and l2 precedes l3. A plain byte sort would put the capital "Alpha" first.
  EXPECT_EQ(order, (std::vector<std::string>{"l2:alpha", "l3:Alpha", "l1:bravo"}));

  // A session without logs is a valid input: it gives a payload with empty lists, not an error.
  auto empty = build_values_window_payload(ResidentSession{}, values_request());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_TRUE(empty->log_options.empty());
}

}  // namespace
}  // namespace bw::core
