// The built-in maneuvers presentation document, its load checks and the type and column lookups.
#include "brightwake/core/maneuver_presentation/maneuvers_presentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

// The built-in text with one piece replaced.
std::string builtin_with(const std::string& from, const std::string& to) {
  std::string text(maneuvers_presentation_text());
  // Only the first match is replaced, so a piece that occurs several times changes its first place
  // alone. A piece that is not found is recorded as a failure; without that, a case would quietly
  // run on the unchanged document.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// `text` with its first `from` replaced by `to`.
std::string text_with(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  const std::size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

// The brackets balance, so nested_arrays(3) is [[[]]], with three levels open at its deepest
// point.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(ManeuversPresentation, builtin_document_loads_with_its_lists) {
  // Held by reference, because the address is compared below to show that repeated calls return
  // the same loaded object.
  const auto& loaded = maneuvers_presentation_contract();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const ManeuversPresentationContract& doc = loaded.value();
  EXPECT_EQ(doc.types.size(), 8u);
  EXPECT_EQ(doc.columns.size(), 23u);
  EXPECT_EQ(doc.hidden_event_value_keys.size(), 11u);
  EXPECT_EQ(doc.toolbar_actions.size(), 3u);
  EXPECT_EQ(doc.row_actions.size(), 8u);
  EXPECT_EQ(doc.header_actions.size(), 7u);
  EXPECT_EQ(doc.host_profiles.size(), 2u);
  EXPECT_EQ(doc.defaults.font_size_px, 12u);
  EXPECT_EQ(doc.copy.loading, "Preparing maneuvers\u2026");
  EXPECT_EQ(doc.header_actions[5].family, "sailgp_transition");
  EXPECT_EQ(doc.types[0].default_window_sec, (ManeuverDefaultWindowSec{-15, 25, -5, 15}));
  EXPECT_EQ(doc.columns[9].digits, 2u);
  // Digits are optional: a column without them holds no value, which is not the same as zero
  // digits.
  EXPECT_FALSE(doc.columns[0].digits);
  EXPECT_TRUE(doc.columns[8].visible_when_present);
  EXPECT_EQ(&maneuvers_presentation_contract(), &loaded);
  // This loads the document anew instead of returning the shared object, so equal columns show
  // that loading gives the same result each time.
  auto fresh = maneuvers_presentation_contract_once_init();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value().columns, doc.columns);
  // The first line feed must directly follow a carriage return. The load checks below search for
  // pieces that contain \r\n, and these would not be found if the text had plain line feeds.
  EXPECT_EQ(maneuvers_presentation_text().find("\r\n"), maneuvers_presentation_text().find('\n') - 1);
  // Each type entry names its crossLabel, empty or not.
  const auto text = json::parse(maneuvers_presentation_text());
  ASSERT_TRUE(text.ok()) << text.error();
  // Walks the raw JSON rather than the decoded records, because decoding turns an absent
  // crossLabel into an empty string and the difference would be lost.
  for (const json::Value& type : text.value().find("types")->as_array()) {
    EXPECT_NE(type.find("crossLabel"), nullptr) << json::to_compact(*type.find("type"));
  }
}

// Each case changes one piece of a document that otherwise loads, so the message can be tied to
// that change. Renaming a key makes it unknown, and unknown keys are skipped, so the complaint is
// about the entry that is now absent. Giving two entries the same name leaves 7 distinct types of
// 8, or 22 distinct columns of 23.
TEST(ManeuversPresentation, load_checks) {
  struct Case {
    // The texts are built while the table is filled, so a piece that no longer occurs in the
    // document fails there, before any case is loaded.
    std::string text;
    // Where the prefix stops after "the checked-in Maneuvers presentation", the reader's own
    // wording is left open and only the refusal at decoding is fixed.
    std::string error;  // a prefix; empty when the text loads
  } cases[] = {
      {builtin_with("\"copy\": {", "\"copyOld\": {"),
       "the checked-in Maneuvers presentation contract must decode: missing field `copy`"},
      {builtin_with("\"copy\": {", "\"copy\": [\"a\", \"b\", \"c\", \"d\"], \"copy\": {"),
       "the checked-in Maneuvers presentation contract must decode: duplicate field `copy`"},
      {std::string(maneuvers_presentation_text()) + " \t\r\n", ""},
      {std::string(maneuvers_presentation_text()) + "x",
       "the checked-in Maneuvers presentation contract must decode: trailing characters"},
      {builtin_with("\"contractVersion\": 2", "\"contractVersion\": 3"), "contractVersion: 3 != 2"},
      {builtin_with("\"type\": \"gybe\"", "\"type\": \"tack\""), "maneuver type ids must be unique: 7 != 8"},
      {builtin_with("\"activeType\": \"tack\"", "\"activeType\": \"moment:x\""), "the default maneuver type must exist"},
      {builtin_with("\"type\": \"h1f\"", "\"type\": \"h1x\""), "the maneuver type h1f must exist"},
      {builtin_with("\"key\": \"lossm\"", "\"key\": \"lossx\""), "maneuver column lossm must be declared"},
      {builtin_with("\"key\": \"boat\"", "\"key\": \"time\""), "maneuver column keys must be unique: 22 != 23"},
      {builtin_with("\"mobile\": {", "\"tablet\": {"), "the mobile maneuver profile must exist"},
      {builtin_with("\"hiddenTypeFamilies\": [\r\n        \"sailgp_transition\"",
                    "\"hiddenTypeFamilies\": [\r\n        \"sailgp_transition\", \"rounding\""),
       "the mobile maneuver profile must hide exactly the sailgp_transition family: [\"sailgp_transition\", "
       "\"rounding\"] != [\"sailgp_transition\"]"},
      {builtin_with("\"share_private_sailgp\"\r\n", "\"share_public\"\r\n"),
       "the mobile maneuver profile must hide share_private_sailgp"},
      {builtin_with("\"fontSizePx\": 12", "\"fontSizePx\": 12.5"), "the checked-in Maneuvers presentation"},
      {builtin_with("\"digits\": 2", "\"digits\": -1"), "the checked-in Maneuvers presentation"},
      {builtin_with("\"digits\": 2", "\"digits\": null"), ""},
      // The document's object and a skipped value: 127 levels open at most.
      {builtin_with("\"options\": {", "\"options\": " + nested_arrays(126) + ", \"optionsOld\": {"), ""},
      {builtin_with("\"options\": {", "\"options\": " + nested_arrays(127) + ", \"optionsOld\": {"),
       "the checked-in Maneuvers presentation contract must decode: recursion limit exceeded"},
      // A skipped value is read by the reader's rules.
      {builtin_with("\"options\": {", "\"optionsOld\": 1e400, \"options\": {"),
       "the checked-in Maneuvers presentation contract must decode: number out of range"},
      {builtin_with("\"options\": {", "\"optionsOld\": [1, ], \"options\": {"),
       "the checked-in Maneuvers presentation contract must decode: trailing comma"},
  };
  // For the depth cases the document's own object counts as one level: with 126 arrays inside it
  // 127 are open, which loads, and with 127 arrays it would be 128, which is refused. Skipped
  // values are still parsed in full, so a bad number or a trailing comma under an unknown key
  // refuses the whole document. A null for digits loads.
  for (const Case& c : cases) {
    auto loaded = load_maneuvers_presentation_contract(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded.ok()) << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.error;
      // Position 0 means that the message begins with the expected text; whatever follows it is
      // not compared.
      EXPECT_EQ(loaded.error().rfind(c.error, 0), 0u) << loaded.error();
    }
  }
}

// A record can be an object, matched by key, or an array, matched by position. The object here
// leaves out crossLabel and carries an unknown key, and both are accepted. The array has no keys
// to tell its slots apart, so it must spell out the empty crossLabel in fifth place.
TEST(ManeuversPresentation, type_records_read_in_both_forms) {
  auto from_object = json::read_contract_from_text<ManeuverTypePresentation>(
      R"({"type":"tack","family":"side_change","label":"Tacks","shortLabel":"Tack","defaultGraphValues":["sog"],
          "defaultWindowSec":{"start":-15,"end":25,"focusStart":-5,"focusEnd":15},"listColumnOrder":["time"],
          "supportsTypicalTrack":true,"supportsSameSideMirror":true,"effect":"skipped"})");
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_TRUE(from_object.value().cross_label.empty());
  auto from_array = json::read_contract_from_text<ManeuverTypePresentation>(
      R"(["tack","side_change","Tacks","Tack","",["sog"],[-15,25,-5,15],["time"],true,true])");
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(from_array.value(), from_object.value());
  // Four of ten elements are refused; the rest are not filled with defaults.
  auto short_array = json::read_contract_from_text<ManeuverTypePresentation>(R"(["tack","side_change","Tacks","Tack"])");
  ASSERT_FALSE(short_array.ok());
  EXPECT_NE(short_array.error().find("expected struct ManeuverTypePresentation with 10 elements"), std::string::npos);
  const json::Value written = maneuver_type_presentation_to_value(from_object.value());
  // Ten keys are written: the empty crossLabel is included although the source object had none,
  // and the skipped "effect" does not return.
  EXPECT_EQ(written.as_object().size(), 10u);
  EXPECT_EQ(json::to_compact(*written.find("crossLabel")), R"("")");
  // The keys come out in alphabetical order rather than in the order of the fields, and whole
  // numbers keep a decimal part.
  EXPECT_EQ(json::to_compact(maneuver_default_window_sec_to_value(from_array.value().default_window_sec)),
            R"({"end":25.0,"focusEnd":15.0,"focusStart":-5.0,"start":-15.0})");
  // A number inside a string is not converted, even when its text is a valid number.
  auto window_text = json::read_contract_from_text<ManeuverDefaultWindowSec>(R"({"start":"-15","end":1,"focusStart":1,"focusEnd":1})");
  EXPECT_FALSE(window_text.ok());
}

TEST(ManeuversPresentation, named_readers_take_objects_and_arrays_and_refuse_the_rest) {
  // A complete object except for crossLabel, the one field that may be left out. The refused cases
  // below are made from it by replacing a single piece.
  constexpr std::string_view kTack =
      R"({"type":"tack","family":"side_change","label":"Tacks","shortLabel":"Tack","defaultGraphValues":["sog"],
          "defaultWindowSec":{"start":-15,"end":25,"focusStart":-5,"focusEnd":15},"listColumnOrder":["time"],
          "supportsTypicalTrack":true,"supportsSameSideMirror":true})";
  auto tack = maneuver_type_presentation_from_value_object(json::parse(kTack).value());
  ASSERT_TRUE(tack.ok()) << tack.error();
  EXPECT_TRUE(tack->cross_label.empty());
  EXPECT_EQ(tack->default_window_sec.start, -15.0);

  // A refused value: the text read, and a piece of the message.
  const std::pair<std::string, std::string> refused_types[] = {
      {text_with(kTack, R"("type":"tack",)", R"("type":"tack","crossLabel":null,)"), "invalid type: null, expected a string"},
      {text_with(kTack, "\"supportsTypicalTrack\":true", "\"supportsTypicalTrack\":\"true\""), "a boolean"},
      {text_with(kTack, R"("type":"tack",)", ""), "missing field `type`"},
      {"7", "struct ManeuverTypePresentation"},
  };
  // An absent crossLabel is accepted but a null one is not, so null does not stand for "not
  // given". Each text is valid JSON, so unwrapping the parse result is fine and the refusal comes
  // from the reader.
  for (const auto& [text, piece] : refused_types) {
    auto read = maneuver_type_presentation_from_value_object(json::parse(text).value());
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().find(piece), std::string::npos) << read.error();
  }

  // An empty expectation means refused. All four numbers are needed in both forms: three array
  // elements fail just as an object without focusEnd does.
  const std::pair<std::string_view, std::optional<ManeuverDefaultWindowSec>> windows[] = {
      {R"({"start":-15,"end":25,"focusStart":-5,"focusEnd":15})", ManeuverDefaultWindowSec{-15.0, 25.0, -5.0, 15.0}},
      {"[-10, 10.5, -2, 3]", ManeuverDefaultWindowSec{-10.0, 10.5, -2.0, 3.0}},
      {"[-10, 10, -2]", std::nullopt},
      {R"({"start":-15,"end":25,"focusStart":-5})", std::nullopt},
  };
  // Each window goes through both entry points, from text and from a parsed value, which must
  // agree on acceptance and on the numbers. The asserts come first because the results are
  // dereferenced after them.
  for (const auto& [text, expected] : windows) {
    auto from_text = deserialize_maneuver_default_window_sec(text);
    auto from_value = maneuver_default_window_sec_from_value_object(json::parse(text).value());
    ASSERT_EQ(from_text.ok(), expected.has_value()) << text;
    ASSERT_EQ(from_value.ok(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(*from_text, *expected) << text;
      EXPECT_EQ(*from_value, *expected) << text;
    }
  }
  auto short_window = deserialize_maneuver_default_window_sec("[-10, 10, -2]");
  ASSERT_FALSE(short_window.ok());
  EXPECT_NE(short_window.error().find("struct ManeuverDefaultWindowSec with 4 elements"), std::string::npos)
      << short_window.error();
}

// The name is trimmed and its case ignored before the lookup. A "moment:" name that is not
// declared gets a generated record that keeps the full name as its type; any other unknown name,
// such as "jibe", falls back to the default type, tack. A caller therefore has to compare the
// returned type to notice the fallback.
TEST(ManeuversPresentation, type_lookup_falls_back_to_dynamic_and_default_types) {
  EXPECT_EQ(lookup_maneuver_type_presentation(" Gybe ").type, "gybe");
  EXPECT_EQ(lookup_maneuver_type_presentation("GYBE").cross_label, "DDW");
  ManeuverTypePresentation moment = lookup_maneuver_type_presentation("moment:rounding_leeward");
  EXPECT_EQ(moment.type, "moment:rounding_leeward");
  EXPECT_EQ(moment.family, "special_moment");
  EXPECT_EQ(moment.label, "Special Moment");
  EXPECT_EQ(moment.short_label, "Moment");
  EXPECT_TRUE(moment.cross_label.empty());
  EXPECT_EQ(moment.list_column_order, (std::vector<std::string>{"time", "boat", "transition", "sog"}));
  EXPECT_EQ(lookup_maneuver_type_presentation("jibe").type, "tack");
}

TEST(ManeuversPresentation, column_lookup_generates_number_columns) {
  EXPECT_EQ(lookup_maneuver_column_presentation("dir").kind, "direction");
  // Unlike type names, column keys are matched with their case: "DIR" misses the declared "dir"
  // and gets a generated number column.
  ManeuverColumnPresentation upper = lookup_maneuver_column_presentation("DIR");
  EXPECT_EQ(upper.kind, "number");
  EXPECT_EQ(upper.label, "DIR");
  // The spaces around the key are trimmed before the column is generated, so they reach neither
  // the label nor the metric key.
  ManeuverColumnPresentation sog_avg = lookup_maneuver_column_presentation(" sog_avg ");
  EXPECT_EQ(sog_avg.label, "Sog Avg");
  EXPECT_EQ(sog_avg.metric_key, "sog_avg");
  EXPECT_EQ(sog_avg.digits, 2u);
  EXPECT_EQ(sog_avg.alignment, "right");
  struct Case {
    const char* key;
    const char* title;
  } titles[] = {{"heelMax", "HeelMax"}, {"tws_sgp_km_h_1", "Tws Sgp Km H 1"}, {"pre-start__gap", "Pre Start Gap"},
                {"_x", " X"},          {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"}};
  // The first letter of each word is raised and the rest is left alone, so "heelMax" becomes
  // "HeelMax". Underscores and hyphens both separate words, a run of them gives one space, and a
  // leading one stays as a space. The last case starts and ends with the same two-byte UTF-8
  // letter, and only the first is raised, so the change has to work on whole characters and not on
  // bytes.
  for (const Case& c : titles) EXPECT_EQ(maneuver_column_title(c.key), c.title) << c.key;
}

}  // namespace
}  // namespace bw::core
