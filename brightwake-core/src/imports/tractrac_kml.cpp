// TracTrac KML reading: document, folders and the log of one boat with derived speed and course.
#include "brightwake/core/imports/tractrac_kml.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Reads KML bytes into folders of placemarks and turns one folder into a canonical log record.
// Each placemark gives at most one row with time and position; speed and course are then derived
// from pairs of rows, which requires the rows to be sorted by time first. The folders refer to
// elements of the parsed document, so a log has to be built with the document its folder came
// from. The one-call entry at the end chains both steps for files with a single folder.
struct KmlRow {
  std::int64_t time = 0;
  double lat = 0;
  double lon = 0;
  std::optional<double> altitude;
  // Speed and course stay empty until the motion pass, and remain so where no other row lies at a
  // different time and place.
  std::optional<double> sog;
  std::optional<double> cog;
  // Place in the folder's placemark list, rejected ones included, so a gap in the numbers shows
  // where a placemark was skipped.
  std::uint64_t point_index = 0;
};

// The result is a view into `text`, which must outlive it; blank text gives an empty view.
std::string_view first_word(std::string_view text) {
  std::vector<std::string_view> words = bw::split_whitespace(text);
  return words.empty() ? std::string_view() : words.front();
}

// A row from one placemark, or nothing when its time or position does not read.
std::optional<KmlRow> placemark_row(const XmlDocument& doc, const XmlDocument::Element& placemark) {
  auto when = doc.first_element_named(placemark.inner(), "when");
  if (!when) return std::nullopt;
  auto time = parse_iso_datetime_ms(xml_element_text(doc.inner_markup(*when)));
  if (!time) return std::nullopt;
  auto coordinates = doc.first_element_named(placemark.inner(), "coordinates");
  if (!coordinates) return std::nullopt;
  // Kept in a named string because the tuple and its parts below are views into it.
  const std::string text = xml_element_text(doc.inner_markup(*coordinates));
  // Only the first coordinate tuple counts, so a placemark holding a whole line still gives one
  // row.
  std::string_view tuple = first_word(text);
  if (tuple.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Splits at each comma and keeps empty parts, so that a value never slides into its neighbour's
  // place: "12.5,,3" gives three parts.
  while (true) {
    std::size_t comma = tuple.find(',', start);
    parts.push_back(tuple.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  // Longitude stands first in KML: "12.5,55.7,3" is longitude 12.5, latitude 55.7 and altitude 3.
  auto lon = parse_finite_number_cell(parts[0]);
  auto lat = parse_finite_number_cell(parts[1]);
  if (!lon || !lat || std::fabs(*lon) > 180.0 || std::fabs(*lat) > 90.0 || (*lat == 0.0 && *lon == 0.0)) {
    return std::nullopt;
  }
  KmlRow row;
  row.time = *time;
  row.lat = *lat;
  row.lon = *lon;
  // An altitude that is missing or does not read leaves the field empty and does not cost the row.
  if (parts.size() >= 3) row.altitude = parse_finite_number_cell(parts[2]);
  return row;
}

// Speed and course from the next row with a later time and another position (else the previous one).
// Runs of equal times and equal positions are stepped over in one jump, keeping the search linear.
void derive_kml_motion(std::vector<KmlRow>& rows, std::uint32_t& sog_count, std::uint32_t& cog_count) {
  const std::size_t n = rows.size();
  // The value n stands for "no such row". For the times 0, 0, 1000, 1000, 2000 next_time becomes
  // 2, 2, 4, 4, 5 and prev_time becomes 5, 5, 1, 1, 3.
  std::vector<std::size_t> next_time(n, n), prev_time(n, n);
  // Runs from the back because a row with the same time as its successor copies the successor's
  // entry; prev_time is filled forwards for the mirrored reason.
  for (std::size_t i = n; i-- > 0;) {
    if (i + 1 < n) next_time[i] = rows[i + 1].time == rows[i].time ? next_time[i + 1] : i + 1;
  }
  for (std::size_t i = 1; i < n; ++i) prev_time[i] = rows[i - 1].time == rows[i].time ? prev_time[i - 1] : i - 1;
  // The target is one of the two rows, the earlier one in the forward search and the later one in
  // the fallback. Times are milliseconds, so 20 m in 2000 ms are 10 m/s, about 19.4 knots.
  auto apply = [&](KmlRow& target, const KmlRow& earlier, const KmlRow& later, double d) {
    double dt = static_cast<double>(later.time - earlier.time) / 1000.0;
    double sog = d / dt * kKnotsPerMetrePerSecond;
    if (std::isfinite(sog)) {
      target.sog = sog;
      sog_count = bw::saturating_add_u32(sog_count, 1);
    }
    // Course is set and counted apart from speed, as a bearing may be missing where a speed
    // exists.
    if (auto bearing = great_circle_bearing_deg(earlier.lat, earlier.lon, later.lat, later.lon)) {
      target.cog = bearing;
      cog_count = bw::saturating_add_u32(cog_count, 1);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    bool done = false;
    // Starting at the next different time keeps the time step above zero. From there j moves on
    // row by row until the position differs: with three rows at one place at 0, 1 and 2 s and a
    // fourth 30 m away at 3 s, the speeds are 10, 15 and 30 m/s.
    for (std::size_t j = next_time[i]; j < n && !done; ++j) {
      double d = great_circle_distance_m(rows[i].lat, rows[i].lon, rows[j].lat, rows[j].lon);
      if (std::isfinite(d) && d > 0) {
        apply(rows[i], rows[i], rows[j], d);
        done = true;
      }
    }
    // Rows with no later movement, such as the last one, fall back to an earlier row; row 0 has
    // none and stays without speed and course.
    if (done || i == 0) continue;
    // The index is unsigned, so after row 0 it is set to n to end the loop, where k - 1 would
    // wrap. A start value of n skips the loop.
    for (std::size_t k = prev_time[i]; k < n && !done; k = k == 0 ? n : k - 1) {
      double d = great_circle_distance_m(rows[k].lat, rows[k].lon, rows[i].lat, rows[i].lon);
      if (std::isfinite(d) && d > 0) {
        apply(rows[i], rows[k], rows[i], d);
        done = true;
      }
    }
  }
}

}  // namespace

// "Event: Spring Cup, Race: R3" gives "Spring Cup" and "R3". The event needs both markers in this
// order, while the race needs only its own, so "Race: R3" gives an empty event and "R3".
std::pair<std::string, std::string> split_kml_event_race_label(std::string_view name) {
  // Markers are searched in the lowered copy, but the text is cut from `name` at the same offsets,
  // which works because ASCII lowering keeps the length.
  const std::string lower = ascii_lower(name);
  std::string event_name, race_name;
  std::size_t event = lower.find("event:");
  std::size_t race_marker = lower.find(", race:");
  if (event != std::string::npos && race_marker != std::string::npos && event < race_marker) {
    std::size_t from = event + 6;
    if (from <= race_marker) event_name = std::string(bw::trim(name.substr(from, race_marker - from)));
  }
  std::size_t race = lower.find("race:");
  if (race != std::string::npos) race_name = std::string(bw::trim(name.substr(race + 5)));
  return {event_name, race_name};
}

Result<TracTracKmlDocument> read_tractrac_kml_document(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("TracTrac KML import bytes are empty.");
  TracTracKmlDocument out;
  // The text sits on the heap, so its address stays the same when the result is moved together
  // with the document built from it.
  out.text = std::make_unique<std::string>(
      bw::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  const XmlDocument& doc = out.doc.emplace(*out.text);
  auto root = doc.first_element_named(doc.all(), "kml");
  if (!root) return fail("Invalid TracTrac KML root element.");
  // The search narrows to the document element if there is one; otherwise it covers the root and
  // the document name stays empty.
  XmlDocument::Range scope = root->inner();
  if (auto document = doc.first_element_named(scope, "document")) {
    scope = document->inner();
    out.documentName = doc.child_text(scope, "name");
  }
  auto [event_name, race_name] = split_kml_event_race_label(out.documentName);
  out.eventName = event_name;
  std::string trimmed_document(bw::trim(out.documentName));
  // The race name is preferred, then the whole trimmed document name, then the fixed text:
  // "Practice" has no race marker and becomes the title itself.
  out.title = !race_name.empty() ? race_name : !trimmed_document.empty() ? trimmed_document : "No Title";
  out.comments = out.eventName;
  for (const auto& folder : doc.elements_named(scope, "folder")) {
    auto placemarks = doc.elements_named(folder.inner(), "placemark");
    // Folders without placemarks form no group, so group positions count only folders with points.
    if (placemarks.empty()) continue;
    out.groups.push_back({std::string(bw::trim(doc.child_text(folder.inner(), "name"))), std::move(placemarks)});
  }
  // Placemarks outside folders are used only when no folder has any; they then form one group
  // without a name.
  if (out.groups.empty()) {
    auto placemarks = doc.elements_named(scope, "placemark");
    // A document that reads successfully therefore has at least one group.
    if (placemarks.empty()) return fail("TracTrac KML contains no placemark points.");
    out.groups.push_back({std::string(), std::move(placemarks)});
  }
  return out;
}

Result<CanonicalImportRecord> build_tractrac_kml_log(const XmlDocument& doc, const KmlFolderGroup& group,
                                                     std::uint64_t folder_index, std::uint64_t folder_count,
                                                     std::string_view document_name, std::string_view event_name,
                                                     std::string_view title, std::string_view comments,
                                                     std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch) {
  std::vector<KmlRow> rows;
  std::uint32_t rejected = 0;
  for (std::size_t p = 0; p < group.placemarks.size(); ++p) {
    auto row = placemark_row(doc, group.placemarks[p]);
    if (!row) {
      // A bad placemark is counted and skipped; the build fails only when no row is left.
      rejected = bw::saturating_add_u32(rejected, 1);
      continue;
    }
    row->point_index = p;
    rows.push_back(*row);
  }
  if (rows.empty()) {
    return fail("TracTrac KML has no valid rows: placemarks=" + std::to_string(group.placemarks.size()) +
                ", skipped invalid core rows=" + std::to_string(rejected) + ".");
  }
  // The motion pass relies on this order: equal times must be neighbours and later rows must not
  // be earlier in time. Stable sorting keeps file order among equal times.
  std::stable_sort(rows.begin(), rows.end(), [](const KmlRow& a, const KmlRow& b) { return a.time < b.time; });
  std::uint32_t sog_count = 0, cog_count = 0;
  derive_kml_motion(rows, sog_count, cog_count);

  const std::string folder_label(bw::trim(group.name));
  std::string log_title(title);
  // The folder name tells several logs of one file apart: title "R3" and folder "Blue" give "R3 -
  // Blue" with two folders, but plain "R3" with one.
  if (!folder_label.empty() && folder_count > 1) log_title += " - " + folder_label;
  json::Array header_lines;
  if (!folder_label.empty()) header_lines.emplace_back("#Team:" + folder_label);
  header_lines.emplace_back("#Source:TracTrac KML");
  if (auto e = bw::trim(event_name); !e.empty()) header_lines.emplace_back("#Event:" + std::string(e));
  if (auto t = bw::trim(log_title); !t.empty()) header_lines.emplace_back("#Title:" + std::string(t));
  if (auto c = bw::trim(comments); !c.empty()) header_lines.emplace_back("#Comments:" + std::string(c));

  CanonicalImportRecord record;
  const std::size_t n = rows.size();
  std::vector<double> ts(n), lat(n), lon(n);
  // Scratch column shared by the calls of `push`, each of which overwrites all n cells, so nothing
  // is left from the column before.
  std::vector<std::optional<double>> column(n);
  for (std::size_t r = 0; r < n; ++r) {
    ts[r] = static_cast<double>(rows[r].time);
    lat[r] = rows[r].lat;
    lon[r] = rows[r].lon;
  }
  auto push = [&](const char* key, auto getter) {
    for (std::size_t r = 0; r < n; ++r) column[r] = getter(rows[r]);
    add_optional_float32_value_column(key, column, record.schemaColumns, record.valueColumns);
  };
  push("altitude", [](const KmlRow& r) { return r.altitude; });
  push("sog", [](const KmlRow& r) { return r.sog; });
  push("cog", [](const KmlRow& r) { return r.cog; });
  // Heading repeats the derived course, as the rows carry no heading of their own.
  push("heading", [](const KmlRow& r) { return r.cog; });
  // The same folder index in each row.
  push("track_index", [&](const KmlRow&) { return std::optional<double>(static_cast<double>(folder_index)); });
  push("point_index", [](const KmlRow& r) { return std::optional<double>(static_cast<double>(r.point_index)); });
  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  record.rowCount = static_cast<std::uint32_t>(n);

  json::Object diagnostics;
  diagnostics.insert("sourceFormat", "tractrac_kml");
  diagnostics.insert("documentName", std::string(document_name));
  diagnostics.insert("folderName", folder_label);
  diagnostics.insert("folderIndex", folder_index);
  diagnostics.insert("folderCount", folder_count);
  diagnostics.insert("placemarks", static_cast<std::uint64_t>(group.placemarks.size()));
  diagnostics.insert("rows", static_cast<std::uint64_t>(n));
  diagnostics.insert("skippedInvalidCoreRows", rejected);
  diagnostics.insert("derivedSogCount", sog_count);
  diagnostics.insert("derivedCogCount", cog_count);
  diagnostics.insert("valueColumns", static_cast<std::uint64_t>(record.valueColumns.size()));

  // Both columns hold the great-circle bearing computed above, hence the same reference for both.
  const BearingSourceValue bearings[] = {{"cog", "true", std::nullopt}, {"heading", "true", std::nullopt}};
  json::Object meta;
  meta.insert("fileSource", "TracTrac KML");
  meta.insert("headerTitle", log_title);
  meta.insert("logName", log_title);
  meta.insert("headerComments", std::string(comments));
  meta.insert("headerLines", std::move(header_lines));
  // An empty event or team name is stored as null and not as an empty string.
  meta.insert("eventName", event_name.empty() ? json::Value() : json::Value(event_name));
  meta.insert("teamName", folder_label.empty() ? json::Value() : json::Value(folder_label));
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("firstTs", rows.front().time);
  meta.insert("lastTs", rows.back().time);
  meta.insert("firstLat", rows.front().lat);
  meta.insert("firstLon", rows.front().lon);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isSailGpCsv", false);
  meta.insert("isKml", true);
  meta.insert("sourceFormat", "tractrac_kml");
  meta.insert("importProviderId", "kml");
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  // Copied here and moved into the record further down, so this line has to come first.
  meta.insert("parseDiagnostics", diagnostics);
  record.meta = json::Value(std::move(meta));
  // Applied after the metadata is complete, so the patch meets the derived entries too.
  if (metadata_patch) record.meta = merge_json_object(std::move(record.meta), std::move(*metadata_patch));
  record.diagnostics = json::Value(std::move(diagnostics));
  return record;
}

Result<CanonicalImportRecord> parse_tractrac_kml(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                 std::optional<json::Value> metadata_patch) {
  auto document = read_tractrac_kml_document(bytes);
  if (!document.ok()) return std::move(document).failure();
  const TracTracKmlDocument& d = *document;
  // Reading already fails without groups, so this turns away files with more than one.
  if (d.groups.size() != 1) {
    return fail("TracTrac KML contains " + std::to_string(d.groups.size()) +
                " folder outputs; native split outputs are required.");
  }
  // Index 0 of 1 keeps the folder name out of the title.
  return build_tractrac_kml_log(*d.doc, d.groups.front(), 0, 1, d.documentName, d.eventName, d.title, d.comments,
                                file_name, std::move(metadata_patch));
}

}  // namespace bw::core
