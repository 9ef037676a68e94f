// The track presentation document: field tables, the identity checks and the value aliases.
#include "brightwake/core/track/presentation/track_presentation.h"

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/embedded/core_documents.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using json::field;

// Maps the track presentation JSON document onto C++ records and gives the rest of the program one
// shared, checked copy of it. The json_record() tables nest, with the contract's table at the top
// and the small option and style records at the leaves. Loading runs from the embedded text
// through the decoder, then through the name check and the version check. The first call to
// ensure_track_presentation_contract() does that load and later calls reuse the result, which is
// where the value alias look-up gets its data.
constexpr std::string_view kTrackPresentationContract = "BrightwakeTrackPresentationContract";
// Compared for equality, not as a minimum, so documents of version 6 and version 8 are both
// refused. Raise it together with the embedded document, or the built-in load fails.
constexpr std::uint32_t kTrackPresentationVersion = 7;
// Prefix for decoding errors only. The name and version mismatches build their own messages, so
// the two kinds of failure can be told apart by their text.
constexpr std::string_view kDecodeFailure = "the checked-in Track presentation contract must decode: ";

}  // namespace

// Like the other tables here, this one is a function-local static: it is built on the first call,
// its initialization is thread-safe, and the returned reference stays valid while the program
// runs.
const json::RecordSpec& TrackPresentationChoice::json_record() {
  static const json::RecordSpec record_spec("TrackPresentationChoice", {field("value", &TrackPresentationChoice::value)});
  return record_spec;
}

// Holds just the two ends of a range. Nothing in this table compares them, so code that needs
// minimum to be no larger than maximum can't take that from the decode alone.
const json::RecordSpec& TrackPresentationNumericOption::json_record() {
  using R = TrackPresentationNumericOption;
  static const json::RecordSpec record_spec("TrackPresentationNumericOption", {
                                                                                  field("minimum", &R::minimum),
                                                                                  field("maximum", &R::maximum),
                                                                              });
  return record_spec;
}

// Each entry ties a camelCase key of the document to a snake_case member. The key string is the
// file format and the member pointer is not, so a member can be renamed freely while a changed key
// also needs a changed document.
const json::RecordSpec& TrackPresentationOptions::json_record() {
  using R = TrackPresentationOptions;
  static const json::RecordSpec record_spec(
      "TrackPresentationOptions",
      {
          field("valuesAlongTrackDensityPercent", &R::values_along_track_density_percent),
          field("boatRotationModes", &R::boat_rotation_modes),
          field("teamNameModes", &R::team_name_modes),
          field("boatLabelStyles", &R::boat_label_styles),
          field("distanceLineScopes", &R::distance_line_scopes),
          field("podiumHaloStyles", &R::podium_halo_styles),
          field("gateBiasModes", &R::gate_bias_modes),
          field("maneuverNumberMetricModes", &R::maneuver_number_metric_modes),
          field("percentilePalettes", &R::percentile_palettes),
          field("percentileScopes", &R::percentile_scopes),
          field("percentileRankDirections", &R::percentile_rank_directions),
          field("percentileIdentityModes", &R::percentile_identity_modes),
          field("lineThickness", &R::line_thickness),
          field("zoom", &R::zoom),
          field("overlayTextScale", &R::overlay_text_scale),
          field("segmentWinnersSegmentCount", &R::segment_winners_segment_count),
          field("percentileShades", &R::percentile_shades),
          field("percentileSmoothing", &R::percentile_smoothing),
          field("teamNameAbbreviationMinChars", &R::team_name_abbreviation_min_chars),
          field("teamNameAbbreviationMaxChars", &R::team_name_abbreviation_max_chars),
          field("teamNameFullMaxChars", &R::team_name_full_max_chars),
      });
  return record_spec;
}

// Many keys here also occur in the options table, but the two tables are independent and no step
// in this file checks that a default lies among its options. The counts and character limits carry
// usize() here, whereas their namesakes in the options table are plain fields.
const json::RecordSpec& TrackPresentationDefaults::json_record() {
  using R = TrackPresentationDefaults;
  static const json::RecordSpec record_spec(
      "TrackPresentationDefaults",
      {
          field("showBoatShapes", &R::show_boat_shapes),
          field("boatRotationMode", &R::boat_rotation_mode),
          field("teamNameMode", &R::team_name_mode),
          field("teamNameAbbreviationMinChars", &R::team_name_abbreviation_min_chars).usize(),
          field("teamNameAbbreviationMaxChars", &R::team_name_abbreviation_max_chars).usize(),
          field("teamNameFullMaxChars", &R::team_name_full_max_chars).usize(),
          field("showValues", &R::show_values),
          field("valuesAlongTrackDensityPercent", &R::values_along_track_density_percent),
          field("boatLabelStyle", &R::boat_label_style),
          field("showDistanceLines", &R::show_distance_lines),
          field("distanceLineScope", &R::distance_line_scope),
          field("showMap", &R::show_map),
          field("showManeuverNumbers", &R::show_maneuver_numbers),
          field("showSegmentWinners", &R::show_segment_winners),
          field("segmentWinnersSegmentCount", &R::segment_winners_segment_count).usize(),
          field("showLegPodium", &R::show_leg_podium),
          field("showPodiumBadges", &R::show_podium_badges),
          field("podiumHaloStyle", &R::podium_halo_style),
          field("gateBiasMode", &R::gate_bias_mode),
          field("maneuverNumberMetricMode", &R::maneuver_number_metric_mode),
          field("lineThickness", &R::line_thickness),
          field("overlayTextScale", &R::overlay_text_scale),
          field("percentileColoringEnabled", &R::percentile_coloring_enabled),
          field("percentilePalette", &R::percentile_palette),
          field("percentileScope", &R::percentile_scope),
          field("percentileRankDirection", &R::percentile_rank_direction),
          field("percentileShades", &R::percentile_shades).usize(),
          field("percentileSmoothing", &R::percentile_smoothing).usize(),
          field("percentileIdentityMode", &R::percentile_identity_mode),
          field("mapProvider", &R::map_provider),
          field("mapStyle", &R::map_style),
          field("zoom", &R::zoom),
      });
  return record_spec;
}

// Reached through the landSeaMap key of the rendering section, so a failure to decode this record
// fails the load of the whole contract.
const json::RecordSpec& LandSeaMapStyle::json_record() {
  using R = LandSeaMapStyle;
  static const json::RecordSpec record_spec("LandSeaMapStyle", {
                                                                   field("landColor", &R::land_color),
                                                                   field("coastColor", &R::coast_color),
                                                                   field("coastWidthPx", &R::coast_width_px),
                                                                   field("tileSizePx", &R::tile_size_px),
                                                                   field("tileGutterPx", &R::tile_gutter_px),
                                                                   field("styleRevision", &R::style_revision),
                                                               });
  return record_spec;
}

const json::RecordSpec& ValuesAlongTrackRendering::json_record() {
  using R = ValuesAlongTrackRendering;
  static const json::RecordSpec record_spec("ValuesAlongTrackRendering",
                                            {
                                                field("sparseSpacingPx", &R::sparse_spacing_px),
                                                field("crowdedSpacingPx", &R::crowded_spacing_px),
                                            });
  return record_spec;
}

// The last two fields are records with tables of their own, so decoding this section also runs the
// tables of LandSeaMapStyle and ValuesAlongTrackRendering.
const json::RecordSpec& TrackPresentationRendering::json_record() {
  using R = TrackPresentationRendering;
  static const json::RecordSpec record_spec("TrackPresentationRendering",
                                            {
                                                field("seaBackground", &R::sea_background),
                                                field("fitScale", &R::fit_scale),
                                                field("landSeaMap", &R::land_sea_map),
                                                field("valuesAlongTrack", &R::values_along_track),
                                            });
  return record_spec;
}

// The aliases form two levels: setting name, then old value, then current value. Old values must
// be stored trimmed and in lower case, because the look-up normalizes only the value it is given;
// a stored key "Full" would never be found.
const json::RecordSpec& TrackPresentationMigration::json_record() {
  static const json::RecordSpec record_spec("TrackPresentationMigration",
                                            {field("valueAliases", &TrackPresentationMigration::value_aliases)});
  return record_spec;
}

// Name and version are decoded as ordinary fields and compared afterwards by the loader. Reading a
// contract through this table alone therefore says nothing about its identity.
const json::RecordSpec& TrackPresentationContract::json_record() {
  using R = TrackPresentationContract;
  // The page-only sections are skipped, but they nest within the same 127 levels as the rest.
  static const json::RecordSpec record_spec = json::RecordSpec("TrackPresentationContract", {
                                                  field("contractName", &R::contract_name),
                                                  field("contractVersion", &R::contract_version),
                                                  field("defaults", &R::defaults),
                                                  field("options", &R::options),
                                                  field("rendering", &R::rendering),
                                                  field("migration", &R::migration),
                                              }).count_skipped_nesting().check_skipped_values();
  return record_spec;
}

// Reads a defaults record standing alone. There is no name or version to check at this level, and
// a decoding error comes back without the contract prefix.
Result<TrackPresentationDefaults> deserialize_track_presentation_defaults(std::string_view text) {
  return json::read_contract_from_text<TrackPresentationDefaults>(text);
}

// Same path as for the defaults, for a single minimum and maximum pair.
Result<TrackPresentationNumericOption> deserialize_track_presentation_numeric_option(std::string_view text) {
  return json::read_contract_from_text<TrackPresentationNumericOption>(text);
}

// Checks run in a fixed order: decoding, end of text, name, version. The first failure decides the
// message, and the contract is handed out only after all of them pass.
Result<TrackPresentationContract> load_track_presentation_contract(std::string_view text) {
  json::TextReader reader(text);
  TrackPresentationContract c;
  // The document has no array form, unlike the records inside it.
  const bool read =
      reader.peek_token() == '['
          ? reader.fail_at_next("invalid type: sequence, expected " + TrackPresentationContract::json_record().expected())
          : json::read_contract(c, reader) && reader.finish();
  // One exit for three failures: an array at the top level, bad content, and a failing finish().
  // The && skips finish() once the content has failed, so the reader still reports the first
  // error.
  if (!read) return fail(std::string(kDecodeFailure) + reader.error_text());
  // Tested before the version, so a document of another kind is reported by its name even when its
  // version differs too. The match is exact, including case.
  if (c.contract_name != kTrackPresentationContract) {
    return fail("track presentation contractName: \"" + c.contract_name + "\" != \"" +
                std::string(kTrackPresentationContract) + "\"");
  }
  // A document with version 6 gives "track presentation contractVersion: 6 != 7".
  if (c.contract_version != kTrackPresentationVersion) {
    return fail("track presentation contractVersion: " + std::to_string(c.contract_version) +
                " != " + std::to_string(kTrackPresentationVersion));
  }
  return c;
}

// Parses the embedded text anew on every call and returns a separate copy. Code that only reads
// should prefer ensure_track_presentation_contract(), which parses once.
Result<TrackPresentationContract> track_presentation_contract() {
  return load_track_presentation_contract(track_presentation_text());
}

// The loader passed to the static document below; it adds nothing to the plain load.
Result<TrackPresentationContract> track_presentation_contract_once_init() { return track_presentation_contract(); }

// The static holder is constructed once, even when several threads arrive together, and the
// reference refers to data inside it. Callers may keep the reference but share the object with
// everyone else.
const TrackPresentationContract& ensure_track_presentation_contract() {
  // The load's own message says what failed.
  static const RequiredBuiltinDocument<TrackPresentationContract> document("", track_presentation_contract_once_init);
  return document.get();
}

// Returns the raw JSON, before any decoding or identity check.
std::string_view track_presentation_text() { return embedded::track_presentation_json(); }

// The setting name must match exactly, while the value may differ in case and in surrounding
// blanks. An unknown value is no error: " Foo " comes back as "foo" when no alias exists for it.
std::string resolve_track_value_alias(std::string_view setting, std::string_view value) {
  std::string normalized = ascii_lower(trim(value));
  // Refers into the static document, so the iterators taken from it below stay valid.
  const auto& aliases = ensure_track_presentation_contract().migration.value_aliases;
  auto by_setting = aliases.find(std::string(setting));
  // A setting without aliases still returns the normalized value, not the text the caller passed.
  if (by_setting == aliases.end()) return normalized;
  auto current = by_setting->second.find(normalized);
  // One step only: the alias target is returned exactly as stored and isn't looked up again, so a
  // chain of aliases would stop after its first link.
  return current == by_setting->second.end() ? normalized : current->second;
}

}  // namespace bw::core
