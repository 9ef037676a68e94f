// The feature settings state: the entry check, the state's normaliser (with another version of the
// state kept for the build that wrote it) and the commit of one family's value.
#include "brightwake/host/host_application/feature_settings_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::parsed;
// Revision 7 and applied true are the same for every entry, so a test can see whether the check
// leaves the revision alone and clears the flag.
FeatureSettingsEntry entry(std::string name, std::uint32_t version, std::string_view value) {
  return {std::move(name), version, 7, true, parsed(value)};
}

TEST(FeatureSettingsState, entry_check_applies_only_the_families_own_contract) {
  struct Case {
    std::string key;
    FeatureSettingsEntry entry;
    bool applied;
    std::string code;
    // The version this build supports, given when the contract is known but newer. An unknown
    // contract has no version to compare with, so it stays empty.
    std::optional<std::uint32_t> supported;
  };
  // Version 4 of the track contract is accepted and version 6 is not, the current one being 5. The
  // key "Track" is unknown because case matters, and for boat the key is known but the contract
  // name is not its own.
  const Case cases[] = {
      {"track", entry("BrightwakeTrackWindowFeatureSettings", 4, R"({"a":1})"), true, "", {}},
      {"track", entry("BrightwakeTrackWindowFeatureSettings", 6, R"({"a":1})"), false, "newer-contract-preserved", 5u},
      {"Track", entry("BrightwakeTrackWindowFeatureSettings", 5, R"({"a":1})"), false, "unknown-contract-preserved", {}},
      {"boat", entry("SomeoneElsesBoat", 1, R"({"a":1})"), false, "unknown-contract-preserved", 2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.entry.settings_contract_name);
    // The check rewrites its argument in place, so it works on a copy and c.entry stays as the
    // value to compare with.
    FeatureSettingsEntry checked = c.entry;
    auto diagnostic = normalize_feature_settings_entry(c.key, checked);
    EXPECT_EQ(checked.applied, c.applied);
    // Holds for applied and preserved entries alike: checking an entry is not a commit and does
    // not count as one.
    EXPECT_EQ(checked.revision, 7u);
    if (c.applied) {
      EXPECT_FALSE(diagnostic.has_value());
      // The accepted case came in at version 4 with just "a" in its value. It leaves at version 5,
      // with that version written into the value as well.
      EXPECT_EQ(checked.settings_contract_version, 5u);
      EXPECT_EQ(*checked.value.find("contractVersion"), json::Value(std::uint64_t{5}));
    } else {
      ASSERT_TRUE(diagnostic.has_value());
      EXPECT_EQ(diagnostic->code, c.code);
      EXPECT_EQ(diagnostic->received_contract_version, c.entry.settings_contract_version);
      EXPECT_EQ(diagnostic->supported_contract_version, c.supported);
      // A preserved value is never rewritten.
      EXPECT_EQ(checked.value, c.entry.value);
    }
  }
}

TEST(FeatureSettingsState, a_state_of_another_version_is_replaced_by_the_empty_state) {
  // Ends right after the contractVersion key, so that each use can append its own version and
  // entries.
  const std::string state_prefix = R"({"contractName":"BrightwakeFeatureSettingsState","contractVersion":)";
  // A well-formed entry, kept at this version, so that only the version can empty the state; and one
  // that does not read as an entry.
  const std::string valid_entries = R"({"xy":{"settingsContractName":"BrightwakeXyWindowFeatureSettings",
      "settingsContractVersion":1,"revision":3,"applied":true,"value":{}}})";
  const std::string invalid_entries = R"({"track":{"future":true}})";
  // The control: at version 1 the same entries survive with their revision 3, so the empty states
  // below are due to the version and not to the entries.
  const FeatureSettingsState current =
      normalize_feature_settings(parsed(state_prefix + R"(1,"entries":)" + valid_entries + "}"));
  ASSERT_TRUE(current.entries.contains("xy"));
  EXPECT_EQ(current.entries.at("xy").revision, 3u);

  // One version below the current one and one above it, each with entries that would read and
  // entries that would not.
  const std::pair<const char*, const std::string*> cases[] = {
      {"0", &valid_entries}, {"2", &valid_entries}, {"0", &invalid_entries}, {"2", &invalid_entries}};
  for (const auto& [version, entries] : cases) {
    SCOPED_TRACE(*entries);
    const json::Value other = parsed(state_prefix + version + R"(,"entries":)" + *entries + "}");
    EXPECT_EQ(normalize_feature_settings(other), empty_feature_settings_state()) << version;

    // Through the load: the empty state is stored, and the commands work on it.
    json::Value snapshot = parsed(R"({"contractName":"BrightwakeHostSnapshot","contractVersion":4,
        "activeProfile":"tablet-landscape","workspace":{"contractName":"BrightwakeWorkspaceState","contractVersion":5,
        "profiles":{}}})");
    // The state goes in as it was written, into a snapshot that is otherwise meant to load, so the
    // load itself has to replace it.
    snapshot.as_object().insert("featureSettings", other);
    auto host = load_host_application_state(testing::test_registry(), json::to_compact(snapshot));
    ASSERT_TRUE(host.ok()) << host.error();
    // The load must store the empty state in its written form. Had the other version's value been
    // left in the snapshot, the commands below would have to read that.
    EXPECT_EQ(host->state.snapshot.feature_settings, json::contract_to_value(empty_feature_settings_state()))
        << version;
    // Both commands begin from the stored feature settings and are refused when those cannot be
    // read, which is what the entry holding only "future" would lead to.
    auto restored = dispatch_host_command(
        *host, testing::command(json::make_object({{"type", "restore-feature-settings-defaults"}, {"featureId", "xy"}})));
    EXPECT_TRUE(restored.ok()) << version << ": " << restored.error();
    // Runs on the state the restore left behind. Only acceptance is checked, as sending an empty
    // value may well change nothing.
    auto committed = dispatch_host_command(
        *host, testing::command(json::make_object({{"type", "commit-feature-settings"}, {"featureId", "xy"},
                                                   {"settingsContractName", "BrightwakeXyWindowFeatureSettings"},
                                                   {"settingsContractVersion", std::uint64_t{1}},
                                                   {"value", json::Value(json::Object{})}})));
    EXPECT_TRUE(committed.ok()) << version << ": " << committed.error();
  }
}

// The reader looks at the shape alone; judging the contract name and version is left to the
// normaliser, which the test above covers.
TEST(FeatureSettingsState, the_reader_takes_any_contract_name_and_version) {
  struct Case {
    const char* text;
    const char* error;  // empty when the state reads
  };
  // Arrays are read by position: an entry is contract name, version, revision, applied, value, and
  // a state is name, version, entries. The diagnostics may be left out. The last case fails inside
  // an entry, not on the state's unfamiliar name or version.
  const Case cases[] = {
      {R"({"contractName":"x","contractVersion":7,"entries":{}})", ""},
      {R"({"contractName":"BrightwakeFeatureSettingsState","contractVersion":2,"entries":{"xy":["n",1,2,true,null]}})",
       ""},
      {R"(["BrightwakeFeatureSettingsState",0,{}])", ""},
      {R"({"contractName":"x","contractVersion":7,"entries":{"xy":{"future":true}}})",
       "missing field `settingsContractName`"},
  };
  for (const Case& c : cases) {
    auto read = feature_settings_state_from_value(parsed(c.text));
    if (*c.error == '\0') {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error();
      // The general contract reader takes the same text, and both results are compared in written
      // form, so the two readers must agree on what was read.
      EXPECT_EQ(json::contract_to_value(*read), json::contract_to_value(
                                                    json::read_contract_from_value<FeatureSettingsState>(parsed(c.text))
                                                        .value()))
          << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
  // Reads the first case again to show that the name and version are kept as written and not
  // replaced by the current ones.
  auto other = feature_settings_state_from_value(parsed(cases[0].text));
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->contract_name, "x");
  EXPECT_EQ(other->contract_version, 7u);
}

TEST(FeatureSettingsState, normaliser_rechecks_entries_and_takes_over_the_mobile_record) {
  // The stored diagnostic speaks of a family that has no entry, while the one entry claims to be
  // applied under a family that does not exist.
  FeatureSettingsState state = normalize_feature_settings(parsed(R"({
      "contractName":"BrightwakeFeatureSettingsState","contractVersion":1,
      "entries":{"nosuch":{"settingsContractName":"X","settingsContractVersion":1,"revision":3,"applied":true,"value":5}},
      "diagnostics":[{"code":"stale","featureId":"track","message":"m"}]})"));
  // Diagnostics are worked out again from the entries: the stored one for track is gone, and one
  // for "nosuch" has taken its place.
  ASSERT_EQ(state.diagnostics.size(), 1u);
  EXPECT_EQ(state.diagnostics[0].feature_id, "nosuch");
  // The value of an unknown family is kept as it is, even a plain number, and only the applied
  // flag is cleared.
  EXPECT_EQ(state.entries.at("nosuch").value, json::Value(std::uint64_t{5}));
  EXPECT_FALSE(state.entries.at("nosuch").applied);

  // The mobile record has no entries map; its members become entries under the family keys, such
  // as analysisFilters under "filters". The graph's version is 2 to the power of 32, one more than
  // an unsigned 32-bit version can hold, and its entry must still be applied.
  FeatureSettingsState mobile = normalize_feature_settings(parsed(R"({"contractName":"BrightwakeMobileFeatureSettings",
      "analysisFilters":{"x":1},"graph":{"contractVersion":4294967296}})"));
  const FeatureSettingsEntry& filters = mobile.entries.at("filters");
  // The value {"x":1} names no contract, so the name and the version come from the family, and the
  // revision starts at 1.
  EXPECT_EQ(filters.settings_contract_name, "BrightwakeAnalysisFiltersFeatureSettings");
  EXPECT_EQ(filters.settings_contract_version, 2u);
  EXPECT_EQ(filters.revision, 1u);
  EXPECT_TRUE(filters.applied);
  EXPECT_TRUE(mobile.entries.at("graph").applied);

  // Input that is not an object at all gives the empty state, not an error.
  EXPECT_EQ(normalize_feature_settings(parsed("[1]")), empty_feature_settings_state());

  // The retired appearance family: folded into the display family, or dropped beside one.
  FeatureSettingsState folded = normalize_feature_settings(parsed(R"({"contractName":"BrightwakeFeatureSettingsState",
      "contractVersion":1,"entries":{"appearance":{"settingsContractName":"BrightwakeScreenshotAppearancePreference",
      "settingsContractVersion":1,"revision":0,"applied":true,"value":{"lightMode":true}}}})"));
  EXPECT_FALSE(folded.entries.contains("appearance"));
  const FeatureSettingsEntry& display = folded.entries.at("display");
  // The display entry made by the folding starts at revision 1, although the appearance entry had
  // 0. Its lightMode is now screenshotLightMode, and the members it never had, such as speedUnit,
  // come from the display defaults.
  EXPECT_EQ(display.revision, 1u);
  EXPECT_EQ(*display.value.find("screenshotLightMode"), json::Value(true));
  EXPECT_EQ(*display.value.find("speedUnit"), json::Value("kn"));
  FeatureSettingsState both = normalize_feature_settings(parsed(R"({"contractName":"BrightwakeMobileFeatureSettings",
      "screenshotAppearance":{"lightMode":true},"displayPreferences":{"speedUnit":"ms"}})"));
  // With both in the record, the appearance leaves no entry of its own, and the display keeps the
  // speedUnit it was sent, "ms", where its default would be "kn".
  EXPECT_FALSE(both.entries.contains("appearance"));
  EXPECT_EQ(*both.entries.at("display").value.find("speedUnit"), json::Value("ms"));
}

TEST(FeatureSettingsState, commit_completes_counts_revisions_and_keeps_diagnostics_per_family) {
  FeatureSettingsState state = empty_feature_settings_state();
  const std::string xy = "BrightwakeXyWindowFeatureSettings";
  // Without a stored entry the commit creates one at revision 1. Nothing returned means that the
  // value was applied and there is no diagnostic.
  EXPECT_FALSE(commit_feature_settings(state, "xy", xy, 1, parsed(R"({"a":0,"b":2})")).has_value());
  EXPECT_EQ(state.entries.at("xy").revision, 1u);
  // This commit leaves out "b", which is filled in from the stored value, so 2 is still there
  // afterwards. The changed "a" raises the revision to 2.
  commit_feature_settings(state, "xy", xy, 1, parsed(R"({"a":1})"));
  EXPECT_EQ(state.entries.at("xy").revision, 2u);
  EXPECT_EQ(*state.entries.at("xy").value.find("b"), json::Value(std::uint64_t{2}));
  // The value already stored: the revision stays.
  commit_feature_settings(state, "xy", xy, 1, parsed(R"({"a":1})"));
  EXPECT_EQ(state.entries.at("xy").revision, 2u);

  // Version 9 is newer than the supported one, so the value is kept unapplied with a diagnostic,
  // and the entry moves on to revision 3.
  auto newer = commit_feature_settings(state, "xy", xy, 9, parsed(R"({"z":1})"));
  ASSERT_TRUE(newer.has_value());
  EXPECT_EQ(state.diagnostics.size(), 1u);
  EXPECT_FALSE(state.entries.at("xy").applied);
  // A commit at the supported version replaces the preserved value and takes the family's
  // diagnostic with it.
  commit_feature_settings(state, "xy", xy, 1, parsed(R"({"a":1})"));
  EXPECT_TRUE(state.diagnostics.empty());
  // The commits so far gave revisions 1, 2, 2, 3 and 4: the repeated value did not count, the
  // preserved one did.
  EXPECT_EQ(state.entries.at("xy").revision, 4u);

  // Special moments are completed by id.
  const std::string detection = "BrightwakeManeuverDetectionSettings";
  commit_feature_settings(state, "maneuver_detection", detection, 1,
                          parsed(R"({"specialMoments":[{"id":"m1","kind":"start"}]})"));
  // The moment "m1" comes without its kind and gets "start" from the stored moment with the same
  // id. The moment without an id has nothing to be matched by and stays as it was sent.
  commit_feature_settings(state, "maneuver_detection", detection, 1, parsed(R"({"specialMoments":[{"id":"m1"},{"x":1}]})"));
  const json::Value& moments = *state.entries.at("maneuver_detection").value.find("specialMoments");
  EXPECT_EQ(json::to_compact(moments), R"([{"id":"m1","kind":"start"},{"x":1}])");

  // At the highest revision a changed value is still committed, and the revision stays where it is
  // instead of wrapping to 0. The consent reducer differs, as it refuses a change at that point.
  state.entries.at("xy").revision = std::numeric_limits<std::uint64_t>::max();
  commit_feature_settings(state, "xy", xy, 1, parsed(R"({"a":2})"));
  EXPECT_EQ(state.entries.at("xy").revision, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace bw::host
