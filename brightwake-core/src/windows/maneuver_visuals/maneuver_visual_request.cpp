// Field tables of the two maneuver window requests (the common part described once and shared) and
// the common check.
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Largest smoothing span of either window, in seconds.
constexpr double kMaxSmoothingSeconds = 30.0;
// The only version of both window requests.
constexpr std::uint32_t kManeuverVisualRequestVersion = 1;
// How the selected events are drawn.
constexpr std::array<std::string_view, 2> kSelectedDrawModes = {"emphasize", "selected_only"};

// Turns a pointer to a member of the common part into a pointer to the same member seen from R, so
// the recorded offset counts from the start of R. Codecs write at object start plus offset, so a
// table built for one R must not be used on an object of another type. R has to be
// ManeuverVisualCommonRequest itself or derive from it.
template <class R, class T>
json::FieldDef<R, T> common(std::string_view key, T ManeuverVisualCommonRequest::*member) {
  return json::FieldDef<R, T>(key, static_cast<T R::*>(member));
}

// The 15 common fields in declaration order; only `activeType` is required.
template <class R>
std::vector<json::Field> common_fields() {
  using C = ManeuverVisualCommonRequest;
  // The size of this list is what read_window_request_text subtracts from a window's table to find
  // where the window's own fields end. A field added here therefore moves into both windows and
  // the common table together, with no count to adjust elsewhere.
  std::vector<json::Field> fields;
  fields.push_back(common<R>("allowedTypeIds", &C::allowed_type_ids).defaulted());
  fields.push_back(common<R>("allowedTypePrefixes", &C::allowed_type_prefixes).defaulted());
  fields.push_back(common<R>("activeType", &C::active_type));
  fields.push_back(common<R>("fleetRoleScope", &C::fleet_role_scope).defaulted());
  fields.push_back(common<R>("boatFilterLogId", &C::boat_filter_log_id).defaulted());
  fields.push_back(common<R>("selectedEventIds", &C::selected_event_ids).defaulted());
  fields.push_back(common<R>("alternateColorEventIds", &C::alternate_color_event_ids).defaulted());
  fields.push_back(common<R>("selectedDrawMode", &C::selected_draw_mode).defaulted().one_of(kSelectedDrawModes));
  fields.push_back(common<R>("windAngleDeg", &C::wind_angle_deg).defaulted());
  fields.push_back(common<R>("useSailGpTwaCrossing", &C::use_sail_gp_twa_crossing).defaulted());
  fields.push_back(common<R>("sailGpFilter", &C::sail_gp_filter).defaulted());
  fields.push_back(common<R>("modelRevision", &C::model_revision));
  fields.push_back(common<R>("selectionRevision", &C::selection_revision));
  fields.push_back(common<R>("windRevision", &C::wind_revision));
  fields.push_back(common<R>("maneuverRevision", &C::maneuver_revision));
  return fields;
}

// Own fields must come first, because read_window_request_text tells own from common by index
// alone. For the graph window 12 own fields take indexes 0 to 11 and the 15 common ones 12 to 26;
// for the track window the split is 9 and 15.
std::vector<json::Field> joined_visual_fields(std::vector<json::Field> own, std::vector<json::Field> shared) {
  for (json::Field& f : shared) own.push_back(std::move(f));
  return own;
}

// Trimmed, non-empty, distinct entries; case kept.
std::set<std::string, std::less<>> allowed_entries(const std::vector<std::string>& entries) {
  // The transparent comparator lets the set be searched with a string_view without building a
  // string. Entries are stored as owned strings, so the result does not depend on the input vector
  // staying alive.
  std::set<std::string, std::less<>> out;
  for (const std::string& e : entries) {
    const std::string_view t = trim(e);
    if (!t.empty()) out.emplace(t);
  }
  return out;
}

// NaN and both infinities fail on isfinite; zero passes, and so does -0.0, since it compares equal
// to 0.0.
bool finite_non_negative_setting(double v) { return std::isfinite(v) && v >= 0.0; }

// The mode is trimmed but not lowercased, so " off " is known and "Off" is not. An empty mode is
// unknown.
bool known_filter_mode(std::string_view mode) {
  const std::string_view t = trim(mode);
  return t == "touch_and_go" || t == "mode3_only" || t == "off";
}

// The general mode and the modes given per type must all be known, and one bad entry fails the
// whole filter. The two mode2 bounds may be equal: 2 and 2 pass, 2 and 5 pass, 5 and 2 fail. The
// bounds are compared after both are known to be finite.
bool sail_gp_filter_valid(const ManeuverSailGpFilterConfig& f) {
  if (!known_filter_mode(f.mode)) return false;
  for (const auto& [type, mode] : f.mode_by_type) {
    if (!known_filter_mode(mode)) return false;
  }
  return finite_non_negative_setting(f.mode2_min_seconds) && finite_non_negative_setting(f.mode2_max_seconds) &&
         finite_non_negative_setting(f.mode3_exit_seconds) && f.mode2_min_seconds <= f.mode2_max_seconds &&
         finite_non_negative_setting(f.quick_change_forgiveness_seconds);
}

// The common part's own table, whose offsets are those of the common record itself.
const json::RecordSpec& common_request_record() {
  // Built on the first call and shared from then on. It is separate from the window tables because
  // deserialize_maneuver_visual_filter_config writes into a bare ManeuverVisualCommonRequest,
  // where the offsets of a window request would not apply.
  static const json::RecordSpec record_spec("ManeuverVisualCommonRequest",
                                            common_fields<ManeuverVisualCommonRequest>());
  return record_spec;
}

// The window requests have no array form: a list is refused as the wrong type, not read by position.
// Own keys are read where they stand; every other key is held back whole (its levels count against
// the nesting budget) and the common part is read from the held members once the object has closed,
// so its refusals stand just after the closing brace.
template <class R>
bool read_window_request_text(json::TextReader& r, R& out) {
  // On failure the error stays in the reader and out may be half filled, so the caller has to drop
  // it.
  const json::RecordSpec& table = R::json_record();
  const auto& fields = table.fields();
  static const std::size_t own_count = fields.size() - common_fields<R>().size();
  const int c = r.peek_token();
  if (c < 0) return r.fail_at_next("EOF while parsing a value");
  if (c == '[') return r.invalid_type(table.expected());
  if (!r.begin_object(table.expected())) return false;
  r.keep_document_order();
  // One flag per own field, serving both the duplicate test and the missing test. Common keys are
  // not tracked here; deserialize_maneuver_visual_filter_config keeps its own flags for them.
  std::vector<bool> seen(own_count, false);
  std::vector<json::Member> held;
  bool first = true, has = false;
  std::string_view key;
  for (;;) {
    if (!r.next_key(first, has, key)) return false;
    if (!has) break;
    const int idx = table.find(key, 0);
    // A negative index means the key is in no table, and an index from own_count upward means a
    // common field. Both kinds fall through to the held list, so unknown keys are parsed as JSON
    // here and dropped later.
    if (idx >= 0 && static_cast<std::size_t>(idx) < own_count) {
      const json::Field& f = fields[static_cast<std::size_t>(idx)];
      // The duplicate is refused before its colon and value are read, so a second value cannot
      // overwrite the first.
      if (seen[static_cast<std::size_t>(idx)]) return r.fail_here(json::duplicate_field_text(f.key));
      seen[static_cast<std::size_t>(idx)] = true;
      if (!r.member_colon() || !f.codec->read_text(reinterpret_cast<char*>(&out) + f.offset, r)) return false;
      continue;
    }
    // The key is a view, so the held member takes its own copy. Repeated common keys are kept as
    // separate members, which is what lets the later step see the duplicate.
    json::Member& member = held.emplace_back(json::Member{std::string(key), json::Value()});
    if (!r.member_colon() || !r.read_value(member.value)) return false;
  }
  if (!r.end_object()) return false;
  // This runs before the held members are decoded, so a missing own field is reported ahead of a
  // duplicate, missing or ill-typed common one.
  for (std::size_t i = 0; i < own_count; ++i) {
    if (!seen[i] && fields[i].presence == json::Presence::required) {
      return r.fail_here("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  // The held members are moved in and must not be used after this call.
  Result<ManeuverVisualCommonRequest> common = deserialize_maneuver_visual_filter_config(std::move(held));
  if (!common.ok()) return r.fail_here(std::move(common).error());
  // Assigns just the common base part of the request; the own fields filled in the loop above are
  // left as they are.
  static_cast<ManeuverVisualCommonRequest&>(out) = std::move(*common);
  return r.finish();
}

template <class R>
Result<R> read_window_request(std::string_view text) {
  json::TextReader reader(text);
  // Held members are read into values first: they must keep -0 a float as the record's own do.
  reader.read_minus_zero_as_float(R::json_record().reads_minus_zero_as_float());
  // Value-initialised, so an own field absent from the text keeps the value its type starts with,
  // as the reading loop writes only the fields it meets.
  R request{};
  if (!read_window_request_text(reader, request)) return fail(reader.error_text());
  return request;
}

}  // namespace

const json::RecordSpec& ManeuverGraphWindowRequest::json_record() {
  using R = ManeuverGraphWindowRequest;
  // The join puts the own fields ahead of the common ones, and the reader relies on that order.
  // minus_zero_as_float is set on the finished table and is read back by read_window_request,
  // which passes it to the reader before parsing starts.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ManeuverGraphWindowRequest",
      joined_visual_fields(
          {
              field("contractName", &R::contract_name),
              field("contractVersion", &R::contract_version),
              field("metricEntries", &R::metric_entries),
              field("metricDisplayScales", &R::metric_display_scales).defaulted(),
              field("includeThin", &R::include_thin).defaulted(),
              field("includeTypical", &R::include_typical).defaulted(),
              field("clipTravelSpan", &R::clip_travel_span).defaulted(),
              field("thinSmoothingSeconds", &R::thin_smoothing_seconds).defaulted(),
              field("typicalSmoothingSeconds", &R::typical_smoothing_seconds).defaulted(),
              field("axisTickCount", &R::axis_tick_count).usize().defaulted(),
              field("bearingReference", &R::bearing_reference).defaulted().one_of(kWindowBearingReferences),
              field("speedUnit", &R::speed_unit).defaulted().one_of(kWindowSpeedUnits),
          },
          common_fields<R>())).minus_zero_as_float();
  return record_spec;
}

const json::RecordSpec& ManeuverTrackWindowRequest::json_record() {
  using R = ManeuverTrackWindowRequest;
  // Follows the same layout as the graph request, own fields then common. The smoothing spans
  // stand in both own lists instead of the common part, so their limit is not covered by the
  // common check.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ManeuverTrackWindowRequest",
      joined_visual_fields(
          {
              field("contractName", &R::contract_name),
              field("contractVersion", &R::contract_version),
              field("includeThin", &R::include_thin).defaulted(),
              field("includePerBoatTypical", &R::include_per_boat_typical).defaulted(),
              field("includeFleetTypical", &R::include_fleet_typical).defaulted(),
              field("includeCheckedTypical", &R::include_checked_typical).defaulted(),
              field("sameSide", &R::same_side).defaulted(),
              field("thinSmoothingSeconds", &R::thin_smoothing_seconds).defaulted(),
              field("typicalSmoothingSeconds", &R::typical_smoothing_seconds).defaulted(),
          },
          common_fields<R>())).minus_zero_as_float();
  return record_spec;
}

// Decodes already parsed members into the common part, taking the list by value so that each value
// can be moved into its codec. It stops at the first error and returns no partial result.
Result<ManeuverVisualCommonRequest> deserialize_maneuver_visual_filter_config(std::vector<json::Member> held) {
  const json::RecordSpec& table = common_request_record();
  const auto& fields = table.fields();
  // The common part is host command content: a null found is a "unit value", a scope given as a
  // longer array than its record names the record's length.
  const json::HostContentWording wording;
  ManeuverVisualCommonRequest out;
  std::vector<bool> seen(fields.size(), false);
  for (json::Member& member : held) {
    const int idx = table.find(member.key, 0);
    // A key outside the common table is skipped without an error. Unknown keys of a window request
    // end here, since the text reader holds back whatever is not an own key.
    if (idx < 0) continue;
    const json::Field& f = fields[static_cast<std::size_t>(idx)];
    if (seen[static_cast<std::size_t>(idx)]) return fail(json::duplicate_field_text(f.key));
    seen[static_cast<std::size_t>(idx)] = true;
    std::string error;
    if (!f.codec->read_value(reinterpret_cast<char*>(&out) + f.offset, std::move(member.value), error)) {
      return fail(std::move(error));
    }
  }
  // Runs after the whole list has been read, so a bad value or a duplicate is reported before a
  // missing field, and missing fields are reported in table order, one at a time.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == json::Presence::required) {
      return fail("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return out;
}

Result<ManeuverGraphWindowRequest> deserialize_maneuver_graph_window_request(std::string_view text) {
  return read_window_request<ManeuverGraphWindowRequest>(text);
}

Result<ManeuverTrackWindowRequest> deserialize_maneuver_track_window_request(std::string_view text) {
  return read_window_request<ManeuverTrackWindowRequest>(text);
}

// Gives the form in which the active type is compared with the allowed lists: " Tack " becomes
// "tack", and blank text becomes empty.
std::string maneuver_visual_active_type(std::string_view text) { return ascii_lower(trim(text)); }

// Both ends are included: 0 and 30 pass, 30.5, -1 and NaN fail. validate_maneuver_visual_request
// does not call this, so a request that passes there has not had its spans checked.
bool maneuver_visual_smoothing_valid(double seconds) {
  return std::isfinite(seconds) && seconds >= 0.0 && seconds <= kMaxSmoothingSeconds;
}

// Runs each check even after an earlier one has failed, so one call can return several
// diagnostics. The contract name and version are separate arguments because they are own fields of
// the window requests and not part of the common record.
std::vector<SessionDiagnostic> validate_maneuver_visual_request(const ResidentSession& session,
                                                                const ManeuverVisualCommonRequest& request,
                                                                std::string_view contract_name,
                                                                std::uint32_t contract_version,
                                                                std::string_view expected_name) {
  WindowRequestChecks checks("maneuver_visual");
  checks.check_contract(expected_name, contract_name, "Maneuver visual", kManeuverVisualRequestVersion,
                        contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  const std::string type = maneuver_visual_active_type(request.active_type);
  if (type.empty()) {
    checks.fail("maneuver_visual_active_type", "Maneuver visual request requires an active type");
  }
  const auto ids = allowed_entries(request.allowed_type_ids);
  const auto prefixes = allowed_entries(request.allowed_type_prefixes);
  // Two empty lists mean no restriction. Blank entries were dropped above, so a list holding
  // nothing but spaces counts as empty as well.
  if (!ids.empty() || !prefixes.empty()) {
    // One match in either list is enough: an exact id, or a prefix of the type. With the prefix
    // "tack" and no ids, "tack_exit" is allowed and "gybe" is not.
    const bool allowed = ids.contains(type) || std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
                           return std::string_view(type).starts_with(p);
                         });
    // An empty type matches no id and no prefix, so when a list is given it yields this diagnostic
    // in addition to the one for the missing type.
    if (!allowed) {
      checks.fail("maneuver_visual_active_type_not_allowed",
                  "Maneuver type " + type + " is not allowed by the host projection");
    }
  }
  const std::string_view draw_mode = trim(request.selected_draw_mode);
  // Compared after trimming but with case kept, so " emphasize " passes and "Emphasize" is
  // refused.
  if (std::find(kSelectedDrawModes.begin(), kSelectedDrawModes.end(), draw_mode) == kSelectedDrawModes.end()) {
    checks.fail("maneuver_visual_selected_draw_mode", "Maneuver selected draw mode must be emphasize or selected_only");
  }
  if (!std::isfinite(request.wind_angle_deg)) {
    checks.fail("maneuver_visual_wind_angle", "Maneuver visual wind angle must be finite");
  }
  if (!sail_gp_filter_valid(request.sail_gp_filter)) {
    checks.fail("maneuver_visual_sail_gp_filter", "Maneuver SailGP filter settings are invalid");
  }
  checks.check_revisions(session,
                         {request.model_revision, request.selection_revision, request.wind_revision,
                          request.maneuver_revision},
                         "Maneuver visual");
  // take is called on an rvalue, so checks is used up here and any further check has to be added
  // above this line.
  return std::move(checks).take();
}

}  // namespace bw::core
