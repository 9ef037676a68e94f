// Field tables of the track window request family and the resolution of its display settings
// against the presentation document.
#include "brightwake/core/windows/track/request/track_window_request.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

using json::field;

// The first allowed value equal to the trimmed, ASCII lower-cased text; else the default.
std::string normalize_choice(std::string_view text, const std::vector<TrackPresentationChoice>& options,
                             std::string_view fallback) {
  // Only the incoming text is trimmed and folded; option values are compared as they stand. An
  // option spelled with a capital letter could therefore never be matched, so the values in the
  // list have to be lower case.
  const std::string folded = ascii_lower(trim(text));
  for (const TrackPresentationChoice& choice : options) {
    if (choice.value == folded) return choice.value;
  }
  // Text that matches no option, empty text included unless an option is itself empty, ends here.
  // The fallback is returned without being looked up in the options, so it is the caller's job to
  // pass one that is valid for the setting.
  return std::string(fallback);
}

// A retired spelling mapped to its current value, then checked as a choice.
std::string aliased_choice(std::string_view setting, std::string_view text,
                           const std::vector<TrackPresentationChoice>& options, std::string_view fallback) {
  // The order matters: the alias lookup sees the text as it was sent, and its result then goes
  // through the same trimming, folding and lookup as plain text. A mapped value that is not among
  // the options still ends as the fallback.
  return normalize_choice(resolve_track_value_alias(setting, text), options, fallback);
}

// The bounds are doubles from the presentation document while the count is unsigned, so both are
// converted before comparing. std::clamp requires the minimum not to exceed the maximum, which the
// document has to respect. With bounds 3 and 9, a count of 0 becomes 3 and 40 becomes 9.
std::uint64_t clamp_count(std::uint64_t value, const TrackPresentationNumericOption& bounds) {
  return std::clamp(value, saturating_u64(bounds.minimum), saturating_u64(bounds.maximum));
}

// NaN stays NaN (std::clamp would compare it away unpredictably).
double clamp_number(double value, const TrackPresentationNumericOption& bounds) {
  if (std::isnan(value)) return value;
  // Infinities need no case of their own: the positive one lands on the maximum and the negative
  // one on the minimum. NaN is thus the one input that leaves this function outside the range.
  return std::clamp(value, bounds.minimum, bounds.maximum);
}

// Matches exactly, with no trimming or case folding, so "Dense" or a padded "dense" is refused.
// This differs from the settings that go through normalize_choice, where both spellings would be
// accepted.
bool is_along_density(std::string_view text) { return text == "sparse" || text == "balanced" || text == "dense"; }

}  // namespace

// The reference points into the contract document that resolve_track_presentation_options also
// reads, so both work from the same defaults. It must not be used beyond the life of that
// document.
const TrackPresentationDefaults& track_presentation_defaults() { return ensure_track_presentation_contract().defaults; }

// Binds each JSON key to the member that holds it. No range or list of choices is attached here,
// so a freshly read object can hold out-of-range counts and unknown choices until
// resolve_track_presentation_options has run. Every row is marked defaulted. A new setting needs a
// row here, and also a line in that function if its value is restricted.
const json::RecordSpec& TrackWindowFeatureSettings::json_record() {
  using R = TrackWindowFeatureSettings;
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive together. Later calls hand out the same table, so the returned
  // reference stays valid until the program shuts down. The other tables here rely on the same
  // rule.
  static const json::RecordSpec record_spec(
      "TrackWindowFeatureSettings",
      {
          field("showBoatShapes", &R::show_boat_shapes).alias("showBoats").defaulted(),
          field("boatRotationMode", &R::boat_rotation_mode).defaulted(),
          field("teamNameMode", &R::team_name_mode).defaulted(),
          field("teamNameAbbreviationMinChars", &R::team_name_abbreviation_min_chars).usize().defaulted(),
          field("teamNameAbbreviationMaxChars", &R::team_name_abbreviation_max_chars).usize().defaulted(),
          field("teamNameFullMaxChars", &R::team_name_full_max_chars).usize().defaulted(),
          field("showValues", &R::show_values).defaulted(),
          field("showValuesAlongTrack", &R::show_values_along_track).defaulted(),
          field("valuesAlongTrackMetricKey", &R::values_along_track_metric_key).defaulted(),
          field("valuesAlongTrackDensity", &R::values_along_track_density).defaulted(),
          field("valuesAlongTrackDensityPercent", &R::values_along_track_density_percent).defaulted(),
          field("boatLabelStyle", &R::boat_label_style).defaulted(),
          field("showDistanceLines", &R::show_distance_lines).defaulted(),
          field("showStartLineDistance", &R::show_start_line_distance).defaulted(),
          field("showOffsetMarks", &R::show_offset_marks).defaulted(),
          field("distanceLineScope", &R::distance_line_scope).defaulted(),
          field("showMap", &R::show_map).defaulted(),
          field("showManeuverNumbers", &R::show_maneuver_numbers).defaulted(),
          field("showSegmentWinners", &R::show_segment_winners).defaulted(),
          field("segmentWinnersSegmentCount", &R::segment_winners_segment_count).usize().defaulted(),
          field("showLegPodium", &R::show_leg_podium).defaulted(),
          field("showPodiumBadges", &R::show_podium_badges).defaulted(),
          field("podiumHaloStyle", &R::podium_halo_style).defaulted(),
          field("gateBiasMode", &R::gate_bias_mode).defaulted(),
          field("maneuverNumberMetricMode", &R::maneuver_number_metric_mode).defaulted(),
          field("lineThickness", &R::line_thickness).defaulted(),
          field("overlayTextScale", &R::overlay_text_scale).defaulted(),
          field("percentileColoringEnabled", &R::percentile_coloring_enabled).defaulted(),
          field("percentilePalette", &R::percentile_palette).defaulted(),
          field("percentileScope", &R::percentile_scope).defaulted(),
          field("percentileRankDirection", &R::percentile_rank_direction).defaulted(),
          field("percentileShades", &R::percentile_shades).usize().defaulted(),
          field("percentileSmoothing", &R::percentile_smoothing).usize().defaulted(),
          field("percentileIdentityMode", &R::percentile_identity_mode).defaulted(),
          field("mapProvider", &R::map_provider).defaulted(),
          field("mapStyle", &R::map_style).defaulted(),
      });
  return record_spec;
}

const json::RecordSpec& TrackWindowViewport::json_record() {
  using R = TrackWindowViewport;
  // Width and height are not marked defaulted, while the scale factor is, so the size in pixels is
  // the part a sender has to supply.
  static const json::RecordSpec record_spec("TrackWindowViewport",
                                            {field("widthPx", &R::width_px), field("heightPx", &R::height_px),
                                             field("scaleFactor", &R::scale_factor).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowTimeWindow::json_record() {
  using R = TrackWindowTimeWindow;
  // The two ends are defaulted separately, so the table itself does not tie them together: one may
  // be given without the other, and their order is not checked here.
  static const json::RecordSpec record_spec("TrackWindowTimeWindow",
                                            {field("fromTsMs", &R::from_ts_ms).defaulted(),
                                             field("toTsMs", &R::to_ts_ms).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowViewState::json_record() {
  using R = TrackWindowViewState;
  // Centre and scale are bound as independent defaulted values. Nothing in the table links them to
  // the mode, so code that uses a mode has to decide for itself which of the numbers it needs.
  static const json::RecordSpec record_spec(
      "TrackWindowViewState",
      {field("mode", &R::mode).defaulted(), field("zoom", &R::zoom).defaulted(),
       field("centerXM", &R::center_x_m).defaulted(), field("centerYM", &R::center_y_m).defaulted(),
       field("pixelsPerMeter", &R::pixels_per_meter).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowAutoFramePolicy::json_record() {
  using R = TrackWindowAutoFramePolicy;
  static const json::RecordSpec record_spec("TrackWindowAutoFramePolicy",
                                            {field("includeStartLine", &R::include_start_line).defaulted(),
                                             field("paddingMeters", &R::padding_meters).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowRevisionGuards::json_record() {
  using R = TrackWindowRevisionGuards;
  // Each revision is defaulted on its own, so a sender can state just those it tracks.
  static const json::RecordSpec record_spec(
      "TrackWindowRevisionGuards",
      {field("sessionRevision", &R::session_revision).defaulted(),
       field("selectionRevision", &R::selection_revision).defaulted(),
       field("windRevision", &R::wind_revision).defaulted(),
       field("settingsRevision", &R::settings_revision).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowGeoPointSource::json_record() {
  using R = TrackWindowGeoPointSource;
  // Neither coordinate is defaulted, since a point with half a position could not be placed.
  static const json::RecordSpec record_spec("TrackWindowGeoPointSource",
                                            {field("lat", &R::lat), field("lon", &R::lon)});
  return record_spec;
}

const json::RecordSpec& TrackWindowGeoBoundarySource::json_record() {
  using R = TrackWindowGeoBoundarySource;
  // Only the name lacks the defaulted mark, so a boundary may be listed without a colour and even
  // without points. Code that draws it has to cope with an empty list.
  static const json::RecordSpec record_spec("TrackWindowGeoBoundarySource",
                                            {field("name", &R::name), field("color", &R::color).defaulted(),
                                             field("points", &R::points).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowGeoMarkSource::json_record() {
  using R = TrackWindowGeoMarkSource;
  // The position sits directly in the mark as two plain keys rather than in a nested point object.
  // Both are left without the defaulted mark, as is the name, whereas label and colour carry it.
  static const json::RecordSpec record_spec(
      "TrackWindowGeoMarkSource", {field("name", &R::name), field("label", &R::label).defaulted(),
                                   field("color", &R::color).defaulted(), field("lat", &R::lat),
                                   field("lon", &R::lon)});
  return record_spec;
}

const json::RecordSpec& TrackWindowWorkspaceOverlays::json_record() {
  using R = TrackWindowWorkspaceOverlays;
  // The lists are defaulted separately, so boundaries can be sent without marks and marks without
  // boundaries.
  static const json::RecordSpec record_spec("TrackWindowWorkspaceOverlays",
                                            {field("xmlBoundaries", &R::xml_boundaries).defaulted(),
                                             field("xmlMarks", &R::xml_marks).defaulted()});
  return record_spec;
}

const json::RecordSpec& TrackWindowDeveloperOverlayRequest::json_record() {
  using R = TrackWindowDeveloperOverlayRequest;
  // The two switches are independent in the table: turning on board movements does not turn on the
  // overlay as a whole.
  static const json::RecordSpec record_spec("TrackWindowDeveloperOverlayRequest",
                                            {field("enabled", &R::enabled).defaulted(),
                                             field("boardMovementsEnabled", &R::board_movements_enabled).defaulted()});
  return record_spec;
}

// The top-level table, which nests the viewport, settings and other parts. Five keys are not
// defaulted: contractName, contractVersion, generation, sourceRangeScope and viewport. The two leg
// preview keys with an alias also accept a spelling that begins with "dayLeg", so senders using
// either name are read into the same member.
const json::RecordSpec& TrackWindowRequest::json_record() {
  using R = TrackWindowRequest;
  // The table is built as a temporary so that minus_zero_as_float() can be chained onto the whole
  // of it rather than onto one field. None of the other tables here carries that setting.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "TrackWindowRequest",
      {
          field("contractName", &R::contract_name),
          field("contractVersion", &R::contract_version),
          field("purpose", &R::purpose).defaulted(),
          field("generation", &R::generation),
          field("visibleLogIds", &R::visible_log_ids).defaulted(),
          field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
          field("sourceRangeScope", &R::source_range_scope),
          field("legPreviewValue", &R::leg_preview_value).alias("dayLegPreviewId").defaulted(),
          field("legPreviewSelectionJson", &R::leg_preview_selection_json)
              .alias("dayLegPreviewSelectionJson")
              .defaulted(),
          field("legPreviewKind", &R::leg_preview_kind).defaulted(),
          field("selectionSourceRangesByLog", &R::selection_source_ranges_by_log).defaulted(),
          field("viewport", &R::viewport),
          field("timeWindow", &R::time_window).defaulted(),
          field("viewState", &R::view_state).defaulted(),
          field("autoFrame", &R::auto_frame).defaulted(),
          field("pointBudget", &R::point_budget).usize().defaulted(),
          field("settings", &R::settings).defaulted(),
          field("segmentWinnerMode", &R::segment_winner_mode).defaulted(),
          field("valueMetricKey", &R::value_metric_key).defaulted(),
          field("colorMetricKey", &R::color_metric_key).defaulted(),
          field("windAngleDeg", &R::wind_angle_deg).defaulted(),
          field("speedUnit", &R::speed_unit).defaulted(),
          field("bearingReference", &R::bearing_reference).defaulted(),
          field("revisions", &R::revisions).defaulted(),
          field("workspaceOverlays", &R::workspace_overlays).defaulted(),
          field("developerOverlay", &R::developer_overlay).defaulted(),
      }).minus_zero_as_float();
  return record_spec;
}

namespace {

// Source ranges as the window reads them: pairs that ascend without overlapping stay as they are;
// pairs out of order or overlapping (the whole log sent many times) are put in order and those that
// overlap joined, so each row is drawn once however often the list names it.
void order_source_ranges(std::vector<std::int32_t>& ranges) {
  // The list is flat: entry 2p is the start of pair p and entry 2p + 1 its end. Integer division
  // leaves an odd last number out of the pairs.
  const std::size_t pairs = ranges.size() / 2;
  bool ordered = true;
  // Compares the start of each pair with the end of the one before. 0, 10, 10, 20 passes because
  // touching is allowed, while 0, 10, 0, 10 fails at 0 >= 10. With no pair or a single one the
  // loop does not run and the list is left alone, which keeps the common case free of copying.
  for (std::size_t p = 1; p < pairs && ordered; ++p) ordered = ranges[2 * p] >= ranges[2 * p - 1];
  if (ordered) return;
  std::vector<std::pair<std::int32_t, std::int32_t>> sorted(pairs);
  for (std::size_t p = 0; p < pairs; ++p) sorted[p] = {ranges[2 * p], ranges[2 * p + 1]};
  // Pairs sort by start and then by end. The joining below depends on this: once starts ascend, a
  // range can overlap only the stretch that was opened last.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int32_t> joined;
  for (const auto& [start, end] : sorted) {
    // The comparison is strict, so touching ranges stay separate, in line with the check above.
    // For 20, 30, 0, 10, 5, 12, 12, 15 the sorted pairs begin 0-10 and 5-12, which join to 0-12.
    // Then 12 < 12 is false, so 12-15 opens its own pair, and the result is 0, 12, 12, 15, 20, 30.
    if (!joined.empty() && start < joined.back()) {
      // The larger end is taken because a range may lie inside the open one. After 0-10, the range
      // 2-5 must not pull the end back to 5.
      joined.back() = std::max(joined.back(), end);
    } else {
      // Start and end are always pushed together, so joined.back() is the end of the last stretch
      // whenever the list is not empty.
      joined.push_back(start);
      joined.push_back(end);
    }
  }
  // An odd last number stays, as the readers of the pairs pass it over.
  if (ranges.size() % 2 == 1) joined.push_back(ranges.back());
  ranges = std::move(joined);
}

}  // namespace

// Reads the request and then puts its source ranges in order, so later code can walk them without
// meeting a row twice. The display settings are left as sent; resolving them is a separate call to
// resolve_track_presentation_options.
Result<TrackWindowRequest> deserialize_track_window_request(std::string_view text) {
  auto request = json::read_contract_from_text<TrackWindowRequest>(text);
  // The value is touched only on success. A failed read goes back to the caller unchanged, with
  // its error.
  if (request.ok()) {
    // Binding by reference makes the change in the request itself. Each log is treated alone,
    // since row numbers of different logs have nothing to do with each other.
    for (auto& [log_id, ranges] : request.value().selection_source_ranges_by_log) order_source_ranges(ranges);
  }
  return request;
}

// Starts from a full copy and overwrites the settings that have rules, so the rest, such as most
// of the show flags, pass through as sent. Values are read from the untouched input and written to
// the copy. The one value that depends on another resolved one is the abbreviation minimum, which
// reads the copy.
TrackWindowFeatureSettings resolve_track_presentation_options(const TrackWindowFeatureSettings& settings) {
  TrackWindowFeatureSettings r = settings;
  const TrackPresentationContract& document = ensure_track_presentation_contract();
  const TrackPresentationOptions& o = document.options;
  const TrackPresentationDefaults& d = document.defaults;
  r.boat_rotation_mode = normalize_choice(settings.boat_rotation_mode, o.boat_rotation_modes, d.boat_rotation_mode);
  r.team_name_mode = normalize_choice(settings.team_name_mode, o.team_name_modes, d.team_name_mode);
  r.distance_line_scope =
      normalize_choice(settings.distance_line_scope, o.distance_line_scopes, d.distance_line_scope);
  r.boat_label_style = normalize_choice(settings.boat_label_style, o.boat_label_styles, d.boat_label_style);
  // Must be resolved before the minimum, which uses this result as its upper limit.
  r.team_name_abbreviation_max_chars =
      clamp_count(settings.team_name_abbreviation_max_chars, o.team_name_abbreviation_max_chars);
  // The upper limit is the resolved maximum rather than the option's own, so the minimum cannot
  // end above the maximum chosen by the user. With a lower bound of 2, a sent minimum of 9 and a
  // resolved maximum of 4, the result is 4. Should the resolved maximum be 1, the inner std::max
  // lifts the limit to 2, because std::clamp must not be given a limit below its lower bound.
  r.team_name_abbreviation_min_chars =
      std::clamp(settings.team_name_abbreviation_min_chars, saturating_u64(o.team_name_abbreviation_min_chars.minimum),
                 std::max(r.team_name_abbreviation_max_chars,
                          saturating_u64(o.team_name_abbreviation_min_chars.minimum)));
  r.team_name_full_max_chars = clamp_count(settings.team_name_full_max_chars, o.team_name_full_max_chars);
  // The metric key is only trimmed: its case is kept and it is not looked up in a list, so an
  // unknown key reaches the code that uses it.
  r.values_along_track_metric_key = std::string(trim(settings.values_along_track_metric_key));
  // This setting does not use clamp_number, because here NaN and both infinities turn into the
  // default instead of staying NaN or landing on a bound.
  r.values_along_track_density_percent =
      std::isfinite(settings.values_along_track_density_percent)
          ? std::clamp(settings.values_along_track_density_percent, o.values_along_track_density_percent.minimum,
                       o.values_along_track_density_percent.maximum)
          : d.values_along_track_density_percent;
  // The copy already holds the sent text, so an accepted value needs no assignment. The
  // replacement comes from default_balanced() and not from the document's defaults.
  if (!is_along_density(settings.values_along_track_density)) {
    r.values_along_track_density = default_balanced();
  }
  // Offset marks are switched off whatever the request says. The key is still in the field table,
  // so requests that carry it can be read.
  r.show_offset_marks = false;
  r.segment_winners_segment_count = clamp_count(settings.segment_winners_segment_count, o.segment_winners_segment_count);
  // The first argument is the setting's JSON name, which tells the alias lookup whose retired
  // spellings apply. Halo style, gate bias mode and percentile identity mode are the settings
  // resolved this way.
  r.podium_halo_style =
      aliased_choice("podiumHaloStyle", settings.podium_halo_style, o.podium_halo_styles, d.podium_halo_style);
  r.gate_bias_mode = aliased_choice("gateBiasMode", settings.gate_bias_mode, o.gate_bias_modes, d.gate_bias_mode);
  r.maneuver_number_metric_mode = normalize_choice(settings.maneuver_number_metric_mode,
                                                   o.maneuver_number_metric_modes, d.maneuver_number_metric_mode);
  // A NaN thickness or text scale comes through as NaN, so code that uses these two has to be
  // ready for it.
  r.line_thickness = clamp_number(settings.line_thickness, o.line_thickness);
  r.overlay_text_scale = clamp_number(settings.overlay_text_scale, o.overlay_text_scale);
  r.percentile_palette = normalize_choice(settings.percentile_palette, o.percentile_palettes, d.percentile_palette);
  r.percentile_scope = normalize_choice(settings.percentile_scope, o.percentile_scopes, d.percentile_scope);
  r.percentile_rank_direction = normalize_choice(settings.percentile_rank_direction, o.percentile_rank_directions,
                                                 d.percentile_rank_direction);
  r.percentile_shades = clamp_count(settings.percentile_shades, o.percentile_shades);
  r.percentile_smoothing = clamp_count(settings.percentile_smoothing, o.percentile_smoothing);
  r.percentile_identity_mode = aliased_choice("percentileIdentityMode", settings.percentile_identity_mode,
                                              o.percentile_identity_modes, d.percentile_identity_mode);
  // Provider and style are not compared with an option list here, unlike the choices above.
  r.map_provider = trimmed_or_default(settings.map_provider, d.map_provider);
  r.map_style = trimmed_or_default(settings.map_style, d.map_style);
  return r;
}

}  // namespace bw::core
