// Automatically derived values: request refusals, the planned columns and their registry rows,
// the wind-dependent scope with wind-side aliases, and the helpers' texts.
#include "brightwake/core/session/auto_derived.h"

#include <gtest/gtest.h>

#include "mutation_fixtures.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::column_values;
using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Runs compute_auto_derived on small resident sessions made of fixture columns and a hand-built
// registry, then reads the results back from the session, since the call changes it in place. A
// test that needs base values loads the session, installs the registry and only then computes. A
// request without handles is expected to cover both loaded logs. The last two tests need no
// session: they check the text helpers and the JSON reader of the request.
AutoDerivedRequest derived_request(std::vector<std::uint64_t> handles = {}) {
  AutoDerivedRequest r;
  r.contract_name = std::string(kAutoDerivedRequestContractName);
  r.contract_version = kAutoDerivedRequestContractVersion;
  r.log_handles = std::move(handles);
  return r;
}

// Both change minimums are set to 0, so fixture swings of one unit within a second do not have to
// pass a threshold.
ValueDefinition definition(std::string key, bool travel, bool changes, bool rate) {
  ValueDefinition d;
  d.key = std::move(key);
  d.calc_travel = travel;
  d.calc_changes = changes;
  d.calc_rate = rate;
  d.change_min_peak = 0;
  d.change_min_time_ms = 0;
  return d;
}

// Replaces the session's whole registry. With a repeated key both rows stay in the list, but the
// index finds the later one.
void set_registry(ResidentSession& session, std::vector<ValueDefinition> rows) {
  auto registry = std::make_shared<ValueRegistry>();
  for (ValueDefinition& row : rows) {
    // Must come before the push: the size is the new row's position only until then, and the key
    // is gone once the row has been moved.
    registry->key_index[row.key] = registry->rows.size();
    registry->rows.push_back(std::move(row));
  }
  session.value_registry = std::move(registry);
}

// The pointer leads into the registry the session holds at this moment, so look rows up after the
// computation, not before. An unknown key gives null.
const ValueDefinition* row_of(const ResidentSession& session, const std::string& key) {
  const auto at = session.value_registry->key_index.find(key);
  return at == session.value_registry->key_index.end() ? nullptr : &session.value_registry->rows[at->second];
}

TEST(AutoDerived, reports_request_problems_together) {
  ResidentSession session = load_session({session_log("a", 2)});
  AutoDerivedRequest request = derived_request({99, 98});
  request.contract_name = "Wrong";
  request.contract_version = 2;
  auto r = compute_auto_derived(session, request);
  ASSERT_FALSE(r.ok());
  // One problem for the name, one for the version and one for each unknown handle: no check stops
  // the ones after it. The handles go in as 99, 98 and 98 is reported first, so the order is not
  // the request's.
  ASSERT_EQ(r.error().size(), 4u);
  EXPECT_EQ(r.error()[0].message, "Expected BrightwakeAutoDerivedRequest, got Wrong");
  EXPECT_EQ(r.error()[1].message, "Expected auto-derived version 1, got 2");
  EXPECT_EQ(r.error()[2].message, "Resident log handle 98 was not found");
  EXPECT_EQ(r.error()[3].code, "auto_derived_log_not_found");
}

TEST(AutoDerived, derives_each_enabled_mode_with_a_registry_row_of_its_own) {
  // Five rows one second apart; heel rises and falls.
  ResidentSession session = load_session({session_log("a", 5, {FixtureColumn{"heel", "value", "f32", {0, 1, 0, 1, 0}, {}},
                                                               FixtureColumn{"pitchrate", "value", "f32", {1, 2, 3, 4, 5}, {}}}),
                                          session_log("b", 5, {FixtureColumn{"heel", "value", "f32", {1, 1, 1, 1, 1}, {}}})});
  ValueDefinition heel = definition("heel", true, true, true);
  // The blanks and the lower-case abbreviation are deliberate input: the derived rows below expect
  // "Heel TR" and "HETR", trimmed and in capitals.
  heel.show_name = " Heel ";
  heel.abbreviation = "he";
  heel.units = "deg";
  set_registry(session, {heel, definition("pitchrate", true, false, false)});
  // Copied before the run because the transaction id is expected to carry the model revision that
  // follows this one.
  const RevisionSnapshot before = session.revisions;
  AutoDerivedRequest request = derived_request();
  request.reason = "wind-recalc:dependent";
  auto r = compute_auto_derived(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  ASSERT_EQ(r->outputs.size(), 2u);
  EXPECT_EQ(r->outputs[0].output_keys, (std::vector<std::string>{"heelchanges", "heelchrate", "heeltravel"}));
  EXPECT_EQ(r->outputs[0].computed_base_keys, (std::vector<std::string>{"heel"}));  // pitchrate never serves as a base
  EXPECT_EQ(r->registry_keys_added, (std::vector<std::string>{"heelchanges", "heelchrate", "heeltravel"}));
  ASSERT_TRUE(r->mutation_batch.has_value());
  // The colon of the reason turns into a hyphen in the id only; the result's own reason keeps it.
  EXPECT_EQ(r->mutation_batch->transaction_id,
            "auto-derived:" + std::to_string(before.model_revision + 1) + ":wind-recalc-dependent");
  EXPECT_EQ(r->reason, "wind-recalc:dependent");
  const std::uint64_t a = session.log_order[0];
  // In ch/min, 60 is one change a second. Just the middle row carries it; the rows at both ends
  // stay 0.
  EXPECT_EQ(column_values(session, a, ColumnKind::derived, "heelchanges"), (std::vector<double>{0, 0, 60, 0, 0}));
  // The first row has nothing before it, so its value rests on later rows: heel goes from 0 to 1
  // in the first second, which is 1 deg/s.
  EXPECT_EQ(column_values(session, a, ColumnKind::derived, "heelchrate")[0], 1);
  // Heel never moves in log b, yet travel still has points: 4 for 5 rows, as many as there are
  // steps between neighbouring rows.
  EXPECT_EQ(r->outputs[1].point_counts_by_key.at("heeltravel"), 4u);
  // Travel and rate extend the base's unit, while changes drops it and counts in ch/min. The
  // rate's name is joined without a space.
  struct Row {
    std::string key, name, abbreviation, units;
  } rows[] = {{"heeltravel", "Heel TR", "HETR", "deg/min"},
              {"heelchanges", "Heel CH", "HECH", "ch/min"},
              {"heelchrate", "HeelRT", "HERT", "deg/s"}};
  for (const Row& expected : rows) {
    const ValueDefinition* row = row_of(session, expected.key);
    ASSERT_NE(row, nullptr) << expected.key;
    EXPECT_EQ(row->show_name, expected.name);
    EXPECT_EQ(row->abbreviation, expected.abbreviation);
    EXPECT_EQ(row->units, expected.units);
    EXPECT_EQ(row->digits_show, 2);
    // The heel row has this flag on, so the check shows that it is not carried over to the rows
    // derived from it.
    EXPECT_FALSE(row->calc_travel);
  }
  EXPECT_EQ(row_of(session, "heeltravel")->compare_mode, "lower");
  EXPECT_EQ(r->diagnostics.size(), 1u);
  EXPECT_EQ(r->revisions.changed.front(), "modelRevision");
}

TEST(AutoDerived, wind_scope_takes_a_wind_side_key_through_its_alias) {
  ResidentSession session = load_session({session_log("a", 3, {FixtureColumn{"heel_ww", "value", "f32", {1, 3, 6}, {}},
                                                               FixtureColumn{"sog", "value", "f32", {1, 2, 3}, {}}})});
  // No row is named heel_ww: the column is matched through heel_port. sog has a column and travel
  // switched on too, so its absence from the outputs is the scope's doing.
  set_registry(session, {definition("heel_port", true, false, false), definition("sog", true, false, false)});
  AutoDerivedRequest request = derived_request();
  request.scope = AutoDerivedScope::wind_dependent;
  auto r = compute_auto_derived(session, request);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->outputs.size(), 1u);
  // The output key is built on the column's key, not on the registry key that matched it.
  EXPECT_EQ(r->outputs[0].output_keys, (std::vector<std::string>{"heel_wwtravel"}));
  // The last step goes from 3 to 6 in one second, and 3 a second is 180 a minute.
  EXPECT_EQ(column_values(session, session.log_order[0], ColumnKind::derived, "heel_wwtravel")[2], 180);
  EXPECT_EQ(row_of(session, "heel_wwtravel")->show_name, "heel_ww TR");  // from the default template
}

TEST(AutoDerived, nothing_to_derive_commits_nothing) {
  ResidentSession session = load_session({});
  const RevisionSnapshot before = session.revisions;
  auto r = compute_auto_derived(session, derived_request());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->mutation_batch.has_value());
  EXPECT_TRUE(r->revisions.changed.empty());
  // Compares the whole snapshot, so a run without outputs may not move a single revision.
  EXPECT_EQ(session.revisions, before);
  EXPECT_NE(r->diagnostics[0].message.find("derived_source_hydration"), std::string::npos);
  // An empty optional is left out of the JSON altogether, not written as null.
  EXPECT_EQ(json::write_contract_compact(*r).find("mutationBatch"), std::string::npos);
}

TEST(AutoDerived, helper_texts) {
  // The vector comparison fixes the order as well: the key itself first, then its stem, then the
  // side spellings.
  EXPECT_EQ(wind_side_alias_keys("heel_ww"),
            (std::vector<std::string>{"heel_ww", "heel", "heel_port", "heel_stbd", "heel_starboard", "heel_p", "heel_s",
                                      "heelport", "heelstbd", "heelstarboard"}));
  // Hyphens at either end are dropped, so a reason made only of replaced characters gives an empty
  // slug. A combining accent counts as a character of its own. The literal before "b" is split
  // because b is a hex digit and would otherwise be read into the escape.
  const struct {
    std::string_view reason;
    std::string_view slug;
  } slugs[] = {
      {"--log open:all--", "log-open-all"},
      {"wind-recalc:dependent", "wind-recalc-dependent"},
      // One hyphen per character, however many bytes it takes.
      {"a\xC3\xA9" "b", "a-b"},
      {"e\xCC\x81t\xC3\xA9", "e-t"},
      {"\xE2\x80\x83run_2\xF0\x9F\x8C\x8A", "run_2"},
      {"\xC3\x9F\xC3\x9F", ""},
  };
  for (const auto& c : slugs) EXPECT_EQ(transaction_reason_slug(c.reason), c.slug) << c.reason;
  EXPECT_EQ(auto_derived_reason("  \t"), "auto-derived");
  // A default row carries no hints of its own, so the answer comes from the key's text.
  EXPECT_TRUE(is_wind_dependent_key("vmg_windward", ValueDefinition{}));
  EXPECT_FALSE(is_wind_dependent_key("heel", ValueDefinition{}));
  ValueDefinition row;
  row.extension_fields = {{"IsSmoothable", "false"}};
  // The name is matched without regard to case and the stored spelling survives the new value. The
  // next call finds no match and appends a field as spelled.
  set_extension_field(row, "issmoothable", "true");
  set_extension_field(row, "isonlyroundnumber", "false");
  EXPECT_EQ(row.extension_fields, (std::vector<ValueExtensionField>{{"IsSmoothable", "true"}, {"isonlyroundnumber", "false"}}));
}

TEST(AutoDerived, request_reads_with_defaults_and_both_forms) {
  // The unknown member windOnly is skipped without an error and does not narrow the scope.
  auto object = json::read_contract_from_text<AutoDerivedRequest>(
      R"({"contractName":"BrightwakeAutoDerivedRequest","contractVersion":1,"windOnly":true})");
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->scope, AutoDerivedScope::all);
  // The array form is positional and may stop early; the fields left out take the same defaults as
  // in the object form.
  auto array = json::read_contract_from_text<AutoDerivedRequest>(R"(["BrightwakeAutoDerivedRequest",1])");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, *object);
  // A scope may also be an object with the variant as its key and null as its value. The reader
  // accepts any contract name and keeps repeated modes; the name is checked in
  // compute_auto_derived.
  auto scoped = json::read_contract_from_text<AutoDerivedRequest>(
      R"({"contractName":"x","contractVersion":1,"scope":{"wind_dependent":null},"modes":["rate","rate","travel"]})");
  ASSERT_TRUE(scoped.ok());
  EXPECT_EQ(scoped->scope, AutoDerivedScope::wind_dependent);
  EXPECT_EQ(scoped->modes.size(), 3u);
  EXPECT_FALSE(json::read_contract_from_text<AutoDerivedRequest>(R"({"contractName":"x","contractVersion":1,"modes":["speed"]})").ok());
  const char* refused[][2] = {
      {R"("All")", "unknown variant `All`, expected `all` or `wind_dependent`"},
      {"null", "expected value"},
      {"1", "expected value"},
      {"7", "expected value"},
  };
  for (const auto& [scope, message] : refused) {
    const std::string text = std::string(R"({"contractName":"x","contractVersion":1,"scope":)") + scope + "}";
    const auto read = json::read_contract_from_text<AutoDerivedRequest>(text);
    ASSERT_FALSE(read.ok()) << text;
    // The reader ends its message with a position, which is cut off here so that only the wording
    // is compared.
    EXPECT_EQ(read.error().substr(0, read.error().find(" at line ")), message) << text;
  }
  // -0 is the integer 0 here: the version check refuses it, the reader does not.
  auto minus_zero = json::read_contract_from_text<AutoDerivedRequest>(
      R"({"contractName":"BrightwakeAutoDerivedRequest","contractVersion":-0})");
  ASSERT_TRUE(minus_zero.ok()) << minus_zero.error();
  EXPECT_EQ(minus_zero->contract_version, 0u);
}

}  // namespace
}  // namespace bw::core
