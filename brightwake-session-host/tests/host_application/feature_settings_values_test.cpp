// Feature settings values: the shape-driven normaliser, each family's migrations and rules, the
// boat identity list and the value pickers.
#include "brightwake/host/host_application/feature_settings_values.h"

#include <gtest/gtest.h>

#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/writer.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::parsed;

// The field goes in as two JSON texts and comes out as compact JSON, so one string comparison
// covers the value, its type and the spelling of a number: 14 stored as text or as a number reads
// "14.0". An empty family asks for the rules that hold without any family.
std::string normalized(std::optional<std::string_view> family, std::string_view field, const char* stored,
                       const char* fallback) {
  const json::Value s = parsed(stored);
  return json::to_compact(normalize_feature_value(family, field, &s, parsed(fallback)));
}

// One table drives the field normaliser with the family, the field name, the stored value and the
// default varied, because the same stored text can be kept under one combination and refused under
// another.
TEST(FeatureValue, the_default_decides_type_allowed_values_bounds_and_list_rules) {
  struct Case {
    // Empty means no family. It matters: "mph" is kept for speedUnit without a family, while the
    // "display" family refuses it and answers the default "kn".
    std::optional<std::string_view> family;
    const char* field;
    const char* stored;
    // The default is more than a replacement value. Its JSON type steers the reading of the stored
    // one: against the number 14 the text "14" becomes 14.0, and against a list default a stored
    // object gives way to the default.
    const char* fallback;
    const char* expected;
  };
  // Numbers are rounded to nine decimals, so 0.1234567891234 gives 0.123456789 and 2.5e-10 gives
  // 0.0, and then held to the field's bounds: a panX of -11 becomes -10. Texts are trimmed but
  // matched in their exact case, so " full " passes and "Full" falls back. Lists lose repeats and
  // entries that are neither text nor number. Objects take the default's members: a stored
  // {"a":1,"extra":2} loses "extra" and gains "b". Of the nine stored video metric keys, the blank
  // and the repeated "sog" go and the list stops at six, which drops "tws".
  const Case cases[] = {
      {"table", "fontSizePx", "14", "14", "14.0"},
      {"table", "fontSizePx", R"("14")", "14", "14.0"},
      {"table", "x", "0.1234567891234", "1", "0.123456789"},
      {"table", "x", "2.5e-10", "1", "0.0"},
      // Halves of 1e-9 round away from zero; a number too large to scale has no rounded value.
      {"table", "x", "-2.5e-9", "1", "-3e-9"},
      {"table", "x", "5e-10", "1", "1e-9"},
      {"table", "minOffsetLengthBL", "1e300", "1", "null"},
      {"table", "panX", "-11", "0", "-10.0"},
      {"table", "fontSizePx", "100", "14", "48.0"},
      {"boxplot", "zoomMode", R"(" full ")", R"("whiskers")", R"("full")"},
      {"boxplot", "zoomMode", R"("Full")", R"("whiskers")", R"("whiskers")"},
      {"display", "speedUnit", R"("mph")", R"("kn")", R"("kn")"},
      {std::nullopt, "speedUnit", R"("mph")", R"("kn")", R"("mph")"},
      {"table", "sortDirection", R"("  ")", R"("asc")", R"("asc")"},
      // The fixed lists and bounds decide, not the option lists of a window's document.
      {"table", "aggregateMode", R"("stdev")", R"("avg")", R"("avg")"},
      {"table", "aggregateMode", R"("min")", R"("avg")", R"("min")"},
      {"race", "aggregateMode", R"("stdev")", R"("avg")", R"("avg")"},
      {"maneuvers", "aggregateMode", R"("average")", R"("median")", R"("average")"},
      {"maneuvers", "aggregateMode", R"("avg")", R"("median")", R"("median")"},
      {"boxplot", "sortStatistic", R"("box_size")", R"("median")", R"("box_size")"},
      {"table", "sortStatistic", R"("box_size")", R"("median")", R"("median")"},
      {std::nullopt, "mode", R"("top_percentage")", R"("min")", R"("min")"},
      {std::nullopt, "sortStatistic", R"("box_size")", R"("median")", R"("median")"},
      {std::nullopt, "mapStyle", R"(" dark ")", R"("normal")", R"("dark")"},
      {std::nullopt, "mapStyle", R"("Dark")", R"("normal")", R"("normal")"},
      {"maneuvers", "activeType", R"("bear_away")", R"("tack")", R"("bear_away")"},
      {"track", "activeType", R"("bear_away")", R"("tack")", R"("tack")"},
      {"filters", "mode", R"("top_percentage")", R"("min")", R"("top_percentage")"},
      {"track", "grouping", R"("anything")", R"("boat")", R"("anything")"},
      {"track", "teamNameMode", R"("hidden")", R"("abbreviation")", R"("abbreviation")"},
      {"track", "teamNameMode", R"("none")", R"("abbreviation")", R"("none")"},
      {"track", "gateBiasMode", R"("show")", R"("auto")", R"("auto")"},
      {"track", "boatLabelStyle", R"("white")", R"("boat_color")", R"("white")"},
      {"track", "teamNameAbbreviationMaxChars", "20", "3", "5.0"},
      {"track", "teamNameAbbreviationMaxChars", "99", "3", "5.0"},
      {"graph", "teamNameAbbreviationMaxChars", "20", "3", "5.0"},
      {"table", "list", R"([" a","a",3,null,true,{}])", R"(["z"])", R"(["a",3.0])"},
      {"table", "list", "[]", R"(["z"])", "[]"},
      {"table", "o", R"({"a":1,"extra":2})", R"({"a":0,"b":2})", R"({"a":1.0,"b":2.0})"},
      {"table", "n", R"({"x":1})", "null", "null"},
      {"table", "n", R"("t")", "null", R"("t")"},
      {"video", "associations", R"([{"a":1},5,{"b":2}])", "[]", R"([{"a":1},{"b":2}])"},
      {"video", "associations", R"({"a":1})", "[]", "[]"},
      {"video", "selectedMetricKeys", R"([" sog","sog","vmg","","heel","atw","bsp","twa","tws"])", R"(["sog"])",
       R"(["sog","vmg","heel","atw","bsp","twa"])"},
      {"video", "selectedMetricKeys", "[1,2]", R"(["sog","vmg"])", R"(["sog","vmg"])"},
  };
  // The failure text names family, field and stored value, since the expectation sits in one loop
  // and its line number alone would not tell which row failed.
  for (const Case& c : cases) {
    EXPECT_EQ(normalized(c.family, c.field, c.stored, c.fallback), c.expected)
        << c.family.value_or("(none)") << " " << c.field << " " << c.stored;
  }
  // The 250 entries differ from one another, so removing repeats cannot shorten the list, and the
  // size of 200 checked below comes from the cap alone.
  json::Array many;
  for (int i = 0; i < 250; ++i) many.emplace_back("k" + std::to_string(i));
  const json::Value stored(std::move(many));
  EXPECT_EQ(normalize_feature_value("table", "list", &stored, parsed("[]")).as_array().size(), 200u);
}

// A default of the wrong type for the video metrics ends the process with a message instead of
// giving a value. The default is looked at when the stored value cannot be used, so the test
// covers a usable list, no stored value and a stored object.
TEST(FeatureSettingsValueDeathTest, video_metric_defaults_that_are_not_a_list_stop_the_process) {
  // The threadsafe style runs the test binary afresh for the dying statement instead of going on
  // from a bare fork, which keeps the check dependable when other threads exist. The setting has
  // to come before the first EXPECT_DEATH.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const json::Value stored = parsed(R"(["sog"])");
  // A stored list does not need the default.
  EXPECT_EQ(json::to_compact(normalize_feature_value("video", "selectedMetricKeys", &stored, parsed("7"))), R"(["sog"])");
  const json::Value not_a_list = parsed(R"({"sog":1})");
  // A null pointer stands for a field that was never stored, so the default is needed at once, and
  // here it is an object.
  EXPECT_DEATH(normalize_feature_value("video", "selectedMetricKeys", nullptr, not_a_list),
               "Video metric defaults must be an array");
  // Now the stored value is the object. It is no list either, so the normaliser turns to the
  // default, finds null and stops in the same way.
  EXPECT_DEATH(normalize_feature_value("video", "selectedMetricKeys", &not_a_list, parsed("null")),
               "Video metric defaults must be an array");
}

// Runs a whole settings value through its family's migrations, merge and rules. The key must name
// a known family, because the lookup result is dereferenced unchecked. The version is the one the
// value was stored with, and it decides which migrations apply.
json::Value family_value(std::string_view key, std::uint32_t version, const char* stored) {
  return normalize_feature_settings_value(*feature_settings_family_keys(key), version, parsed(stored));
}

// A missing member reads "(absent)" while a member holding null reads "null", so expectations can
// tell the two apart. Texts keep their JSON quotes, which is why expected values are written as
// R"("auto")".
std::string member(const json::Value& value, std::string_view name) {
  const json::Value* m = value.find(name);
  return m != nullptr ? json::to_compact(*m) : "(absent)";
}

// Each stored value uses names or values of an older version. Had the merge with the defaults come
// first, the new members would already hold defaults and the old choices could be lost.
TEST(FeatureSettingsValue, migrations_run_before_the_merge) {
  const json::Value race = family_value("race_setup", 1, R"({"offsetLegMode":"Gate","calcOffsetLegs":true})");
  EXPECT_EQ(member(race, "offsetLegMode"), R"("auto")");
  EXPECT_EQ(member(race, "calcOffsetLegs"), "(absent)");

  // The same text is loaded as version 4 and as version 5 to show that the version, not the
  // presence of old names, triggers the migration.
  const char* old_track = R"({"showBoats":false,"podiumStyle":"strong_halo"})";
  // From version 4 showBoats carries its false over to showBoatShapes, and podiumStyle
  // "strong_halo" becomes podiumHaloStyle "strong". The old podiumStyle remains beside it as an
  // unknown member.
  const json::Value v4 = family_value("track", 4, old_track);
  EXPECT_EQ(member(v4, "showBoatShapes"), "false");
  EXPECT_EQ(member(v4, "podiumHaloStyle"), R"("strong")");
  EXPECT_EQ(member(v4, "podiumStyle"), R"("strong_halo")");
  // At version 5 nothing is carried over: showBoats stays as a member without effect on
  // showBoatShapes, which takes its default true, and podiumHaloStyle takes "subtle".
  const json::Value v5 = family_value("track", 5, old_track);
  EXPECT_EQ(member(v5, "showBoats"), "false");
  EXPECT_EQ(member(v5, "showBoatShapes"), "true");
  EXPECT_EQ(member(v5, "podiumHaloStyle"), R"("subtle")");

  struct Case {
    const char* stored;
    const char* mode;
    const char* points;
  };
  // A stored count of 256 means a manual choice and is rounded to 260, whereas 200, which is also
  // the count that comes out when none was stored, is read as "auto". The mode is matched here
  // without regard to case, so "MANUAL" is understood.
  for (const Case& c : {Case{R"({"gridPoints":256})", R"("manual")", "260.0"}, Case{R"({"gridPoints":200})", R"("auto")", "200.0"},
                        Case{R"({"resolutionMode":"MANUAL"})", R"("manual")", "200.0"}}) {
    const json::Value d = family_value("distribution", 1, c.stored);
    EXPECT_EQ(member(d, "resolutionMode"), c.mode) << c.stored;
    EXPECT_EQ(member(d, "manualGridPoints"), c.points) << c.stored;
  }
}

TEST(FeatureSettingsValue, family_rules_after_the_merge) {
  // The low crop lies above the high one. The pair is not swapped: both go back to 1 and 99,
  // unlike the box percentages below.
  const json::Value crop = family_value("distribution", 2, R"({"cropLowPct":60,"cropHighPct":40})");
  EXPECT_EQ(member(crop, "cropLowPct") + " " + member(crop, "cropHighPct"), "1.0 99.0");

  // Box percentages in the wrong order are exchanged, so 90 and 10 become 10 and 90. The median
  // and sortEnabled ignore what was stored: 40 gives 50 and false gives true. The median reads
  // "50" and not "50.0" because the rule writes an integer.
  const json::Value box = family_value(
      "boxplot", 1, R"({"boxLowPct":90,"boxHighPct":10,"medianPct":40,"sortEnabled":false,"gridColumns":0})");
  EXPECT_EQ(member(box, "boxLowPct") + " " + member(box, "boxHighPct"), "10.0 90.0");
  EXPECT_EQ(member(box, "medianPct"), "50");
  EXPECT_EQ(member(box, "sortEnabled"), "true");
  EXPECT_EQ(member(box, "gridColumns"), "2.0");
  EXPECT_EQ(member(family_value("boxplot", 1, R"({"gridColumns":8})"), "gridColumns"), "6.0");

  // With heel, pitch and VMG switched off together, heel is switched back on. The three results
  // are joined into one text, in that order.
  const json::Value boat = family_value("boat", 2, R"({"showHeel":false,"showPitch":false,"showVmg":false})");
  EXPECT_EQ(member(boat, "showHeel") + member(boat, "showPitch") + member(boat, "showVmg"), "truefalsefalse");

  // An activeType starting with "moment:" survives although the fixed list of maneuver types does
  // not contain it.
  EXPECT_EQ(member(family_value("maneuvers", 2, R"({"activeType":"moment:gun"})"), "activeType"), R"("moment:gun")");
  EXPECT_EQ(member(family_value("maneuvers", 2, R"({"activeType":"Tack"})"), "activeType"), R"("tack")");
  // The bounds belong to the family: the start family cuts a font size of 60 to 24, while the
  // table family lets the same field go up to 48.
  EXPECT_EQ(member(family_value("start", 1, R"({"fontSizePx":60})"), "fontSizePx"), "24.0");

  // The stored commonPolar object comes out under commonPolarDefaults, and autoSwdOnLegEnter is
  // dropped outright instead of staying as an unknown member.
  const json::Value filters = family_value(
      "filters", 2, R"({"autoSwdOnLegEnter":true,"commonPolar":{"mode":"cluster_radius","grouping":"global"}})");
  EXPECT_EQ(member(filters, "autoSwdOnLegEnter"), "(absent)");
  EXPECT_EQ(member(filters, "commonPolarDefaults"), R"({"grouping":"global","mode":"cluster_radius"})");

  const json::Value moments = family_value("maneuver_detection", 1, R"({"specialMoments":[{"id":"a"},3,{"id":"b"}]})");
  EXPECT_EQ(member(moments, "specialMoments"), R"([{"id":"a"},{"id":"b"}])");
}

// The stamp is written over whatever was stored, so a claimed contractVersion of 99 ends as 1. A
// stored value that is no object, such as 7, counts as empty and yields the stamp alone.
TEST(FeatureSettingsValue, unknown_members_stay_and_the_contract_is_stamped) {
  EXPECT_EQ(json::to_compact(family_value("lines", 1, R"({"mine":[1],"contractVersion":99})")),
            R"({"contractName":"BrightwakeLinesFeatureSettings","contractVersion":1,"mine":[1]})");
  EXPECT_EQ(json::to_compact(family_value("race_cut", 1, "7")),
            R"({"contractName":"BrightwakeRaceCutFeatureSettings","contractVersion":1})");
  // A family with a normaliser of its own gets no stamp.
  EXPECT_EQ(json::to_compact(family_value("boat_identity", 1, R"({"boats":[],"contractName":"x"})")), R"({"boats":[]})");
}

// A number must be an integer from 1 to 2147483647, or text of digits with at most one plus sign:
// "007" gives 7 and "+12" gives 12, while " 12", 12.0 and "++12" lose their boat. Generic names
// such as "Boat 7" or "TEAM" are refused, but "Boat 7a" is a name. "Red" and "RED" count as one
// name and the later entry wins, with number 4. The result is ordered by name.
TEST(BoatIdentity, keeps_usable_named_boats_one_per_name) {
  const json::Value stored = parsed(
      R"({"boats":[{"teamName":"  Blue   Sky ","boatNumber":"007"},{"teamName":"Plus","boatNumber":"+12"},)"
      R"({"teamName":"Lead","boatNumber":" 12"},{"teamName":"Neg","boatNumber":"-12"},{"teamName":"Frac","boatNumber":12.0},)"
      R"({"teamName":"Signs","boatNumber":"+-12"},{"teamName":"Pluses","boatNumber":"++12"},{"teamName":"Sign","boatNumber":"+"},)"
      R"({"teamName":"Zero","boatNumber":0},{"teamName":"Big","boatNumber":2147483648},{"teamName":"Max","boatNumber":2147483647},)"
      R"({"teamName":"Boat 7","boatNumber":1},{"teamName":"boat +7","boatNumber":1},{"teamName":"TEAM","boatNumber":1},)"
      R"({"teamName":"Boat 7a","boatNumber":1},{"teamName":"Red","boatNumber":3},{"teamName":"RED","boatNumber":4}]})");
  EXPECT_EQ(json::to_compact(boat_identity_value(normalize_boat_identity_boats(stored))),
            R"({"boats":[{"boatNumber":7,"teamName":"Blue Sky"},{"boatNumber":1,"teamName":"Boat 7a"},)"
            R"({"boatNumber":2147483647,"teamName":"Max"},{"boatNumber":12,"teamName":"Plus"},)"
            R"({"boatNumber":4,"teamName":"RED"}]})");
  // An object in place of the boat list gives an empty list, not an error.
  EXPECT_EQ(json::to_compact(boat_identity_value(normalize_boat_identity_boats(parsed(R"({"boats":{}})")))),
            R"({"boats":[]})");
  // The name limit counts characters, not bytes. The two-byte letter keeps the measures apart: 160
  // of them pass, and one more character of any width is too many.
  std::string long_name;
  for (int i = 0; i < 160; ++i) long_name += "\xc3\xa9";  // 160 characters, 320 bytes
  EXPECT_TRUE(core::is_meaningful_team_name(long_name));
  EXPECT_FALSE(core::is_meaningful_team_name(long_name + "e"));
}

std::string picker(const json::Value& state, std::string_view slot) {
  return member(*state.find("pickers"), slot);
}

// Checks the state built from nothing first, then a state whose slots each break or meet one rule,
// and last the older layout without a "pickers" member.
TEST(ValuePickers, slots_are_cleaned_capped_and_defaulted) {
  const json::Value defaults = normalize_picker_state(std::nullopt);
  // Two numbers joined as text: v is 1 and revision is 0.
  EXPECT_EQ(member(defaults, "v") + member(defaults, "revision"), "10");
  EXPECT_EQ(defaults.find("pickers")->as_object().size(), 17u);

  // Seventeen distinct keys, one more than a slot holds, so the 16 found below are due to the cap
  // and not to the removal of repeats.
  json::Array seventeen;
  for (int i = 0; i < 17; ++i) seventeen.emplace_back("g" + std::to_string(i));
  json::Object slots;
  slots.insert("graphValues", json::Value(std::move(seventeen)));
  // The table accepts dividers and some keys starting with "!": "!Progress" stays and "!UPDIST"
  // goes.
  slots.insert("tableValues", parsed(R"(["sog","!UPDIST","!Progress","divider:a"])"));
  // The race slot is stricter than the table's: "!Time", the divider and the number all go,
  // leaving "sog".
  slots.insert("raceValues", parsed(R"(["!Time","divider:x","sog",5])"));
  slots.insert("xyXValueKey", parsed(R"("  bsp  ")"));
  // "!Time" is refused as a Y axis, so this slot falls back to "vmg", while the X axis above is
  // merely trimmed to "bsp".
  slots.insert("xyYValueKey", parsed(R"("!Time")"));
  slots.insert("boxplotValues", parsed(R"(["sog","heel"])"));
  slots.insert("sailGpDefaultOpenValues", parsed(R"([" a","a","b"])"));
  // A slot name the normaliser does not know is treated by its value: true is dropped entirely,
  // whereas the refused text in "odd" leaves the slot in place with null.
  slots.insert("flag", json::Value(true));
  slots.insert("odd", parsed(R"("!x")"));
  json::Object input;
  input.insert("pickers", json::Value(std::move(slots)));
  input.insert("revision", json::Value(std::uint64_t{3}));
  const json::Value state = normalize_picker_state(json::Value(std::move(input)));
  EXPECT_EQ(state.find("pickers")->find("graphValues")->as_array().size(), 16u);
  EXPECT_EQ(picker(state, "tableValues"), R"(["sog","!Progress","divider:a"])");
  EXPECT_EQ(picker(state, "raceValues"), R"(["sog"])");
  EXPECT_EQ(picker(state, "xyXValueKey"), R"("bsp")");
  EXPECT_EQ(picker(state, "xyYValueKey"), R"("vmg")");
  // No sort key was given for the boxplot. It comes out as "sog", the first of the stored
  // boxplotValues.
  EXPECT_EQ(picker(state, "boxplotSortValueKey"), R"("sog")");
  EXPECT_EQ(picker(state, "sailGpDefaultOpenValues"), R"(["a","b"])");
  EXPECT_EQ(picker(state, "flag"), "(absent)");
  EXPECT_EQ(picker(state, "odd"), "null");
  EXPECT_EQ(member(state, "revision"), "3");

  // The older layout has tableMetricKeys at the top level. They move into the tableValues slot
  // under the same cleaning, so the repeated "sog" appears once, and the revision is kept.
  const json::Value legacy = normalize_picker_state(parsed(R"({"tableMetricKeys":["sog","sog"],"revision":7})"));
  EXPECT_EQ(picker(legacy, "tableValues"), R"(["sog"])");
  EXPECT_EQ(member(legacy, "revision"), "7");
  // A negative revision cannot be an unsigned count and starts again at 0.
  EXPECT_EQ(member(normalize_picker_state(parsed(R"({"revision":-1})")), "revision"), "0");
}

}  // namespace
}  // namespace bw::host
