// The track window request family: what a minimal request and empty settings default to, the
// refusals of the reader (aliases, duplicates, numbers, lengths), and the resolution of the display
// settings against the presentation document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Feeds JSON text to the request reader and checks the record or the refusal that comes back, then
// checks the separate step that resolves display settings. Most reader cases splice extra keys
// into this minimal request, so they differ from a valid one only in the part under test. Reading
// keeps odd setting values as sent; resolution afterwards trims, maps and bounds them. A value
// accepted by the reader is therefore not yet one of the supported choices.
constexpr std::string_view kMinimal =
    R"({"contractName":"BrightwakeTrackWindowRequest","contractVersion":4,"generation":7,)"
    R"("sourceRangeScope":"filtered","viewport":{"widthPx":800,"heightPx":600}})";

// Inserts the text before the last character, so the minimal request must end in its closing brace
// with nothing after it. Passing "windAngleDeg":null gives ...,"windAngleDeg":null} at the end. A
// key the minimal request already has appears twice, which is how the duplicate cases are made.
std::string with(std::string_view extra) {
  std::string text(kMinimal);
  text.insert(text.size() - 1, std::string(",") + std::string(extra));
  return text;
}

// Folds both outcomes into one string so that a table can list accepted and refused texts side by
// side.
std::string refusal(std::string_view text) {
  auto read = deserialize_track_window_request(text);
  return read.ok() ? std::string("accepted") : read.error();
}

TEST(TrackWindowRequest, a_minimal_request_takes_every_documented_default) {
  const TrackWindowRequest r = deserialize_track_window_request(kMinimal).value();
  EXPECT_EQ(r.purpose, "settled");
  EXPECT_EQ(r.generation, 7u);
  EXPECT_TRUE(r.visible_log_ids.empty());
  EXPECT_EQ(r.fleet_role_scope, default_fleet_role_scope());
  EXPECT_EQ(r.source_range_scope, SourceRangeScope::filtered);
  EXPECT_FALSE(r.leg_preview_value || r.leg_preview_selection_json || r.leg_preview_kind || r.time_window);
  // The minimal viewport gives only width and height, so the scale factor comes from the reader.
  EXPECT_EQ(r.viewport.scale_factor, 1.0);
  EXPECT_EQ(r.view_state.mode, "auto");
  EXPECT_EQ(r.view_state.zoom, 1.0);
  EXPECT_FALSE(r.view_state.center_x_m || r.view_state.pixels_per_meter);
  EXPECT_FALSE(r.auto_frame.include_start_line);
  EXPECT_EQ(r.point_budget, 80000u);
  EXPECT_EQ(r.segment_winner_mode, "auto");
  EXPECT_EQ(r.value_metric_key, "sog");
  EXPECT_EQ(r.color_metric_key, "vmg");
  EXPECT_EQ(r.wind_angle_deg, 0.0);
  EXPECT_EQ(r.speed_unit, "kn");
  EXPECT_EQ(r.bearing_reference, "true");
  EXPECT_FALSE(r.revisions.session_revision || r.revisions.wind_revision);
  EXPECT_TRUE(r.workspace_overlays.xml_marks.empty());
  EXPECT_FALSE(r.developer_overlay.enabled || r.developer_overlay.board_movements_enabled);

  // Every display setting at its default, in table order.
  const TrackWindowFeatureSettings& s = r.settings;
  EXPECT_TRUE(s.show_boat_shapes && s.show_values && s.show_distance_lines && s.show_map && s.show_maneuver_numbers &&
              s.show_podium_badges);
  EXPECT_FALSE(s.show_values_along_track || s.show_start_line_distance || s.show_offset_marks ||
               s.show_segment_winners || s.show_leg_podium || s.percentile_coloring_enabled);
  // The values are compared as one list, by position, so both lists must keep the same order when
  // a setting is added.
  EXPECT_EQ(std::vector<std::string>({s.boat_rotation_mode, s.team_name_mode, s.values_along_track_metric_key,
                                      s.values_along_track_density, s.boat_label_style, s.distance_line_scope,
                                      s.podium_halo_style, s.gate_bias_mode, s.maneuver_number_metric_mode,
                                      s.percentile_palette, s.percentile_scope, s.percentile_rank_direction,
                                      s.percentile_identity_mode, s.map_provider, s.map_style}),
            std::vector<std::string>({"cog", "abbreviation", "", "balanced", "boat_color", "all", "subtle", "auto",
                                      "updist", "white_black", "fleet", "higher_better", "dots", "openstreetmap",
                                      "land_sea"}));
  EXPECT_EQ(std::vector<std::uint64_t>({s.team_name_abbreviation_min_chars, s.team_name_abbreviation_max_chars,
                                        s.team_name_full_max_chars, s.segment_winners_segment_count,
                                        s.percentile_shades, s.percentile_smoothing}),
            std::vector<std::uint64_t>({3, 3, 6, 10, 10, 40}));
  EXPECT_EQ(std::vector<double>({s.values_along_track_density_percent, s.line_thickness, s.overlay_text_scale}),
            std::vector<double>({100, 2, 1}));
  // An empty object and an empty array give the same record.
  EXPECT_EQ(deserialize_track_window_request(with(R"("settings":{})")).value().settings, s);
  // In array form the settings are read by position, and elements left off the end take their
  // defaults.
  EXPECT_EQ(deserialize_track_window_request(with(R"("settings":[])")).value().settings, s);
}

// An alias and its canonical key count as the same field, and the refusal names the canonical one:
// showBoats with showBoatShapes is a duplicate. Enum names are case-sensitive. Integer fields
// refuse 6.0 although it is whole, and 2147483648 is one more than an i32 can hold. Null is
// accepted for timeWindow but refused for windAngleDeg, showMap and settings.
TEST(TrackWindowRequest, the_reader_keeps_what_it_is_sent_and_refuses_only_malformed_records) {
  struct Case {
    std::string text;
    std::string expected;  // "accepted" or the start of the refusal
  };
  // In array form, the number in a length refusal is the zero-based index of the first required
  // element that is absent. With five request elements, index 5, the fleet role scope, can be
  // defaulted, so the refusal reports 6, the source range scope. With eleven elements it reports
  // 11, the viewport. Too many elements fail differently: the settings record has 36 fields, and a
  // 37th value gives "trailing characters".
  const Case cases[] = {
      {R"({"contractName":"x","contractVersion":4,"sourceRangeScope":"filtered"})", "missing field `generation`"},
      {R"({"contractName":"x","contractVersion":4,"generation":1,"sourceRangeScope":"filtered"})",
       "missing field `viewport`"},
      {with(R"("sourceRangeScope":"full-log")"), "duplicate field `sourceRangeScope`"},
      {R"({"contractName":"x","contractVersion":4,"generation":1,"sourceRangeScope":"Filtered","viewport":[1,1]})",
       "unknown variant `Filtered`, expected `filtered` or `full-log`"},
      {with(R"("dayLegPreviewId":"day:1","legPreviewValue":"x")"), "duplicate field `legPreviewValue`"},
      {with(R"("windAngleDeg":null)"), "invalid type: null, expected f64"},
      {with(R"("pointBudget":2.5)"), "invalid type: floating point `2.5`, expected usize"},
      {with(R"("pointBudget":1,"speedUnit":"furlongs","mode":"report")"), "accepted"},
      {with(R"("selectionSourceRangesByLog":{"a":[2147483648]})"), "invalid value: integer `2147483648`, expected i32"},
      {R"(["BrightwakeTrackWindowRequest",4,"settled",1,[],null,"filtered",null,null,null,{},[800,600]])", "invalid type: null"},
      {R"(["BrightwakeTrackWindowRequest",4,"settled",1,[]])", "invalid length 6, expected struct TrackWindowRequest with 26 elements"},
      {R"(["BrightwakeTrackWindowRequest",4,"settled",1,[],{"contractName":"BrightwakeFleetRoleScope","contractVersion":1,"revision":0,"assignments":[],"watchOrder":[],"focusOrder":[],"primaryFocusLogId":null},"filtered",null,null,null,{}])",
       "invalid length 11, expected struct TrackWindowRequest with 26 elements"},
      {with(R"("viewport":[800])"), "duplicate field `viewport`"},
      {with(R"("settings":{"showBoats":false,"showBoatShapes":true})"), "duplicate field `showBoatShapes`"},
      {with(R"("settings":{"teamNameFullMaxChars":6.0})"), "invalid type: floating point `6.0`, expected usize"},
      {with(R"("settings":{"teamNameFullMaxChars":-1})"), "invalid value: integer `-1`, expected usize"},
      {with(R"("settings":{"showMap":null})"), "invalid type: null, expected a boolean"},
      {with(R"("settings":null)"), "invalid type: null, expected struct TrackWindowFeatureSettings"},
      {with(R"("settings":[true,"cog","abbreviation",3,3,6,true,false,"","balanced",100,"boat_color",true,false,false,"all",true,true,false,10,false,true,"subtle","auto","updist",2,1,false,"white_black","fleet","higher_better",10,40,"dots","openstreetmap","land_sea",1])"),
       "trailing characters"},
      {with(R"("revisions":{"windRevision":-1,"settingsRevision":3})"), "accepted"},
      {with(R"("revisions":{"sessionRevision":-1})"), "invalid value: integer `-1`, expected u64"},
      {with(R"("workspaceOverlays":{"xmlMarks":[["m","l","c",1]]})"),
       "invalid length 4, expected struct TrackWindowGeoMarkSource with 5 elements"},
      {with(R"("timeWindow":null,"viewState":{"autoFit":[[[]]],"mode":"MANUAL"})"), "accepted"},
  };
  // Only the start is compared, so a case may give a shortened refusal and the reader may add
  // detail after it.
  for (const Case& c : cases) EXPECT_TRUE(refusal(c.text).starts_with(c.expected)) << c.text << "\n -> " << refusal(c.text);

  // Covers an alias used alone and records sent as arrays. The fourth and fifth view state
  // elements land in center_y_m and pixels_per_meter, and the one-element developer overlay leaves
  // its second flag at false.
  const TrackWindowRequest r =
      deserialize_track_window_request(
          with(R"("dayLegPreviewId":"day:3","settings":{"showBoats":false,"gateBiasMode":"on","zoom":4},)"
               R"("developerOverlay":[true],"viewState":["manual",2,10,-3.5,0.8])"))
          .value();
  EXPECT_EQ(r.leg_preview_value, "day:3");
  EXPECT_FALSE(r.settings.show_boat_shapes);
  EXPECT_EQ(r.settings.gate_bias_mode, "on");  // stored as sent: resolution maps it
  EXPECT_TRUE(r.developer_overlay.enabled);
  EXPECT_FALSE(r.developer_overlay.board_movements_enabled);
  EXPECT_EQ(r.view_state.mode, "manual");
  EXPECT_EQ(r.view_state.center_y_m, -3.5);
  EXPECT_EQ(r.view_state.pixels_per_meter, 0.8);
}

// A log's ranges are one flat list of start and end pairs, so sorting has to move whole pairs and
// not single numbers.
TEST(TrackWindowRequest, source_ranges_out_of_order_or_overlapping_are_sorted_and_joined) {
  struct Case {
    std::string ranges;
    std::vector<std::int32_t> read;
  };
  // In the last case the pairs sort to 0-50, 40-120 and 300-400. Since 40 lies inside the first
  // pair, those two join into 0-120, while 300-400 stays apart. An unpaired number takes no part
  // in the sorting: 7 stays behind 300 even though it is smaller.
  const Case cases[] = {
      {"[0,100,200,300]", {0, 100, 200, 300}},
      {"[200,300,0,100]", {0, 100, 200, 300}},
      {"[200,300,0,100,7]", {0, 100, 200, 300, 7}},  // the odd number stays last
      {"[50,150,0,100]", {0, 150}},
      {"[0,100,0,100,0,100]", {0, 100}},
      {"[300,400,0,50,40,120]", {0, 120, 300, 400}},
  };
  for (const Case& c : cases) {
    const auto r = deserialize_track_window_request(with(R"("selectionSourceRangesByLog":{"a":)" + c.ranges + "}"));
    ASSERT_TRUE(r.ok()) << c.ranges << ": " << r.error();
    EXPECT_EQ(r->selection_source_ranges_by_log.at("a"), c.read) << c.ranges;
  }
}

// Each setting follows its own rule, so the inputs mix padding, capitals, unknown words and
// out-of-range numbers. Where a choice is mapped to another word, the expected value is the
// resolved word, as with "ON" becoming "show".
TEST(TrackPresentationOptions, settings_resolve_to_document_choices_bounds_and_defaults) {
  TrackWindowFeatureSettings s;
  s.podium_halo_style = " Subtle_Halo ";
  s.gate_bias_mode = "ON";
  s.percentile_identity_mode = "Circles";
  s.team_name_mode = " FULL ";
  s.boat_rotation_mode = "";
  s.distance_line_scope = "nearest";
  // Density is matched exactly: the leading space makes this an unknown choice that falls back to
  // "balanced", while "dense" without it is kept further down.
  s.values_along_track_density = " dense";
  s.values_along_track_density_percent = NAN;
  s.team_name_abbreviation_max_chars = 5;
  // The minimum may not exceed the maximum, so 10 is lowered to the 5 set just above.
  s.team_name_abbreviation_min_chars = 10;
  s.team_name_full_max_chars = 1;
  // Numbers outside their range move to the nearest bound and not to the default: 0.5 becomes 0.8
  // here, although the default thickness is 2.
  s.line_thickness = 0.5;
  s.overlay_text_scale = 3;
  s.segment_winners_segment_count = 50;
  s.percentile_shades = 2;
  s.percentile_smoothing = 500;
  // Asking for offset marks has no effect, since resolution turns the flag off.
  s.show_offset_marks = true;
  // A provider made up only of spaces counts as unset and takes the default.
  s.map_provider = "   ";
  // The map style loses its padding but keeps its capitals, unlike the palette, which is
  // lower-cased.
  s.map_style = " Satellite ";
  s.values_along_track_metric_key = " sog ";
  s.percentile_palette = "GREEN_RED";
  const TrackWindowFeatureSettings r = resolve_track_presentation_options(s);
  EXPECT_EQ(r.podium_halo_style, "subtle");
  EXPECT_EQ(r.gate_bias_mode, "show");
  EXPECT_EQ(r.percentile_identity_mode, "dots");
  EXPECT_EQ(r.team_name_mode, "full");
  EXPECT_EQ(r.boat_rotation_mode, "cog");
  EXPECT_EQ(r.distance_line_scope, "all");
  EXPECT_EQ(r.values_along_track_density, "balanced");
  EXPECT_EQ(r.values_along_track_density_percent, 100);
  EXPECT_EQ(r.team_name_abbreviation_max_chars, 5u);
  EXPECT_EQ(r.team_name_abbreviation_min_chars, 5u);
  EXPECT_EQ(r.team_name_full_max_chars, 3u);
  EXPECT_EQ(r.line_thickness, 0.8);
  EXPECT_EQ(r.overlay_text_scale, 2);
  EXPECT_EQ(r.segment_winners_segment_count, 30u);
  EXPECT_EQ(r.percentile_shades, 3u);
  EXPECT_EQ(r.percentile_smoothing, 100u);
  EXPECT_FALSE(r.show_offset_marks);
  EXPECT_EQ(r.map_provider, "openstreetmap");
  EXPECT_EQ(r.map_style, "Satellite");
  EXPECT_EQ(r.values_along_track_metric_key, "sog");
  EXPECT_EQ(r.percentile_palette, "green_red");

  // A second record is needed because some fields are tested with more than one input, such as a
  // density percentage below its range after the NaN above.
  TrackWindowFeatureSettings other;
  other.podium_halo_style = "STRONG";
  other.team_name_abbreviation_max_chars = 0;
  other.values_along_track_density_percent = -5;
  other.line_thickness = NAN;
  other.values_along_track_density = "dense";
  const TrackWindowFeatureSettings o = resolve_track_presentation_options(other);
  EXPECT_EQ(o.podium_halo_style, "strong");
  EXPECT_EQ(o.team_name_abbreviation_max_chars, 1u);
  EXPECT_EQ(o.values_along_track_density_percent, 0);
  // NaN passes through for the thickness, whereas the density percentage replaces it with 100. The
  // check uses isnan because NaN never compares equal to itself.
  EXPECT_TRUE(std::isnan(o.line_thickness));
  EXPECT_EQ(o.values_along_track_density, "dense");
  // The defaults resolve to themselves.
  EXPECT_EQ(resolve_track_presentation_options(TrackWindowFeatureSettings{}), TrackWindowFeatureSettings{});
}

}  // namespace
}  // namespace bw::core
