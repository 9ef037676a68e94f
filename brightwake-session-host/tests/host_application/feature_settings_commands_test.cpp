// Committing feature settings through dispatch: the pickers' revision, a family's entry and its
// effects, the video revision check, the surfaces redrawn, and the mobile commit's all or nothing.
#include "brightwake/host/host_application/feature_settings_commands.h"

#include <gtest/gtest.h>

#include "brightwake/host/host_application/feature_settings_refresh.h"
#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/window_host_projections.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::parsed;
using testing::loaded_with_open_logs;
using testing::outcome;

// The value is given as JSON text and parsed here, so a case can state just the members it is
// about.
json::Object commit(const char* feature, const char* contract, std::uint64_t version, std::string_view value) {
  return json::make_object({{"type", "commit-feature-settings"}, {"featureId", feature},
                            {"settingsContractName", contract}, {"settingsContractVersion", version},
                            {"value", parsed(value)}});
}

// Version 1 is the picker contract version the host accepts; the test below shows version 2 being
// refused.
json::Object picker(std::string_view value) { return commit("picker", "BrightwakePickerState", 1, value); }

TEST(FeatureSettingsCommands, picker_commits_raise_the_revision_only_on_change) {
  HostApplication host = loaded_with_open_logs({});
  EXPECT_EQ(outcome(host, commit("picker", "BrightwakePickerState", 2, "{}")),
            "refused: picker settings contract is incompatible");
  // Starts from the host's own picker state, so the commit differs from what is held only in the
  // members set below.
  json::Value changed = host.state.snapshot.picker_state;
  // The revision sent is not the one stored: -4 goes in, and 1 is held after the commit.
  testing::at_key(changed, "revision") = json::Value(std::int64_t{-4});
  testing::at_key(testing::at_key(changed, "pickers"), "xyXValueKey") = json::Value("heel");
  testing::at_key(testing::at_key(changed, "pickers"), "maneuverValues") = json::Value(json::Array{json::Value("sog")});
  const std::string state = json::to_compact(changed);
  // The text is compared whole, so the order of the surface ids counts, and so does the committed
  // effect coming before the save.
  EXPECT_EQ(outcome(host, picker(state)),
            R"([] | [{"type":"feature-settings-committed","featureId":"picker","revision":1,"restored":false,)"
            R"("refreshSurfaceIds":["maneuvers-graph","maneuvers-list","maneuvers-summary","maneuvers-track","xy"]},)"
            R"({"type":"persist-snapshot"}])");
  EXPECT_EQ(*host.state.snapshot.picker_state.find("revision"), json::Value(std::uint64_t{1}));
  // The same text still says revision -4 while the host holds 1. That difference alone is no
  // change, so there is no new revision, no effect and no save.
  EXPECT_EQ(outcome(host, picker(state)), "[] | []");
}

TEST(FeatureSettingsCommands, family_commits_report_changes_and_diagnostics) {
  HostApplication host = loaded_with_open_logs({});
  // Revisions count per family: this first commit of the table gives 1, the next one 2, and the
  // preserved one further down 3.
  EXPECT_EQ(outcome(host, commit("table", "BrightwakeTableWindowFeatureSettings", 1, R"({"aggregateMode":"stdev"})")),
            R"([] | [{"type":"feature-settings-committed","featureId":"table","revision":1,"restored":false,)"
            R"("refreshSurfaceIds":["table"]},{"type":"persist-snapshot"}])");
  // A member no window draws from: committed, nothing redrawn.
  EXPECT_EQ(outcome(host, commit("table", "BrightwakeTableWindowFeatureSettings", 1, R"({"note":"x"})")),
            R"([] | [{"type":"feature-settings-committed","featureId":"table","revision":2,"restored":false,)"
            R"("refreshSurfaceIds":[]},{"type":"persist-snapshot"}])");
  // A newer contract is kept without being applied: nothing to redraw, and a diagnostic.
  const std::string newer = outcome(host, commit("table", "BrightwakeTableWindowFeatureSettings", 3, "{}"));
  // The revision rises although the value is not applied, because the stored entry did change.
  EXPECT_NE(newer.find(R"("revision":3,"restored":false,"refreshSurfaceIds":[]})"), std::string::npos) << newer;
  EXPECT_NE(newer.find(R"({"type":"feature-settings-diagnostic","diagnostic":{"code":"newer-contract-preserved")"),
            std::string::npos) << newer;
  // The same again changes no entry: the diagnostic alone.
  const std::string again = outcome(host, commit("table", "BrightwakeTableWindowFeatureSettings", 3, "{}"));
  // The first 46 characters reach just into the diagnostic effect, which is enough to show that no
  // committed effect comes before it.
  EXPECT_EQ(again.substr(0, 46), R"([] | [{"type":"feature-settings-diagnostic","d)");
}

TEST(FeatureSettingsCommands, restoring_defaults_changes_only_what_differs) {
  HostApplication host = loaded_with_open_logs({});
  // Captures the host by reference, so successive restores act on the same state and a repeated
  // one can be seen to do nothing.
  const auto restore = [&](const char* feature) {
    return outcome(host, json::make_object({{"type", "restore-feature-settings-defaults"}, {"featureId", feature}}));
  };
  EXPECT_EQ(restore("nosuchfeature"), "refused: unknown feature settings family nosuchfeature");
  // No race entry is held yet. Storing the defaults counts as a change, with revision 1 and a
  // save, but needs no redraw; the second restore finds them stored and does nothing.
  EXPECT_EQ(restore("race"),
            R"([] | [{"type":"feature-settings-committed","featureId":"race","revision":1,"restored":true,)"
            R"("refreshSurfaceIds":[]},{"type":"persist-snapshot"}])");
  EXPECT_EQ(restore("race"), "[] | []");
  // A preserved newer value and its diagnostic give way to the current defaults; other families'
  // diagnostics stay.
  outcome(host, commit("table", "BrightwakeTableWindowFeatureSettings", 9, "{}"));
  // A second family with a preserved newer value, so that the state holds two diagnostics and
  // restoring the table must remove only its own.
  outcome(host, commit("xy", "BrightwakeXyWindowFeatureSettings", 9, "{}"));
  // The preserved commit took revision 1, so the restore is revision 2: restoring goes on with the
  // family's count and does not start it again.
  EXPECT_NE(restore("table").find(R"("featureId":"table","revision":2,"restored":true)"), std::string::npos);
  auto state = feature_settings_state_from_value(host.state.snapshot.feature_settings);
  ASSERT_TRUE(state.ok()) << state.error();
  const FeatureSettingsEntry& table = state->entries.at("table");
  // The entry held version 9 unapplied before the restore; now it is applied and back at version
  // 1.
  EXPECT_TRUE(table.applied);
  EXPECT_EQ(table.settings_contract_version, 1u);
  EXPECT_EQ(*table.value.find("sortDescending"), json::Value(true));
  // Stops the test on an empty list, as the next line reads the first element.
  ASSERT_EQ(state->diagnostics.size(), 1u);
  EXPECT_EQ(state->diagnostics[0].feature_id, "xy");
  // The race defaults in full, with the contract name and version written into the value itself.
  EXPECT_EQ(json::to_compact(state->entries.at("race").value),
            R"({"contractName":"BrightwakeRaceWindowFeatureSettings","contractVersion":1,"fontSize":14,)"
            R"("numberWeight":520,"textColorMode":"boat"})");
}

// Choices the windows offer that a shared table of allowed values would refuse: each must come back
// from a commit, the saved snapshot and the next load as it was chosen.
// The family's entry after the host's snapshot is loaded again.
FeatureSettingsEntry entry_after_reload(const HostApplication& host, std::string_view family) {
  // Writes the snapshot to text and loads that text, so the entry returned has passed the writer
  // and the loader and is not simply the host's state in memory.
  auto reloaded = load_host_application_state(testing::test_registry(), serialize_host_snapshot(host.state.snapshot));
  EXPECT_TRUE(reloaded.ok()) << reloaded.error();
  // ASSERT macros need a function that returns void. Failures are recorded with EXPECT here, and
  // an empty entry is returned before a failed result can be read.
  if (!reloaded.ok()) return {};
  auto state = feature_settings_state_from_value(reloaded->state.snapshot.feature_settings);
  EXPECT_TRUE(state.ok()) << state.error();
  if (!state.ok()) return {};
  const auto found = state->entries.find(std::string(family));
  EXPECT_NE(found, state->entries.end()) << family;
  return found != state->entries.end() ? found->second : FeatureSettingsEntry{};
}

TEST(FeatureSettingsCommands, window_choices_follow_the_fixed_lists_through_commit_snapshot_and_load) {
  struct Case {
    const char* family;
    const char* contract;
    std::uint64_t version;
    const char* member;
    // What the commit sends, with `kept` being what the reloaded entry must hold. For
    // boatRotationMode, "both" comes back as "cog" and "heading" comes back unchanged.
    json::Value value;
    json::Value kept;
  };
  // A choice outside the fixed list gives the default, also where the window's document offers it.
  const Case cases[] = {
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "boatRotationMode", json::Value("both"), json::Value("cog")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "boatRotationMode", json::Value("heading"),
       json::Value("heading")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "teamNameMode", json::Value("hidden"),
       json::Value("abbreviation")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "boatLabelStyle", json::Value("neutral_dot"),
       json::Value("boat_color")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "gateBiasMode", json::Value("hide"), json::Value("auto")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "percentileScope", json::Value("per_boat"),
       json::Value("fleet")},
      {"track", "BrightwakeTrackWindowFeatureSettings", 5, "teamNameAbbreviationMaxChars", json::Value(24.0),
       json::Value(5.0)},
      {"table", "BrightwakeTableWindowFeatureSettings", 1, "aggregateMode", json::Value("stdev"), json::Value("avg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "." + c.member + " = " + json::to_compact(c.value));
    // A new host for each case: a commit is completed from the value already stored, so a shared
    // host would let earlier cases reach into later ones.
    HostApplication host = loaded_with_open_logs({});
    json::Object value;
    value.insert(c.member, c.value);
    // Seven characters are enough to show that the commit was accepted and gave at least one
    // effect, also where the choice ends up as the default. A refusal would begin with "refused".
    ASSERT_EQ(outcome(host, json::make_object({{"type", "commit-feature-settings"}, {"featureId", c.family},
                                               {"settingsContractName", c.contract}, {"settingsContractVersion", c.version},
                                               {"value", json::Value(std::move(value))}}))
                  .substr(0, 7),
              "[] | [{");
    // The member is looked up in the reloaded entry, so the expected value has to hold after the
    // save and the load, not just after the commit.
    const FeatureSettingsEntry reloaded = entry_after_reload(host, c.family);
    const json::Value* kept = reloaded.value.find(c.member);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, c.kept);
  }
}

// Sets `field` in every object of `value` that holds it; whether one did.
bool set_everywhere(json::Value& value, std::string_view field, const json::Value& to) {
  bool found = false;
  // Only objects are entered. A field that sits inside an array is neither set nor counted as
  // found.
  if (value.is_object()) {
    for (json::Member& m : value.as_object()) {
      if (m.key == field) {
        m.value = to;
        found = true;
      } else {
        // The recursive call has to stand left of the ||. The other way round, it would be skipped
        // once something was found, and later members holding the field would keep their old
        // value.
        found = set_everywhere(m.value, field, to) || found;
      }
    }
  }
  return found;
}

// Returns the first holder of the field, or null when there is none. The pointer leads into
// `value`, so it may be used only while that value lives and is not changed.
const json::Value* find_anywhere(const json::Value& value, std::string_view field) {
  if (!value.is_object()) return nullptr;
  // The object's own member wins over one nested deeper; the members are searched only when the
  // object itself lacks the field.
  if (const json::Value* here = value.find(field)) return here;
  for (const json::Member& m : value.as_object()) {
    if (const json::Value* below = find_anywhere(m.value, field)) return below;
  }
  return nullptr;
}

TEST(FeatureSettingsCommands, every_option_the_documents_offer_keeps_its_committed_form_through_snapshot_and_load) {
  HostApplication host = loaded_with_open_logs({});
  // Counts the options really tried. Options the settings do not hold are skipped, so without the
  // count the test could pass having checked nothing.
  std::size_t checked = 0;
  for (const FeatureSettingsFamily& family : feature_settings_families()) {
    const FeatureOptionLists& options = feature_family_options(family.key);
    // The options of one family as pairs of field and value: each listed choice as a string, and
    // both ends of each range as numbers.
    std::vector<std::pair<std::string, json::Value>> offered;
    for (const auto& [field, values] : options.choices) {
      for (const std::string& v : values) offered.emplace_back(field, json::Value(v));
    }
    for (const auto& [field, range] : options.bounds) {
      // Of a range only the minimum and the maximum are tried, not the values between them.
      offered.emplace_back(field, json::Value(range.minimum));
      offered.emplace_back(field, json::Value(range.maximum));
    }
    for (const auto& [field, v] : offered) {
      // Begins with the family's full default, so the commit sends a complete value in which just
      // the offered field may differ.
      json::Value value = feature_settings_family_default(family);
      if (!set_everywhere(value, field, v)) continue;  // an option of a member the settings do not hold
      SCOPED_TRACE(std::string(family.key) + "." + field + " = " + json::to_compact(v));
      // Only "[]" is asked for, because one host serves all options: an option that leaves the
      // stored value as it is gives "[] | []", with no effects. A refusal has no such beginning.
      ASSERT_EQ(outcome(host, json::make_object({{"type", "commit-feature-settings"}, {"featureId", family.key},
                                                 {"settingsContractName", family.contract_name},
                                                 {"settingsContractVersion", std::uint64_t{family.contract_version}},
                                                 {"value", std::move(value)}}))
                    .substr(0, 2),
                "[]");
      // What the commit made of the option is what a reload gives back.
      auto held = feature_settings_state_from_value(host.state.snapshot.feature_settings);
      ASSERT_TRUE(held.ok()) << held.error();
      // The reload is compared with what the commit stored, not with the option offered, since a
      // commit may put the default in place of a choice, as the previous test shows.
      const json::Value* committed = find_anywhere(held->entries.at(std::string(family.key)).value, field);
      ASSERT_NE(committed, nullptr);
      const FeatureSettingsEntry entry = entry_after_reload(host, family.key);
      EXPECT_TRUE(entry.applied);
      const json::Value* kept = find_anywhere(entry.value, field);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(*kept, *committed);
      ++checked;
    }
  }
  // The track window's lists alone offer more than forty values.
  EXPECT_GT(checked, 80u);
}

TEST(FeatureSettingsCommands, video_commit_follows_the_catalogue_revision) {
  HostApplication host = loaded_with_open_logs({});
  // Sends a video commit at contract version 2. All calls share the host, so each accepted one
  // moves the catalogue revision that the next has to match.
  const auto video = [&](std::string_view value) {
    return outcome(host, commit("video", "BrightwakeVideoMediaAssociations", 2, value));
  };
  // A full copy of the state, to show that the refused commit left nothing behind.
  const HostApplicationState before = host.state;
  EXPECT_EQ(video(R"({"expectedRevision":3})"), "refused: Media changed. Review the operation again.");
  EXPECT_EQ(host.state, before);
  // The catalogue starts at revision 0, so expecting 0 is accepted and moves it to 4. After that,
  // expecting 3 is refused, while expecting 4 is accepted.
  EXPECT_NE(video(R"({"expectedRevision":0,"catalogRevision":4})"), "[] | []");
  EXPECT_EQ(video(R"({"expectedRevision":3,"catalogRevision":5})"), "refused: Media changed. Review the operation again.");
  EXPECT_NE(video(R"({"expectedRevision":4,"catalogRevision":5})").find("feature-settings-committed"), std::string::npos);

  // Media the video window could not use are refused, after the revision check, and nothing is stored.
  const HostApplicationState stored = host.state;
  // The first three send no expectedRevision and so reach the media checks. The last has an
  // outdated revision as well as an unsupported kind, and the revision is what gets reported.
  const struct {
    const char* value;
    const char* error;
  } refusals[] = {
      {R"({"associations":[{"id":"a","kind":"video"},{"id":"a","kind":"photo"}]})", "Media identities must be unique."},
      {R"({"associations":[{"id":"a","kind":"film"}]})", "Unsupported media type."},
      {R"({"groups":[{"id":"g","offsetMs":"soon"}]})", "Enter a valid source clock correction."},
      {R"({"expectedRevision":1,"associations":[{"id":"a","kind":"film"}]})", "Media changed. Review the operation again."},
  };
  for (const auto& r : refusals) EXPECT_EQ(video(r.value), std::string("refused: ") + r.error) << r.value;
  EXPECT_EQ(host.state, stored);
}

TEST(FeatureSettingsCommands, mobile_commit_is_all_or_nothing_with_each_effect_once) {
  HostApplication host = loaded_with_open_logs({});
  // The picker state is passed as a JSON value, so that a null can stand for a commit without one.
  const auto mobile = [&](json::Value pickers, std::string_view settings) {
    return outcome(host, json::make_object({{"type", "commit-mobile-feature-settings"}, {"pickerState", std::move(pickers)},
                                            {"featureSettings", parsed(settings)}}));
  };
  // A null picker state, a family value that is not an object and an empty appearance are passed
  // over without a refusal, and with nothing changed there is no save either.
  EXPECT_EQ(mobile(json::Value(), R"({"track":"not an object","screenshotAppearance":{}})"), "[] | []");
  // The graph is sent ahead of analysisFilters, so the order of the effects cannot come from the
  // order of the members. The mobile name analysisFilters is reported under the family id
  // "filters".
  const std::string both = mobile(
      parsed(R"({"v":1,"pickers":{"graphValues":["sog","vmg"]}})"),
      R"({"graph":{"contractName":"BrightwakeGraphWindowFeatureSettings","contractVersion":1,"smoothingSeconds":4},
          "analysisFilters":{"contractName":"BrightwakeAnalysisFiltersFeatureSettings","contractVersion":2}})");
  // The picker's, then the families' in the mobile order (filters before graph), one save.
  const std::size_t pickers = both.find(R"("featureId":"picker")");
  const std::size_t filters = both.find(R"("featureId":"filters")");
  const std::size_t graph = both.find(R"("featureId":"graph")");
  // A missing text gives npos, the largest position, so an absent picker or filters effect would
  // break the ordering. Only the last one needs its own check for npos.
  EXPECT_TRUE(pickers < filters && filters < graph && graph != std::string::npos) << both;
  // The first and the last occurrence are at the same place, which rules out a second save.
  EXPECT_EQ(both.find("persist-snapshot"), both.rfind("persist-snapshot"));

  // A state without its version and entries cannot be read, which makes the families' part of the
  // next commit fail although a picker state is sent along with it.
  host.state.snapshot.feature_settings = parsed(R"({"contractName":"BrightwakeFeatureSettingsState"})");
  const HostApplicationState before = host.state;
  // The first 43 characters end at the colon, so the reader's own wording after it is left open.
  EXPECT_EQ(mobile(parsed(R"({"v":1,"pickers":{}})"), R"({"displayPreferences":{}})").substr(0, 43),
            "refused: feature settings state is invalid:");
  // The whole host state is compared, so neither the picker state nor any family may have been
  // touched by the refused commit.
  EXPECT_EQ(host.state, before);
}

TEST(FeatureSettingsRefresh, redraws_only_what_the_change_shows) {
  struct Case {
    const char* family;
    // Left empty for a family with no stored value, which is passed on as a null pointer and not
    // as a JSON null.
    std::optional<std::string> old_value;
    std::string new_value;
    std::vector<std::string> expected;
  };
  // The surfaces a change of display or filters redraws, in the order they are returned; the
  // vectors are compared element by element.
  const std::vector<std::string> all = {"track", "table", "xy", "graph", "start", "polar", "boat", "boxplot",
                                        "distribution", "values", "maneuvers-list", "maneuvers-summary",
                                        "maneuvers-track", "maneuvers-graph", "segments", "race"};
  // The number 1 and the number 1.0 count as different values, so that filters case redraws
  // everything, while equal values redraw nothing. For maneuvers the member decides: the track's
  // colour redraws only maneuvers-track, the sort key redraws the list and the summary, and the
  // track's line thickness redraws nothing.
  const Case cases[] = {
      {"table", R"({"note":1})", R"({"note":2})", {}},
      {"graph", std::nullopt, R"({"smoothingSeconds":3})", {"graph"}},
      {"graph", std::nullopt, R"({"other":3})", {}},
      {"display", R"({"speedUnit":"kn"})", R"({"speedUnit":"ms"})", all},
      {"filters", R"({"a":1})", R"({"a":1})", {}},
      {"filters", R"({"a":1})", R"({"a":1.0})", all},
      {"track", R"({"a":1})", R"({"a":2})", {"track"}},
      {"maneuvers", R"({"track":{"lineThicknessPx":1}})", R"({"track":{"lineThicknessPx":2}})", {}},
      {"maneuvers", R"({"track":{"color":1}})", R"({"track":{"color":2}})", {"maneuvers-track"}},
      {"maneuvers", R"({"sortKey":"a"})", R"({"sortKey":"b"})", {"maneuvers-list", "maneuvers-summary"}},
      {"appearance", R"({"a":1})", R"({"a":2})", {}},
      {"picker", std::nullopt, R"({"pickers":{"tableValues":[]}})", {"table"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.new_value);
    // The JSON null only fills the variable when there is no old value; the pointer passed below
    // is what says that there is none.
    const json::Value old_value = c.old_value ? parsed(*c.old_value) : json::Value();
    EXPECT_EQ(surfaces_to_refresh_for_feature_settings(c.family, c.old_value ? &old_value : nullptr, parsed(c.new_value)),
              c.expected);
  }
}

}  // namespace
}  // namespace bw::host
