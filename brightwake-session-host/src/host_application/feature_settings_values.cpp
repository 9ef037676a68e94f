// Feature settings values: the per-family normaliser, the numeric bounds of the field keys and the
// fixed lists of allowed strings (the boxplot zoom modes alone come from the window's document).
#include "brightwake/host/host_application/feature_settings_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/numeric/small_routines.h"
#include "brightwake/core/polar/polar_filter_entry.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/core/windows/video/media_workspace.h"
#include "brightwake/foundation/text.h"
#include "brightwake/host/csv_import/csv_import_profiles.h"
#include "brightwake/host/host_application/feature_settings_defaults.h"
#include "brightwake/host/host_application/help_guidance.h"
#include "brightwake/host/host_application/window_host_projections.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

// Caps the elements kept by normalize_list; elements that are dropped do not use it up.
constexpr std::size_t kMaxListElements = 200;
constexpr std::size_t kMaxVideoAssociations = 10'000;
constexpr std::size_t kMaxVideoMetrics = 6;

// Field keys separated by blanks.
struct BoundsRow {
  // Both ends are inclusive, as the values go straight into std::clamp, which also requires the
  // minimum not to exceed the maximum.
  double minimum;
  double maximum;
  std::string_view keys;
};

// General bounds by field name, whatever the family or the nesting depth. Lookup takes the first
// row holding the key, so a key should stand in one row only. A field in no row is not clamped,
// and some families narrow these ranges further in apply_family_rules.
constexpr BoundsRow kBoundsRows[] = {
    {0, 1, "dotAlpha thinOpacity"},
    {0, 20, "minLateralDistBL"},
    {0, 60,
     "preSec postSec timeoutSec sailBeforeSec sailAfterSec guardBeforeSec guardAfterSec roundingPreSec "
     "roundingPostSec sailGpTransitionPreSec sailGpTransitionPostSec sailGpTransitionPreStableSec "
     "sailGpTransitionPreHiccupMaxSec"},
    {0, 100,
     "boxLowPct boxHighPct whiskerLowPct whiskerHighPct medianPct sliderPct cropLowPct cropHighPct minimumSpeedKn "
     "lowSpeedCutoffPercent valuesAlongTrackDensityPercent percentileSmoothing"},
    {0, 3600, "smoothingSeconds thinSmoothingSeconds typicalSmoothingSeconds"},
    {0, 10000, "minOffsetDistanceM"},
    {0, 3600000, "minLegChangeMs markSearchWindowMs"},
    {0, std::numeric_limits<double>::max(), "minOffsetLengthBL minLoopReachLengthM"},
    {0.05, 20, "bandwidthMultiplier"},
    {0.1, 20, "zoom overlayTextScale"},
    {0.2, 30, "circleRadiusKn"},
    {0.5, 12, "lineThickness lineThicknessPx trendThicknessPx"},
    {0.5, 20, "dotSizePx"},
    {1, 5, "teamNameAbbreviationMinChars teamNameAbbreviationMaxChars"},
    {1, 8, "gridColumns"},
    {1, 32, "teamNameFullMaxChars"},
    {1, 60, "minTimeBetweenTacksSec minTimeBetweenGybesSec"},
    {1, 100, "segmentWinnersSegmentCount"},
    {2, 20, "percentileShades"},
    {5, 90, "minAngleDeg"},
    {8, 48, "fontSize fontSizePx"},
    {20, 10000, "minLegDistM"},
    {32, 2048, "manualGridPoints"},
    {100, 900, "numberWeight"},
    {-10, 10, "panX panY"},
    {-90, 90, "heelMinimumDeg heelMaximumDeg"},
    {-180, 180, "wwMarkSearchAngleDeg offsetMarkSearchAngleDeg"},
};

// Whether `word` is one of the blank-separated words of `words`.
bool has_word(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    // The last word has no blank after it, so find returns npos and the minimum turns that into
    // the remaining length. In "min max" the first pass ends at 3 and drops four characters,
    // leaving "max". The second minimum keeps remove_prefix from stepping past the end.
    const std::size_t end = std::min(words.find(' '), words.size());
    if (words.substr(0, end) == word) return true;
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  return false;
}

// Restricts one field to a list of words. allowed_text reads the rows from top to bottom and lets
// the first fitting one decide.
struct AllowedRow {
  std::string_view field;
  std::string_view family;  // empty: every family (and no family) without a row of its own
  std::string_view values;  // blank-separated
};

// Rows naming a family come before the field's general row; a field with no general row is
// unrestricted outside the families named (and with no family, as for the pickers).
constexpr AllowedRow kAllowedRows[] = {
    {"sortMode", "boxplot", "each_section selected_metric"},
    {"sortStatistic", "boxplot", "median average box_size"},
    {"sortStatistic", "", "median mean min max"},
    {"viewMode", "maneuvers", "detail overall"},
    {"viewMode", "", "detail summary"},
    {"aggregateMode", "maneuvers", "median average"},
    {"aggregateMode", "", "avg median min max mode"},
    {"selectedDrawMode", "maneuvers", "emphasize selected_only"},
    {"selectedDrawMode", "", "emphasize only"},
    {"activeType", "", "tack gybe rounding all"},
    {"mode", "filters", "cluster_radius density_threshold top_percentage"},
    {"mode", "", "min max"},
    {"grouping", "filters", "global boat"},
    {"displayMode", "xy", "dots heatmap"},
    {"displayMode", "polar", "dots heatmap boat_heatmap"},
    {"speedUnit", "display", "kn kmh ms"},
    {"bearingReference", "display", "true magnetic"},
    {"screenshotImageFormat", "display", "png webp jpg"},
    {"windAngleSource", "race_setup", "atw"},
    {"offsetLegMode", "race_setup", "auto offset single gate"},
    {"valuesAlongTrackDensity", "track", "sparse balanced dense"},
    {"mapStyle", "", "normal satellite dark land_sea"},
    {"mapProvider", "", "openstreetmap mapbox"},
    {"teamNameMode", "", "none abbreviation full"},
    {"gateBiasMode", "", "auto port starboard none"},
    {"sortDirection", "", "asc desc"},
    {"textColorMode", "", "boat monochrome"},
    {"resolutionMode", "", "auto manual"},
    {"boatLabelStyle", "", "boat_color white black"},
    {"boatLayoutMode", "", "fit scroll"},
    {"percentileScope", "", "fleet boat"},
    {"boatRotationMode", "", "cog heading"},
    {"hoverDisplayMode", "", "time_data data time"},
    {"distanceLineScope", "", "all leader"},
    {"percentileIdentityMode", "", "dots boat_color"},
    {"percentileRankDirection", "", "higher_better lower_better"},
    {"maneuverNumberMetricMode", "", "updist time"},
};

// Takes any range whose elements convert to a string view. The comparison is exact, so case
// matters.
template <class Range>
bool contains_text(const Range& values, std::string_view text) {
  return std::any_of(values.begin(), values.end(), [&](const auto& v) { return std::string_view(v) == text; });
}

// Whether `text` may stand in (family, field); true when no list restricts the field.
bool allowed_text(std::optional<std::string_view> family, std::string_view field, std::string_view text) {
  // These modes come from the boxplot window's document, so the table has no row for them.
  if (family == "boxplot" && field == "zoomMode") return contains_text(boxplot_zoom_modes(), text);
  // Any text passes at this point because maneuver types can be dynamic, which the general
  // activeType row would reject. apply_family_rules checks the type later against the window's
  // document.
  if (family == "maneuvers" && field == "activeType") return true;
  for (const AllowedRow& row : kAllowedRows) {
    if (row.field != field) continue;
    // The first fitting row is final, even when it says no: aggregateMode "mode" passes for table
    // through the general row but fails for maneuvers, whose own row stands earlier. An absent
    // family fits only the general rows.
    if (row.family.empty() || family == row.family) return has_word(row.values, text);
  }
  return true;  // a field that only named families restrict, or one in no row
}


// Brings the three JSON number kinds to a double; integers beyond 2^53 may lose their last digits.
// Text holding digits is not a number here.
std::optional<double> number_of(const json::Value& v) {
  if (v.is_float()) return v.as_float();
  if (v.is_unsigned()) return static_cast<double>(v.as_unsigned());
  if (v.is_signed()) return static_cast<double>(v.as_signed());
  return std::nullopt;
}

// The list rule: numbers rounded, distinct trimmed non-empty strings, at most 200 elements.
json::Value normalize_list(const json::Array& items) {
  json::Array out;
  // One set for the whole list, so a string is kept only at its first place. Numbers bypass it and
  // may repeat.
  std::set<std::string, std::less<>> seen;
  for (const json::Value& item : items) {
    if (out.size() == kMaxListElements) break;
    if (auto kept = normalize_list_element(item, seen)) out.push_back(std::move(*kept));
  }
  return json::Value(std::move(out));
}

// A missing or non-list value gives an empty list. Items that are not objects are skipped without
// counting towards the cap; the rest keep their order and content.
json::Value video_associations(const json::Value* stored) {
  json::Array out;
  if (stored != nullptr && stored->is_array()) {
    for (const json::Value& item : stored->as_array()) {
      if (out.size() == kMaxVideoAssociations) break;
      if (item.is_object()) out.push_back(item);
    }
  }
  return json::Value(std::move(out));
}

// Reads the stored list, or the default when there is none, and keeps the first six distinct,
// trimmed, non-empty keys in order. If nothing usable is left, the default is returned as it is.
json::Value video_metric_keys(const json::Value* stored, const json::Value& fallback) {
  const bool stored_list = stored != nullptr && stored->is_array();
  // The default comes with the build: one that is not a list is a defect of the build.
  if (!stored_list && !fallback.is_array()) core::stop_on_build_defect("Video metric defaults must be an array");
  const json::Value& source = stored_list ? *stored : fallback;
  json::Array out;
  std::vector<std::string> seen;
  for (const json::Value& item : source.as_array()) {
    if (out.size() == kMaxVideoMetrics) break;
    if (!item.is_string()) continue;
    const std::string_view text = trim(item.as_string());
    if (text.empty() || contains_text(seen, text)) continue;
    seen.emplace_back(text);
    out.emplace_back(text);
  }
  if (out.empty()) return fallback;
  return json::Value(std::move(out));
}

// Digits with an optional single leading "+", within 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // A lone "+" leaves nothing and is rejected below, and a second "+" fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked because either can leave 64 bits. 18446744073709551615 is accepted:
    // 1844674407370955161 times 10 fits and so does the last 5, while a last digit of 6 overflows
    // in the addition.
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n)) {
      return std::nullopt;
    }
  }
  return n;
}

// Accepts the number 12 and the text "12" alike. Negative and floating numbers are refused, and
// text is not trimmed, so " 12" is refused too.
std::optional<std::uint64_t> boat_number_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_unsigned()) return v->as_unsigned();
  if (v->is_string()) return unsigned_decimal(v->as_string());
  return std::nullopt;
}

// Members a family no longer has, removed before the merge so they do not come back as unknown ones.
void remove_members(json::Object& o, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) o.erase(name);
}

// The view leads into the object, so it must be used up before that member is replaced or erased.
std::string_view text_or_empty(const json::Object& o, std::string_view name) {
  const json::Value* v = o.find(name);
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

// Folds older spellings into the four modes allowed for race_setup: "off" becomes single, "force"
// becomes offset, and missing or unknown text becomes auto. Each of the four results maps to
// itself, which matters because this runs on every normalisation and not just once.
std::string_view offset_leg_mode_of(std::string_view stored) {
  if (stored == "off" || stored == "none" || stored == "single") return "single";
  if (stored == "gate") return "gate";
  if (stored == "on" || stored == "force" || stored == "offset") return "offset";
  return "auto";
}

// Derives the halo from the older podium style. A missing or unknown style gives subtle.
std::string_view podium_halo_of(std::string_view stored) {
  if (stored == "rank_badges") return "none";
  if (stored == "strong_halo") return "strong";
  return "subtle";
}

// Moves `from` to `to` when `to` is absent (a renamed member).
void rename_member(json::Object& o, std::string_view from, std::string_view to) {
  // An existing target wins, and the old member is then left where it is.
  if (o.contains(to)) return;
  const json::Value* old = o.find(from);
  if (old == nullptr) return;
  // The value is copied out first, because erasing the old member would invalidate the pointer to
  // it.
  json::Value moved = *old;
  o.erase(from);
  o.insert(std::string(to), std::move(moved));
}

// Adjusts a copy of the stored value before it is fitted to the defaults. Only the track steps and
// the gridPoints rename depend on the stored version. The others run at every normalisation,
// commits included, so applying them twice must give the same result as once.
void migrate_stored(std::string_view family, std::uint32_t stored_version, json::Object& o, const json::Value& defaults) {
  if (family == "display") {
    remove_members(o, {"alwaysShowWindowControls", "trackDeveloperLayerEnabled", "trackDeveloperMarksEnabled"});
  } else if (family == "boat") {
    remove_members(o, {"heelMinimumDeg", "heelMaximumDeg", "heelFilterMin", "heelFilterMax"});
  } else if (family == "race_setup") {
    // Rewritten even when absent, so the later check against the allowed modes always meets a
    // valid one.
    o.insert("offsetLegMode", json::Value(offset_leg_mode_of(text_or_empty(o, "offsetLegMode"))));
    remove_members(o, {"calculateOffsetLegs", "calcOffsetLegs", "experimentalOffsetCalculation", "wwMarkSearchAngleDeg",
                       "offsetMarkSearchAngleDeg", "minOffsetDistanceM"});
  } else if (family == "track" && stored_version <= 4) {
    rename_member(o, "showBoats", "showBoatShapes");
    // An explicit halo style is kept; only a value without one derives it from podiumStyle.
    if (!o.contains("podiumHaloStyle")) {
      o.insert("podiumHaloStyle", json::Value(podium_halo_of(text_or_empty(o, "podiumStyle"))));
    }
  } else if (family == "boxplot") {
    const json::Value* columns = o.find("gridColumns");
    // A stored 0 would be clamped up to 1 column by the general bounds, so it is replaced with the
    // default first. An absent or non-numeric value is left to the general rule.
    if (columns != nullptr && number_of(*columns) == 0.0) o.insert("gridColumns", *defaults.find("gridColumns"));
  } else if (family == "distribution") {
    // Lower-cased because the allowed list compares exactly: "Manual" would otherwise be discarded
    // for the default.
    const std::string mode = core::ascii_lower(text_or_empty(o, "resolutionMode"));
    if (mode == "auto" || mode == "manual") {
      o.insert("resolutionMode", json::Value(mode));
    } else {
      // Without a usable mode, the old point count decides: 256 means manual, while 200, 199.6
      // (which rounds to 200) and a missing count mean auto. This has to happen before the rename
      // below takes gridPoints away.
      const json::Value* points = o.find("gridPoints");
      const std::optional<double> n = points != nullptr ? number_of(*points) : std::nullopt;
      o.insert("resolutionMode", json::Value(n && round_half_away(*n) != 200 ? "manual" : "auto"));
    }
    const json::Value* bandwidth = o.find("bandwidthMultiplier");
    // Like the column count above, a 0 means the default here instead of being clamped up to 0.05.
    if (bandwidth != nullptr && number_of(*bandwidth) == 0.0) {
      o.insert("bandwidthMultiplier", *defaults.find("bandwidthMultiplier"));
    }
    if (stored_version <= 1) rename_member(o, "gridPoints", "manualGridPoints");
  }
}

// The fallback serves both for a missing member and for one that is not a number.
double number_or(const json::Object& o, std::string_view name, double fallback) {
  const json::Value* v = o.find(name);
  return v != nullptr ? number_of(*v).value_or(fallback) : fallback;
}

// The range the family's document gives `name` (the window narrows the general bounds there).
FeatureSettingBounds document_range(std::string_view family, std::string_view name) {
  // Without a documented range, the limits are those of a finite double, so the clamp leaves
  // finite values as they are.
  return feature_family_options(family).bounds_of(name).value_or(FeatureSettingBounds{
      -std::numeric_limits<double>::max(), std::numeric_limits<double>::max()});
}

// Writes the member even if it was absent, starting from the fallback. The fallback is clamped
// too, so the document's range has the last word.
void clamp_member(json::Object& o, std::string_view name, double fallback, const FeatureSettingBounds& range) {
  o.insert(std::string(name), round_feature_number(std::clamp(number_or(o, name, fallback), range.minimum, range.maximum)));
}

// The step of a numeric option of the family's document; none when it has no positive step.
std::optional<double> document_step(std::string_view family, std::string_view name) {
  const json::Value* document = feature_family_document(family);
  const json::Value* options = document != nullptr ? document->find("options") : nullptr;
  const json::Value* option = options != nullptr && options->is_object() ? options->find(name) : nullptr;
  const json::Value* step = option != nullptr && option->is_object() ? option->find("step") : nullptr;
  const std::optional<double> n = step != nullptr ? number_of(*step) : std::nullopt;
  // Only a positive step is passed on because the caller divides by it.
  return n && *n > 0 ? n : std::nullopt;
}

// Whether the maneuvers list window knows `type`: one of its type ids, or a dynamic type of one of
// its prefixes.
bool known_maneuver_type(std::string_view type) {
  // Without the window's document no type is known, so the caller falls back to its default type.
  const json::Value* document = feature_family_document("maneuvers");
  if (type.empty() || document == nullptr) return false;
  // Tests the text elements of one list in the document. A missing list, or a member that is not a
  // list, matches nothing.
  const auto any_of_texts = [&](std::string_view member, auto&& matches) {
    const json::Value* list = document->find(member);
    if (list == nullptr || !list->is_array()) return false;
    return std::any_of(list->as_array().begin(), list->as_array().end(),
                       [&](const json::Value& v) { return v.is_string() && matches(std::string_view(v.as_string())); });
  };
  return any_of_texts("allowedTypeIds", [&](std::string_view id) { return id == type; }) ||
         any_of_texts("allowedDynamicTypePrefixes", [&](std::string_view prefix) { return type.starts_with(prefix); });
}

// Counts only the moments kept; list items that are not objects are skipped for free.
constexpr std::size_t kMaxSpecialMoments = 50;

// Reads the polar filters from the stored value, runs them through the core's own entry reader and
// state normaliser, and turns the result back into JSON. Anything but a list gives an empty one.
json::Value polar_filters_of(const json::Value* polar) {
  const json::Value* stored = polar != nullptr && polar->is_object() ? polar->find("filters") : nullptr;
  json::Array out;
  if (stored == nullptr || !stored->is_array()) return json::Value(std::move(out));
  const std::vector<core::PolarFilterEntry> entries = core::readable_polar_filter_entries(stored->as_array());
  for (const core::PolarFilterEntry& entry : core::normalize_polar_filter_state(entries).filters) {
    out.push_back(json::contract_to_value(entry));
  }
  return json::Value(std::move(out));
}

// Rules that the member-by-member pass cannot express, such as relations between two members or
// lists of objects. stored is the migrated copy, and m is the merged result, edited in place. Runs
// last before the contract stamp, so what it writes is final.
void apply_family_rules(std::string_view family, const json::Object& stored, const json::Value& defaults,
                        json::Object& m) {
  if (family == "filters") {
    // The merge brings back every stored member that the defaults lack, so this one has to be
    // erased after it.
    m.erase("autoSwdOnLegEnter");
    if (json::Value* polar = m.find("polar"); polar != nullptr && polar->is_object()) {
      // The general list rule keeps only numbers and strings and would drop filter objects, so
      // they are rebuilt from the stored value.
      polar->as_object().insert("filters", polar_filters_of(stored.find("polar")));
    }
    const json::Value* common = m.find("commonPolar");
    const auto copy_of = [&](std::string_view name) {
      const json::Value* v = common != nullptr && common->is_object() ? common->find(name) : nullptr;
      return v != nullptr ? *v : json::Value();
    };
    json::Object mirrored;
    mirrored.push_back_sorted("grouping", copy_of("grouping"));
    mirrored.push_back_sorted("mode", copy_of("mode"));
    // Rebuilt from commonPolar on every pass, so a stored commonPolarDefaults is never kept. A
    // member missing from commonPolar is mirrored as null.
    m.insert("commonPolarDefaults", json::Value(std::move(mirrored)));
  } else if (family == "maneuvers") {
    // Completes the check that allowed_text skips for this field. An unknown or empty type becomes
    // the default of the window's document, or "tack" if that has none.
    if (!known_maneuver_type(text_or_empty(m, "activeType"))) {
      const json::Value window_defaults = feature_family_document_defaults("maneuvers");
      const json::Value* fallback = window_defaults.find("activeType");
      m.insert("activeType", fallback != nullptr ? *fallback : json::Value("tack"));
    }
  } else if (family == "maneuver_detection") {
    json::Array moments;
    // Taken from the stored value because the general list rule drops objects. The moments are
    // copied whole, without a look at their members.
    const json::Value* list = stored.find("specialMoments");
    if (list != nullptr && list->is_array()) {
      for (const json::Value& moment : list->as_array()) {
        if (moments.size() == kMaxSpecialMoments) break;
        if (moment.is_object()) moments.push_back(moment);
      }
    }
    m.insert("specialMoments", json::Value(std::move(moments)));
  } else if (family == "start") {
    // The window's document may set a narrower range than the general 8 to 48, so the size is
    // clamped a second time.
    clamp_member(m, "fontSizePx", 14, document_range("start", "fontSizePx"));
  } else if (family == "distribution") {
    clamp_member(m, "bandwidthMultiplier", 1, document_range("distribution", "bandwidthMultiplier"));
    double points = number_or(m, "manualGridPoints", 200);
    // Rounds up to a multiple of the step: with a step of 32, 200 points give 6.25 steps, hence 7
    // and 224 points. The clamp comes afterwards because rounding up can pass the maximum.
    if (const auto step = document_step("distribution", "manualGridPoints")) points = std::ceil(points / *step) * *step;
    m.insert("manualGridPoints", json::Value(points));
    clamp_member(m, "manualGridPoints", 200, document_range("distribution", "manualGridPoints"));
    // Crossed or equal crops, such as 60 and 40, are both reset instead of swapped, so the low
    // crop ends up below the high one.
    if (number_or(m, "cropLowPct", 1) >= number_or(m, "cropHighPct", 99)) {
      m.insert("cropLowPct", json::Value(1.0));
      m.insert("cropHighPct", json::Value(99.0));
    }
  } else if (family == "boxplot") {
    for (const auto& [low, high] : {std::pair{"boxLowPct", "boxHighPct"}, std::pair{"whiskerLowPct", "whiskerHighPct"}}) {
      // Both ends are read before either is written. Swapped limits are put in order: a low of 80
      // and a high of 20 are stored as 20 and 80.
      const double a = number_or(m, low, 0);
      const double b = number_or(m, high, 0);
      m.insert(low, round_feature_number(std::min(a, b)));
      m.insert(high, round_feature_number(std::max(a, b)));
    }
    // The stored median position is ignored; the default always replaces it, and sorting is
    // likewise always switched on below.
    m.insert("medianPct", *defaults.find("medianPct"));
    m.insert("sortEnabled", json::Value(true));
    // Rounded to whole columns before the clamp, halves going away from zero: 2.5 becomes 3.
    m.insert("gridColumns", json::Value(round_half_away(number_or(m, "gridColumns", 2))));
    clamp_member(m, "gridColumns", 2, document_range("boxplot", "gridColumns"));
  } else if (family == "boat") {
    // Only an explicit false counts as off; a missing or non-boolean member does not.
    const auto off = [&](std::string_view name) {
      const json::Value* v = m.find(name);
      return v != nullptr && v->is_bool() && !v->as_bool();
    };
    // If heel, pitch and VMG are all off, heel is switched back on, so the three are never all off
    // together.
    if (off("showHeel") && off("showPitch") && off("showVmg")) m.insert("showHeel", json::Value(true));
  }
}

}  // namespace

// The general range of a field by its name alone. No result means that the caller leaves the
// number unclamped.
std::optional<FeatureSettingBounds> feature_setting_bounds(std::string_view field_key) {
  if (field_key.empty() || field_key.find(' ') != std::string_view::npos) return std::nullopt;
  for (const BoundsRow& row : kBoundsRows) {
    if (has_word(row.keys, field_key)) return FeatureSettingBounds{row.minimum, row.maximum};
  }
  return std::nullopt;
}

// No result means the element is to be dropped. The caller passes the same set for all elements of
// a list, as it carries the strings met so far.
std::optional<json::Value> normalize_list_element(const json::Value& element, std::set<std::string, std::less<>>& seen) {
  if (const auto x = number_of(element)) return round_feature_number(*x);
  if (!element.is_string()) return std::nullopt;
  const std::string_view text = trim(element.as_string());
  // emplace reports false for a string already in the set, so the test and the recording are one
  // step. The set holds trimmed text, which makes " a" and "a" duplicates.
  if (text.empty() || !seen.emplace(text).second) return std::nullopt;
  return json::Value(text);
}

json::Value round_feature_number(double x) {
  // Nine decimals are kept: 0.1234567894 becomes 0.123456789. This removes tiny arithmetic
  // differences that would make equal settings compare as changed.
  const double rounded = round_half_away(x * 1e9) / 1e9;
  // An infinite or undefined result becomes null. That includes finite inputs so large that the
  // multiplication by 1e9 overflows.
  if (!std::isfinite(rounded)) return json::Value();
  return json::Value(rounded);
}

// The default decides the shape: its kind says what is accepted, and a stored value of the wrong
// kind gives way to it. A null stored pointer means the member is missing. Bounds and allowed
// texts are looked up by the field name.
json::Value normalize_feature_value(std::optional<std::string_view> family, std::string_view field,
                                    const json::Value* stored, const json::Value& fallback) {
  // The whole-value normaliser hands the video family to the core before it gets here, so these
  // two rules serve direct calls for a single field.
  if (family == "video" && field == "associations") return video_associations(stored);
  if (family == "video" && field == "selectedMetricKeys") return video_metric_keys(stored, fallback);

  switch (fallback.kind()) {
    case json::Kind::null:
      // A null default gives no kind to check against, so any single value is taken unchanged;
      // lists and objects are refused.
      if (stored != nullptr && (stored->is_null() || stored->is_bool() || stored->is_number() || stored->is_string())) {
        return *stored;
      }
      return json::Value();
    case json::Kind::boolean:
      return stored != nullptr && stored->is_bool() ? *stored : fallback;
    case json::Kind::array:
      // A default list goes through the same rule as a stored one.
      return normalize_list(stored != nullptr && stored->is_array() ? stored->as_array() : fallback.as_array());
    case json::Kind::object: {
      const json::Object* from = stored != nullptr && stored->is_object() ? &stored->as_object() : nullptr;
      json::Object out;
      out.reserve(fallback.as_object().size());
      // Walks the default's members, not the stored ones, so unknown members are dropped here.
      // fill_missing_members puts them back afterwards.
      for (const json::Member& member : fallback.as_object()) {
        const json::Value* given = from != nullptr ? from->find(member.key) : nullptr;
        // The member's key becomes the field name and the family stays the same, so nested fields
        // obey the same limits as top-level ones.
        out.push_back_sorted(member.key, normalize_feature_value(family, member.key, given, member.value));
      }
      return json::Value(std::move(out));
    }
    case json::Kind::string: {
      std::string_view chosen = fallback.as_string();
      // Blank text counts as not given, and the default is used instead.
      if (stored != nullptr && stored->is_string() && !trim(stored->as_string()).empty()) {
        chosen = trim(stored->as_string());
      }
      // A refused text gives back the default as it is, without a second look at the list.
      if (!allowed_text(family, field, chosen)) return fallback;
      return json::Value(chosen);
    }
    case json::Kind::unsigned_integer:
    case json::Kind::signed_integer:
    case json::Kind::floating: {
      // A missing or non-numeric stored value takes the default number. Integer kinds also pass
      // through a double here.
      double x = number_of(stored != nullptr ? *stored : fallback).value_or(number_of(fallback).value_or(0));
      // Out-of-range numbers move to the nearest limit instead of the default: smoothingSeconds of
      // 5000 becomes 3600.
      if (const auto range = feature_setting_bounds(field)) x = std::clamp(x, range->minimum, range->maximum);
      return round_feature_number(x);
    }
  }
  return fallback;
}

// Keys the boats by lower-cased team name, so names that differ only in case or spacing are one
// boat, and the later item wins. Items without a usable number or name are skipped.
std::map<std::string, json::Value> normalize_boat_identity_boats(const json::Value& stored) {
  constexpr std::size_t kMaxBoats = 2000;
  constexpr std::uint64_t kMaxBoatNumber = 2147483647;
  std::map<std::string, json::Value> boats;
  const json::Value* list = stored.is_object() ? stored.find("boats") : nullptr;
  if (list == nullptr || !list->is_array()) return boats;
  const json::Array& items = list->as_array();
  const json::Value null_value;
  // The cap applies to the items read, not to those kept, so an entry after the first 2000 is not
  // considered even if earlier ones were dropped.
  for (std::size_t i = 0; i < std::min(items.size(), kMaxBoats); ++i) {
    const json::Value& e = items[i];
    const json::Value* team = e.is_object() ? e.find("teamName") : nullptr;
    // A missing name is passed on as null, so the meaningful-name test below settles that case as
    // well.
    std::string name = core::collapse_whitespace(team != nullptr ? *team : null_value);
    const auto number = boat_number_of(e.is_object() ? e.find("boatNumber") : nullptr);
    if (!number || *number < 1 || *number > kMaxBoatNumber || !core::is_meaningful_team_name(name)) continue;
    json::Object boat;
    boat.push_back_sorted("boatNumber", json::Value(*number));
    // The key has to be made before the name is moved into the boat on the next line.
    std::string key = to_lower(name);
    boat.push_back_sorted("teamName", json::Value(std::move(name)));
    boats.insert_or_assign(std::move(key), json::Value(std::move(boat)));
  }
  return boats;
}

// The list follows the map's key order, so the same boats give the same JSON whatever order they
// were committed in, and a reordered commit does not count as a change.
json::Value boat_identity_value(const std::map<std::string, json::Value>& boats) {
  json::Array list;
  list.reserve(boats.size());
  for (const auto& [key, boat] : boats) list.push_back(boat);
  json::Object out;
  out.push_back_sorted("boats", json::Value(std::move(list)));
  return json::Value(std::move(out));
}

// Four families have normalisers of their own and return early. The rest go through fixed steps:
// migrate a copy, fit it to the defaults, put back unknown members, apply the family rules and
// stamp the contract. The order matters, as each step relies on what the one before has left.
json::Value normalize_feature_settings_value(const FeatureSettingsFamily& family, std::uint32_t stored_version,
                                             const json::Value& stored) {
  if (family.key == "help") return normalize_help_progress(stored);
  if (family.key == "boat_identity") return boat_identity_value(normalize_boat_identity_boats(stored));
  if (family.key == "csv_import_profiles") return normalize_csv_import_profiles(stored);
  if (family.key == "video") return core::build_media_workspace(stored);

  const json::Value defaults = feature_settings_family_default(family);
  // The migration edits members, so it works on a copy and leaves the caller's value as it was.
  json::Value copy = stored;
  if (copy.is_object()) migrate_stored(family.key, stored_version, copy.as_object(), defaults);
  json::Value m = normalize_feature_value(family.key, "", &copy, defaults);
  // Keeps members that the defaults do not know. For the same reason, a retired member has to be
  // removed from the copy beforehand or from the result afterwards.
  fill_missing_members(copy, m);
  if (m.is_object()) {
    static const json::Object kNoMembers;
    // A stored value that is not an object is passed as an empty one, so the rules see only
    // missing members.
    apply_family_rules(family.key, copy.is_object() ? copy.as_object() : kNoMembers, defaults, m.as_object());
    // Overwrites whatever the stored value carried, including an old version number that the merge
    // has just brought back: a track value from version 3 is stamped 5.
    m.as_object().insert("contractName", json::Value(family.contract_name));
    m.as_object().insert("contractVersion", json::Value(std::uint64_t{family.contract_version}));
  }
  return m;
}

}  // namespace bw::host
