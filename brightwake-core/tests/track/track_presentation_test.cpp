// The built-in track presentation document, its reading rules and the value aliases.
#include "brightwake/core/track/presentation/track_presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>

namespace bw::core {
namespace {

// Replaces the first occurrence only. If the wanted text is absent, the failure is recorded here,
// so a changed built-in document shows up as a bad edit and not just as a puzzling result in the
// case that used it.
std::string track_builtin_with(const std::string& from, const std::string& to) {
  std::string text(track_presentation_text());
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Two levels, for example, give [[1]].
std::string nested_arrays(int levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

TEST(TrackPresentation, builtin_document_loads) {
  const TrackPresentationContract& doc = ensure_track_presentation_contract();
  EXPECT_EQ(doc.defaults.boat_rotation_mode, "cog");
  EXPECT_EQ(doc.defaults.percentile_smoothing, 40u);
  EXPECT_EQ(doc.defaults.values_along_track_density_percent, 100.0);
  EXPECT_EQ(doc.rendering.sea_background, "#9fd4e1");
  EXPECT_EQ(doc.rendering.fit_scale, 0.94);
  EXPECT_EQ(doc.rendering.land_sea_map.style_revision, "land-sea-v4");
  // The float literal matters: 0.8f and the double 0.8 are different values, so a comparison with
  // 0.8 would fail for a float field.
  EXPECT_EQ(doc.rendering.land_sea_map.coast_width_px, 0.8f);
  EXPECT_EQ(doc.rendering.values_along_track.sparse_spacing_px, 120.0);
  EXPECT_EQ(doc.rendering.values_along_track.crowded_spacing_px, 2.0);
  EXPECT_EQ(doc.migration.value_aliases.size(), 3u);
  const TrackPresentationOptions& o = doc.options;
  const std::size_t sizes[] = {o.boat_rotation_modes.size(),          o.team_name_modes.size(),
                               o.boat_label_styles.size(),            o.distance_line_scopes.size(),
                               o.podium_halo_styles.size(),           o.gate_bias_modes.size(),
                               o.maneuver_number_metric_modes.size(), o.percentile_palettes.size(),
                               o.percentile_scopes.size(),            o.percentile_rank_directions.size(),
                               o.percentile_identity_modes.size()};
  // These counts follow the order of the lists in `sizes`, and a mismatch prints the index of the
  // list concerned.
  const std::size_t expected[] = {3, 3, 2, 2, 3, 3, 2, 2, 2, 2, 3};
  for (std::size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
  EXPECT_EQ(o.zoom, (TrackPresentationNumericOption{0.2, 64}));
  EXPECT_EQ(o.line_thickness, (TrackPresentationNumericOption{0.8, 8}));
  // The built-in text: 35,692 bytes of ASCII JSON, then CR LF; U+2192 and U+2019 only as escapes.
  const std::string_view builtin = track_presentation_text();
  EXPECT_EQ(builtin.size(), 35694u);
  EXPECT_TRUE(builtin.ends_with("}\r\n"));
  // The cast is needed where char is signed, because bytes above 0x7f would be negative there and
  // never be counted.
  EXPECT_EQ(std::count_if(builtin.begin(), builtin.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; }), 0);
  std::size_t arrows = 0;
  // The search is for the six characters of the escape as written in the JSON text, not for the
  // arrow that it decodes to.
  for (std::size_t at = builtin.find("\\u2192"); at != std::string_view::npos; at = builtin.find("\\u2192", at + 1)) {
    ++arrows;
  }
  EXPECT_EQ(arrows, 6u);
  EXPECT_NE(builtin.find("leader\\u2019s"), std::string_view::npos);
  // The land/sea style lists its revision before the gutter; the array form takes the other order.
  const std::string_view text = track_presentation_text();
  EXPECT_LT(text.find("\"styleRevision\": \"land-sea-v4\""), text.find("\"tileGutterPx\": 4"));
}

// Each case edits the built-in text in one place and names a part of the expected error; an empty
// error means the text must load. Unknown keys are skipped, so a renamed field is reported as
// missing. A repeated struct field is an error, but a repeated key in the alias map is allowed.
// Whole numbers refuse 7.0 as well as 256.5. Spaces and line ends may follow the document, but
// nothing else.
TEST(TrackPresentation, reading_rules) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {track_builtin_with("\"migration\": {", "\"migrationOld\": {"), "missing field `migration`"},
      {track_builtin_with("\"rendering\": {",
                          "\"rendering\": [\"#000000\", 1, [\"a\", \"b\", 1, 2, 3, \"r\"], [1, 2]], "
                          "\"rendering\": {"),
       "duplicate field `rendering`"},
      {track_builtin_with("\"seaBackground\": \"#9fd4e1\",", ""), "missing field `seaBackground`"},
      {track_builtin_with("\"tileSizePx\": 256", "\"tileSizePx\": 256.5"), "invalid type"},
      {track_builtin_with("\"tileSizePx\": 256", "\"tileSizePx\": -1"), "invalid"},
      {track_builtin_with("\"contractVersion\": 7", "\"contractVersion\": 7.0"), "invalid type"},
      {track_builtin_with("\"valueAliases\": {", "\"valueAliases\": [], \"x\": {"), "invalid type"},
      {track_builtin_with("\"contractVersion\": 7", "\"contractVersion\": 8"),
       "track presentation contractVersion: 8 != 7"},
      {track_builtin_with("\"BrightwakeTrackPresentationContract\"", "\"BrightwakeTrackPresentationContracT\""),
       "track presentation contractName"},
      {std::string(track_presentation_text()) + "  \r\n", ""},
      {std::string(track_presentation_text()) + "]", "trailing characters"},
      {track_builtin_with("\"on\": \"show\"", "\"on\": \"hide\", \"on\": \"show\""), ""},
      {"[\"BrightwakeTrackPresentationContract\", 7]",
       "must decode: invalid type: sequence, expected struct TrackPresentationContract at line 1 column 1"},
      {" null", "must decode: invalid type: null, expected struct TrackPresentationContract at line 1 column 5"},
      // With the document's own object, 127 levels may be open and a 128th is refused, skipped or not.
      {track_builtin_with("\"help\": {", "\"deep\": " + nested_arrays(126) + ", \"help\": {"), ""},
      {track_builtin_with("\"help\": {", "\"deep\": " + nested_arrays(127) + ", \"help\": {"),
       "must decode: recursion limit exceeded"},
      // A skipped value is read by the reader's rules.
      {track_builtin_with("\"help\": {", "\"deep\": 1e400, \"help\": {"), "must decode: number out of range"},
      {track_builtin_with("\"help\": {", "\"deep\": {\"a\": 1, }, \"help\": {"), "must decode: trailing comma"},
  };
  for (const Case& c : cases) {
    auto loaded = load_track_presentation_contract(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      // Checked for every text that loads. For the text with "on" given twice, first as "hide" and
      // then as "show", it proves that the last entry wins.
      EXPECT_EQ(loaded.value().migration.value_aliases.at("gateBiasMode").at("on"), "show");
    } else {
      ASSERT_FALSE(loaded.ok()) << c.error;
      // Looks for the expected words anywhere in the message, since a prefix and a position in the
      // text may surround them.
      EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
    }
  }
}

// Two threads ask for the shared record at about the same time, and both must get the same
// address. Callers may therefore compare or keep the pointer.
TEST(TrackPresentation, readers_share_one_loaded_record_and_the_reader_reads_anew) {
  const TrackPresentationContract* seen[2] = {};
  std::thread other([&] { seen[1] = &ensure_track_presentation_contract(); });
  seen[0] = &ensure_track_presentation_contract();
  // Each thread writes its own element, and the join makes the other thread's write visible before
  // it is read here.
  other.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &ensure_track_presentation_contract());
  // This call hands back a result of its own with the same content, where the shared accessor
  // returns a reference to the one loaded record.
  auto fresh = track_presentation_contract();
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value().migration.value_aliases, seen[0]->migration.value_aliases);
  EXPECT_EQ(track_presentation_contract_once_init().value().defaults.map_style, "land_sea");
}

// Structs can be read from an array with the fields in order. For these types every element is
// required, so an array that is too short is refused with the number expected, while an object
// names the field it lacks.
TEST(TrackPresentation, options_read_in_array_form) {
  auto choice = json::read_contract_from_text<TrackPresentationChoice>(R"(["cog"])");
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ(choice.value().value, "cog");
  auto empty = json::read_contract_from_text<TrackPresentationChoice>("[]");
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().find("expected struct TrackPresentationChoice with 1 element"), std::string::npos)
      << empty.error();
  auto missing = json::read_contract_from_text<TrackPresentationChoice>(R"({"label":"COG"})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `value`"), std::string::npos);
  // The text is built in field order: one numeric range, eleven empty option lists and eight more
  // ranges make 20 elements. The 21st, the range for full team names, is left off first to provoke
  // the refusal and then added.
  std::string twenty = "[[0,1]";
  for (int i = 0; i < 11; ++i) twenty += ",[]";
  for (int i = 0; i < 8; ++i) twenty += ",[0,1]";
  auto short_options = json::read_contract_from_text<TrackPresentationOptions>(twenty + "]");
  ASSERT_FALSE(short_options.ok());
  EXPECT_NE(short_options.error().find("invalid length 20, expected struct TrackPresentationOptions with 21 elements"),
            std::string::npos)
      << short_options.error();
  auto full = json::read_contract_from_text<TrackPresentationOptions>(twenty + ",[3,24]]");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().team_name_full_max_chars, (TrackPresentationNumericOption{3, 24}));
}

// The value is trimmed and its ASCII letters are lowered before the alias lookup, and that cleaned
// form is returned when no alias fits. Aliases belong to one setting: "on" becomes "show" for the
// gate bias but stays "on" for the podium halo. The setting name must match in case. The
// ideographic space is trimmed too, but the capital É is left as it is.
TEST(TrackPresentation, value_aliases_apply_per_setting) {
  struct Case {
    const char* setting;
    const char* value;
    const char* result;
  } cases[] = {
      {"podiumHaloStyle", "subtle_halo", "subtle"},
      {"podiumHaloStyle", " Strong_Halo ", "strong"},
      {"gateBiasMode", "ON", "show"},
      {"gateBiasMode", "show", "show"},
      {"podiumHaloStyle", "on", "on"},
      {"percentileIdentityMode", "Circles", "dots"},
      {"percentileIdentityMode", "Outline", "outline"},
      {"PodiumHaloStyle", "subtle_halo", "subtle_halo"},
      {"mapStyle", "  LAND_SEA \t", "land_sea"},
      {"mapStyle", " \xE3\x80\x80 ", ""},
      {"mapStyle", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_track_value_alias(c.setting, c.value), c.result) << c.setting << " " << c.value;
  }
}

TEST(TrackPresentation, defaults_and_numeric_options_read_from_text) {
  // The extra key "step" is skipped, and the array form must give the same value as the object.
  auto zoom = deserialize_track_presentation_numeric_option(R"({"minimum":0.2,"maximum":64,"step":1})");
  ASSERT_TRUE(zoom.ok()) << zoom.error();
  EXPECT_EQ(zoom.value(), (TrackPresentationNumericOption{0.2, 64}));
  EXPECT_EQ(deserialize_track_presentation_numeric_option("[0.2,64]").value(), zoom.value());
  struct Case {
    std::string text;
    std::string error;
  } refusals[] = {
      {"[0.2]", "invalid length 1, expected struct TrackPresentationNumericOption with 2 elements"},
      {R"({"minimum":0.2})", "missing field `maximum`"},
  };
  for (const Case& c : refusals) {
    auto read = deserialize_track_presentation_numeric_option(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(read.error().rfind(c.error, 0), 0u) << read.error();
  }

  // The opening true is element 0 and `rest` supplies the next 30, which makes 31 of the 32
  // fields. The last one, the zoom, is added only for the read that must succeed.
  std::string elements = "[true";
  const char* rest[] = {R"("cog")", R"("abbreviation")", "3", "3", "6", "true", "100", R"("boat_color")", "true",
                        R"("all")", "true", "true", "false", "10", "false", "true", R"("subtle")", R"("auto")",
                        R"("updist")", "2", "1", "false", R"("white_black")", R"("fleet")", R"("higher_better")",
                        "10", "40", R"("dots")", R"("openstreetmap")", R"("land_sea")"};
  for (const char* e : rest) elements += std::string(",") + e;
  auto short_defaults = deserialize_track_presentation_defaults(elements + "]");
  ASSERT_FALSE(short_defaults.ok());
  EXPECT_EQ(short_defaults.error().rfind("invalid length 31, expected struct TrackPresentationDefaults with 32 elements", 0),
            0u)
      << short_defaults.error();
  auto defaults = deserialize_track_presentation_defaults(elements + ",1]");
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ(defaults.value().zoom, 1.0);
  EXPECT_EQ(defaults.value().map_style, "land_sea");

  // The whole-number settings refuse in the size type's word.
  struct Whole {
    std::size_t position;  // in the array form, from 0
    const char* value;
    const char* error;
  } whole[] = {
      {26, "10.5", "invalid type: floating point `10.5`, expected usize"},
      {3, "-1", "invalid value: integer `-1`, expected usize"},
      {14, "1e1", "invalid type: floating point `10.0`, expected usize"},
  };
  for (const Whole& w : whole) {
    std::string text = "[true";
    for (std::size_t i = 0; i < std::size(rest); ++i) {
      // Element 0 is already in the text, so `rest[i]` stands at position i + 1: position 26
      // replaces `rest[25]`.
      text += std::string(",") + (i + 1 == w.position ? w.value : rest[i]);
    }
    auto read = deserialize_track_presentation_defaults(text + ",1]");
    ASSERT_FALSE(read.ok()) << text;
    // The position at the end of the message depends on the length of the text before the bad
    // element, so it is cut off before comparing.
    EXPECT_EQ(read.error().substr(0, read.error().find(" at line ")), w.error) << text;
  }
}

}  // namespace
}  // namespace bw::core
