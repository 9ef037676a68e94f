// CSV import profiles: the normaliser of the stored list and the inspection with profiles.
#include "brightwake/host/csv_import/csv_import_profiles.h"

#include <algorithm>
#include <set>
#include <string>

#include "brightwake/core/imports/universal_csv/csv_binding.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_inspection.h"
#include "brightwake/json/record.h"

namespace bw::host {

// Cleans a remembered list of CSV mappings and inspects a CSV file with their help. The request's
// optional members are laid out as one loose JSON object, which the inspection then works through
// in a fixed order: an explicit mapping, then the saved mappings from the end of their list, then
// plain detection. Saved mappings pass through the normaliser first, so the search sees a capped
// list with one entry for each layout. Nothing is remembered between calls except the record spec.
const json::RecordSpec& InspectUniversalCsvRequest::json_record() {
  using json::field;
  using R = InspectUniversalCsvRequest;
  static const json::RecordSpec record_spec("InspectUniversalCsvRequest", {
      field("bytes", &R::bytes),
      field("sourceModifiedAtMs", &R::sourceModifiedAtMs),
      field("csvMapping", &R::csvMapping),
      field("savedMappings", &R::savedMappings),
  });
  return record_spec;
}

namespace {

constexpr const char* kRememberedNoLongerFits = "The remembered format no longer fits this file; check the detected fields.";

bool is_state(const json::Value& inspection, std::string_view state) {
  const json::Value& v = core::csv_member(inspection, "state");
  return v.is_string() && v.as_string() == state;
}

// Both callers come here after a mapping has failed to give a usable result. Plain detection then
// supplies the fields, but the state is set to "needs-resolution" so that the guess does not pass
// as settled; "unsupported" is left standing.
json::Value automatic_needing_resolution(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> modified) {
  json::Value inspection = core::inspect_universal_csv(bytes, modified);
  if (!is_state(inspection, "unsupported")) inspection.as_object().insert("state", "needs-resolution");
  return inspection;
}

}  // namespace

// The list is walked from its end, so among entries with the same layout the last one wins, and
// the cap drops entries from the front. Input without a "profiles" array gives an empty list, not
// an error.
json::Value normalize_csv_import_profiles(const json::Value& input) {
  const json::Value& list = core::csv_member(input, "profiles");
  json::Array kept;
  if (list.is_array()) {
    std::set<std::string> taken;
    const json::Array& candidates = list.as_array();
    for (auto it = candidates.rbegin(); it != candidates.rend() && kept.size() < kMaxCsvImportProfiles; ++it) {
      const json::Value& layout = core::csv_member(*it, "layoutFingerprint");
      if (!layout.is_string() || layout.as_string().empty()) continue;
      const json::Value& version = core::csv_member(*it, "contractVersion");
      if (!version.is_unsigned() || version.as_unsigned() != 1) continue;
      // Marked as taken only after the version check, so an entry of another version does not
      // block an earlier usable one with the same layout.
      if (!taken.insert(layout.as_string()).second) continue;
      json::Value profile = *it;
      json::Object& object = profile.as_object();
      // These members describe one source file rather than its layout, so they are dropped before
      // the mapping is kept for other files; the timestamp part below is stripped in the same way.
      for (const char* key : {"sourceFingerprint", "sourceModifiedAtMs", "preview", "reasons"}) object.erase(key);
      if (json::Value* timestamp = object.find("timestamp"); timestamp != nullptr && timestamp->is_object()) {
        for (const char* key : {"sourceModifiedAtMs", "anchorMs", "fileDate", "startTimestampMs"}) {
          timestamp->as_object().erase(key);
        }
      }
      kept.push_back(std::move(profile));
    }
  }
  // Back to the order of the input: layouts A1, B, A2, where A1 and A2 share a fingerprint, are
  // collected as A2, B and answered as B, A2.
  std::reverse(kept.begin(), kept.end());
  return json::make_object({{"contractName", "BrightwakeCsvImportProfiles"},
                            {"contractVersion", std::uint64_t{1}},
                            {"profiles", std::move(kept)}});
}

json::Value inspect_csv_with_profiles(std::span<const std::uint8_t> bytes, const json::Value& request) {
  std::optional<std::int64_t> modified;
  const json::Value& time = core::csv_member(request, "sourceModifiedAtMs");
  if (time.is_signed()) modified = time.as_signed();
  // An unsigned time above INT64_MAX leaves the time empty instead of wrapping to a negative one.
  if (time.is_unsigned() && time.as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
    modified = static_cast<std::int64_t>(time.as_unsigned());
  }

  const json::Value& explicit_mapping = core::csv_member(request, "csvMapping");
  // An explicit mapping settles the call either way: if it does not bind, the bind error becomes
  // the reason and the saved mappings are not tried.
  if (explicit_mapping.is_object()) {
    auto bound = core::bind_csv_mapping_to_source(bytes, explicit_mapping);
    if (bound) return core::preview_universal_csv_mapping(bytes, modified, std::move(bound).value());
    json::Value inspection = automatic_needing_resolution(bytes, modified);
    inspection.as_object().insert("reasons", json::Array{json::Value(std::move(bound).error())});
    return inspection;
  }

  const json::Value profiles =
      normalize_csv_import_profiles(json::make_object({{"profiles", core::csv_member(request, "savedMappings")}}));
  // The normaliser writes "profiles" as an array on every path, so the pointer needs no null test.
  const json::Array& list = profiles.find("profiles")->as_array();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto bound = core::bind_csv_mapping_to_source(bytes, *it);
    if (!bound) continue;
    json::Value preview = core::preview_universal_csv_mapping(bytes, modified, std::move(bound).value());
    if (is_state(preview, "ready")) {
      preview.as_object().insert("usedSavedMapping", true);
      return preview;
    }
    // The first mapping that binds ends the search even when its preview is not ready; mappings
    // earlier in the list are then not tried. Those that do not bind are passed over silently.
    json::Value inspection = automatic_needing_resolution(bytes, modified);
    if (json::Value* reasons = inspection.as_object().find("reasons"); reasons != nullptr && reasons->is_array()) {
      reasons->as_array().emplace_back(kRememberedNoLongerFits);
    }
    return inspection;
  }
  return core::inspect_universal_csv(bytes, modified);
}

// Takes the request by value so that the mappings can be moved out of it, while the bytes stay in
// place for the inspection. Absent options become JSON null, which the inspection treats like a
// missing time, mapping or list.
json::Value handle_inspect_universal_csv(InspectUniversalCsvRequest request) {
  const json::Value options = json::make_object(
      {{"sourceModifiedAtMs", request.sourceModifiedAtMs ? json::Value(*request.sourceModifiedAtMs) : json::Value()},
       {"csvMapping", request.csvMapping ? std::move(*request.csvMapping) : json::Value()},
       {"savedMappings", request.savedMappings ? std::move(*request.savedMappings) : json::Value()}});
  return inspect_csv_with_profiles(request.bytes, options);
}

}  // namespace bw::host
