// SailLogger CSV of the phone app: a "#Key: value" preamble with team and boat number, then a track
// header keyed by the common alias rule.
#include <algorithm>
#include <unordered_set>

#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Reads a phone log by matching its header and preamble, then passes it to the shared CSV
// finalizer. parse_saillogger_csv maps the header cells to canonical keys, collects the preamble
// above them and asks is_saillogger_ios_layout whether the two together fit. read_hash_preamble
// also serves the SailLogger2 parser, so its rules affect both formats.
constexpr CsvProviderIdentity kSailLogger{"saillogger-csv", "saillogger", "SailLogger CSV", "isSailLoggerCsv"};
constexpr std::string_view kSailLoggerRequiredKeys[] = {"timestamp", "latitude", "longitude", "sog",
                                                        "cog",       "heel",     "pitch"};

// Points into the caller's struct, so the result is valid just as long as that struct. Keys are
// matched with exact case; unknown ones give null and are ignored.
std::optional<std::string>* preamble_slot(HashPreamble& p, std::string_view key) {
  if (key == "Source") return &p.source;
  if (key == "Type") return &p.type;
  if (key == "FormatVersion") return &p.formatVersion;
  if (key == "SessionID") return &p.sessionId;
  if (key == "Team") return &p.team;
  if (key == "BoatNo") return &p.boatNo;
  if (key == "Class") return &p.sailingClass;
  if (key == "StartTime") return &p.startTime;
  if (key == "LoggingHz") return &p.loggingHz;
  if (key == "Interpolation") return &p.interpolation;
  if (key == "Platform") return &p.platform;
  if (key == "AppVersion") return &p.appVersion;
  return nullptr;
}

}  // namespace

HashPreamble read_hash_preamble(std::span<const std::string_view> lines, std::size_t count) {
  HashPreamble out;
  // The count is capped because first() needs it to be no larger than the span.
  for_each_preamble_entry(lines.first(std::min(count, lines.size())), [&](std::string_view key, std::string_view value) {
    std::optional<std::string>* slot = preamble_slot(out, key);
    // The first value of a key wins, unlike in the generic track preamble. The text is copied, so
    // the result does not depend on the lines.
    if (slot && !*slot) *slot = std::string(value);
  });
  return out;
}

// Expects canonical keys, not raw header cells. Their order is free and extra columns are allowed.
// The required keys alone are not enough, as other track files may have them too: a
// "position_source" column or the exact Source text must confirm the origin.
bool is_saillogger_ios_layout(std::span<const std::string> headers, std::string_view source) {
  const std::unordered_set<std::string_view> names(headers.begin(), headers.end());
  for (std::string_view key : kSailLoggerRequiredKeys) {
    if (!names.contains(key)) return false;
  }
  return names.contains("position_source") || bw::trim(source) == "SailLogger iOS";
}

Result<CanonicalImportRecord> parse_saillogger_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  auto frame = read_csv_frame_header(bytes, kSailLogger.label);
  if (!frame.ok()) return std::move(frame).failure();
  std::vector<std::string> keys;
  for (const auto& cell : frame->rawCells) keys.push_back(canonical_track_header(cell));
  const HashPreamble preamble = read_hash_preamble(frame->csv.lines, frame->headerLine);
  if (!is_saillogger_ios_layout(keys, preamble.source.value_or(std::string()))) {
    return fail("CSV is not SailLogger CSV: missing SailLogger column signature.");
  }

  json::Object meta;
  if (preamble.team) meta.insert("teamName", *preamble.team);
  // The text is kept as "boatNo" even when it gives no positive number; "boatNumber" is then left
  // out.
  if (preamble.boatNo) {
    if (auto number = parse_positive_boat_number(*preamble.boatNo)) meta.insert("boatNumber", *number);
    meta.insert("boatNo", *preamble.boatNo);
  }
  CsvFinalizeRequest request = csv_frame_request(
      kSailLogger, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  request.extraColumns = speed_course_fallbacks(keys, frame->rawCells, false);
  request.extraMetadata = json::Value(std::move(meta));
  // Moved here because the layout check and the fallbacks above still read the keys.
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core
