// Analysis and inspection of arbitrary CSV tables.
#include "brightwake/core/imports/universal_csv/csv_inspection.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "brightwake/core/imports/universal_csv/csv_binding.h"
#include "brightwake/core/imports/universal_csv/csv_candidates.h"
#include "brightwake/core/imports/universal_csv/csv_field.h"
#include "brightwake/core/imports/universal_csv/csv_import.h"
#include "brightwake/core/imports/universal_csv/csv_ranking.h"
#include "brightwake/core/imports/universal_csv/csv_text.h"
#include "brightwake/core/imports/universal_csv/csv_time.h"

namespace bw::core {

namespace {

// Turns raw CSV bytes into a JSON inspection document and, once a mapping is settled, into an
// imported record. The analysis detects the table, samples its rows, collects and ranks column
// candidates, then lets a trial import of the whole table confirm a confident proposal. A wrapper
// turns an analysis failure into an "unsupported" document, so its callers get a document either
// way. The mapping preview lays the result of a caller's own mapping over that document, and the
// import entry point accepts a proposal without a caller's mapping when its state is "ready". The
// calls share no mutable state, but within the analysis the steps build on one another and some
// values are moved out at the end.
constexpr std::size_t kMaxSamples = 96;
// Upper bound for both previews: the analysis takes points from the first samples, the mapping
// preview from the first imported rows.
constexpr std::size_t kPreviewPoints = 12;
constexpr const char* kPreviewFileName = "preview.csv";

// Formats that one column can carry alone. "components" and "gps-week-seconds" are absent here and
// join the format names in build_field_formats.
constexpr std::string_view kPerColumnTimeFormats[] = {
    "unix-s", "unix-ms", "unix-us", "unix-ns", "iso", "day-first", "month-first", "compact", "excel-1900",
    "excel-1904", "time-only", "hhmmss", "elapsed-s", "elapsed-ms", "fit-s", "julian", "mjd", "custom"};
constexpr std::string_view kPerColumnPositionFormats[] = {"degrees", "dms",      "nmea",    "radians",
                                                           "e7",      "e6",       "semicircles", "pair-lat",
                                                           "pair-lon", "wkt-lat", "wkt-lon"};
// The keys listed here must keep "cog" and "heading": the analysis looks both up in the options
// and dereferences the result without a check.
constexpr std::string_view kAngleChannels[] = {"cog", "heading", "heel", "pitch"};

// Drops the scores but keeps the candidates' order, so collected candidates come before the
// generic options appended later.
json::Array field_mappings_of(const std::vector<CsvFieldCandidate>& candidates) {
  json::Array out;
  out.reserve(candidates.size());
  for (const CsvFieldCandidate& c : candidates) out.push_back(c.field);
  return out;
}

// Appends one-column field_mappings of every column and format that the list does not hold yet.
void append_column_options(json::Array& options, std::size_t column_count, std::span<const std::string_view> formats) {
  // Keyed by column and format, so the lookup below does not have to compare whole JSON values for
  // each new option.
  std::set<std::pair<std::size_t, std::string>> present;
  for (const json::Value& field_mapping : options) {
    const auto columns = csv_field_columns(field_mapping);
    const json::Value& format = csv_member(field_mapping, "format");
    const json::Value* raw_columns = field_mapping.find("columns");
    // Only a field_mapping of exactly {"columns": [c], "format"} can equal a new one.
    if (columns.size() == 1 && format.is_string() && field_mapping.as_object().size() == 2 && raw_columns->as_array().size() == 1) {
      present.emplace(columns[0], format.as_string());
    }
  }
  // With 3 columns and the 11 position formats this makes 33 combinations; if the list already
  // holds plain "degrees" for column 0, it appends 32.
  for (std::size_t c = 0; c < column_count; ++c) {
    const std::size_t columns[] = {c};
    for (const std::string_view format : formats) {
      if (present.contains({c, std::string(format)})) continue;
      options.push_back(make_csv_field_spec(columns, format));
    }
  }
}

// The set both removes repeats and sorts the names. Names in `extra` appear even when no option
// uses them, so a format can be chosen that no candidate suggested.
json::Array sorted_formats(const json::Array& options, std::span<const std::string_view> extra) {
  std::set<std::string> formats(extra.begin(), extra.end());
  for (const json::Value& field_mapping : options) {
    const json::Value& format = csv_member(field_mapping, "format");
    if (format.is_string()) formats.insert(format.as_string());
  }
  json::Array out;
  for (const std::string& f : formats) out.emplace_back(f);
  return out;
}

// Tells the user which date or zone was assumed for formats that do not fix an instant by
// themselves. Other formats, such as "unix-s", and a mapping without a format text give an empty
// string.
std::string time_assumption(const json::Value& mapping) {
  const json::Value& format = csv_member(csv_member(mapping, "timestamp"), "format");
  if (!format.is_string()) return {};
  const std::string& f = format.as_string();
  if (f == "iso" || f == "day-first" || f == "month-first" || f == "compact" || f == "components") {
    return "Timestamps without an explicit offset use UTC.";
  }
  if (f == "time-only" || f == "hhmmss") return "Recording date uses the source file modification date in UTC unless corrected.";
  if (f == "elapsed-s" || f == "elapsed-ms") return "Recording start uses the source file modification timestamp unless corrected.";
  return {};
}

json::Value time_range(json::Value first, json::Value last) {
  return json::make_object({{"firstTimestampMs", std::move(first)}, {"lastTimestampMs", std::move(last)}});
}

// A row whose time could not be read becomes JSON null instead of a made-up number.
json::Value optional_time(std::optional<std::int64_t> t) { return t ? json::Value(*t) : json::Value(); }

json::Value reasons_of(std::string reason) { return json::Array{json::Value(std::move(reason))}; }

// Lists what a user may pick for each field: first what the values suggested, then the generic
// combinations. The result depends on the column count, not on whether a choice would parse.
json::Object build_field_options(const CsvFieldCandidates& candidates, std::size_t column_count) {
  json::Array timestamp = field_mappings_of(candidates.time);
  append_column_options(timestamp, column_count, kPerColumnTimeFormats);
  // Both orders of a pair are offered, because the position in `columns` tells the two values
  // apart: 4 columns give 12 pairs, with (0,1) and (1,0) among them.
  for (std::size_t a = 0; a < column_count; ++a) {
    for (std::size_t b = 0; b < column_count; ++b) {
      if (a == b) continue;
      const std::size_t columns[] = {a, b};
      timestamp.push_back(make_csv_field_spec(columns, "gps-week-seconds"));
    }
  }
  json::Array latitude = field_mappings_of(candidates.latitude);
  append_column_options(latitude, column_count, kPerColumnPositionFormats);
  json::Array longitude = field_mappings_of(candidates.longitude);
  append_column_options(longitude, column_count, kPerColumnPositionFormats);
  // Two entries per column, degrees before radians, so 3 columns give 6. Values play no part here;
  // the evidence reorders the course lists later.
  json::Array angles;
  for (std::size_t c = 0; c < column_count; ++c) {
    const std::size_t columns[] = {c};
    angles.push_back(make_csv_field_spec(columns, "degrees"));
    angles.push_back(make_csv_field_spec(columns, "radians"));
  }
  json::Object options;
  options.insert("timestamp", std::move(timestamp));
  options.insert("latitude", std::move(latitude));
  options.insert("longitude", std::move(longitude));
  // `angles` is passed without a move because every channel in the loop needs the full list.
  // Reordering "cog" later must leave "heel" as it is.
  for (const std::string_view channel : kAngleChannels) options.insert(std::string(channel), angles);
  return options;
}

// Derives the format names from the finished option lists, so it has to run before those lists are
// moved into the document.
json::Object build_field_formats(const json::Object& options) {
  static constexpr std::string_view kTimeExtra[] = {"components", "gps-week-seconds"};
  static constexpr std::string_view kPositionExtra[] = {"degrees-hemisphere"};
  json::Object formats;
  for (const auto& [name, list] : options) {
    // Stays empty for the angle channels, which therefore show just the formats their options
    // contain.
    std::span<const std::string_view> extra;
    if (name == "timestamp") extra = kTimeExtra;
    else if (name == "latitude" || name == "longitude") extra = kPositionExtra;
    formats.insert(name, sorted_formats(list.as_array(), extra));
  }
  return formats;
}

// Moves the evidence fields to the front of a course option list, in evidence order, each once.
void lead_with_evidence(json::Array& options, const std::vector<json::Value>& evidence) {
  // Walking backwards while inserting at the front restores the evidence order. With evidence E1,
  // E2 and options A, E2, B, E1, the list becomes E2, A, B, E1 and then E1, E2, A, B.
  for (auto it = evidence.rbegin(); it != evidence.rend(); ++it) {
    const json::Value& field = csv_member(*it, "field");
    // Erasing before inserting prevents a second copy. `field` refers into the evidence, not into
    // `options`, so the erase cannot invalidate it.
    std::erase(options, field);
    options.insert(options.begin(), field);
  }
}

}  // namespace

// Fails when no table is found, fewer than two data rows exist, the layout is long-form or several
// tracks are mixed. Past those checks, finding no interpretation is not a failure but a
// "needs-resolution" document. The bytes must stay alive throughout, since decoded UTF-8 text is a
// view of them.
Result<json::Value> analyze_universal_csv(std::span<const std::uint8_t> bytes,
                                          std::optional<std::int64_t> source_modified_ms) {
  auto detected = detect_csv_table_layout(bytes);
  if (!detected) return detected.failure();
  const CsvTableLayout& table = *detected;
  const std::size_t data_start = table.startRow + (table.hasHeader ? 1 : 0);
  // The comparison comes before the subtraction because the sizes are unsigned: a header on the
  // last row would otherwise not give 0 but, for a start beyond the end, a huge count.
  const std::size_t data_count = data_start < table.rows.size() ? table.rows.size() - data_start : 0;
  std::vector<std::string> headers;
  if (table.hasHeader) {
    headers = table.firstRow;
  } else {
    // Placeholder names count from 1, while the column indexes in mappings count from 0: "Column
    // 1" is index 0.
    for (std::size_t i = 0; i < table.firstRow.size(); ++i) headers.push_back("Column " + std::to_string(i + 1));
  }
  const CsvColumnNames names = csv_column_names(std::move(headers));
  const std::size_t column_count = names.headers.size();
  // Only the sample rows are read into texts; the rest of the table stays in the decoded text.
  const std::size_t sample_count = std::min(data_count, kMaxSamples);
  std::vector<CsvRow> sample_rows;
  sample_rows.reserve(sample_count);
  for (std::size_t k = 0; k < sample_count; ++k) {
    // Small tables are taken whole; larger ones are sampled evenly with both ends included. For
    // 1000 data rows, k = 1 gives 999 / 95 = 10 and k = 95 gives row 999. Above 96 rows the step
    // is more than one row, so no row repeats and file order is kept.
    const std::size_t d = data_count <= kMaxSamples ? k : k * (data_count - 1) / (kMaxSamples - 1);
    sample_rows.push_back(table.rows.row(data_start + d));
  }
  const CsvSampleRows samples(sample_rows.begin(), sample_rows.end());

  // Besides giving chronology something to compare, this guarantees that `samples.front()` and
  // `samples.back()` exist for the time range below.
  if (sample_count < 2) return fail("At least two telemetry rows are needed to identify this file.");
  const auto has_clean_name = [&](std::initializer_list<std::string_view> wanted) {
    return std::any_of(names.clean.begin(), names.clean.end(), [&](const std::string& n) {
      return std::find(wanted.begin(), wanted.end(), n) != wanted.end();
    });
  };
  // Both kinds of column must be present. A table with just a "value" column passes, because that
  // name alone does not show that channels are stacked in rows.
  if (has_clean_name({"metric", "channel", "variable", "channel_name"}) && has_clean_name({"value"})) {
    return fail("Long-form channel/value telemetry needs alignment before CSV import.");
  }
  // Looks at the whole table rather than the samples, since a second track could lie between
  // sampled rows.
  if (csv_has_several_tracks(names.headers, table.rows, data_start)) {
    return fail("CSV contains multiple boats or tracks. Split it into one file per boat before importing.");
  }

  const CsvFieldCandidates candidates = collect_csv_field_candidates(names, samples, source_modified_ms);
  // Built from the full candidate lists. The ranking shortens its own copy, so a low-scoring
  // candidate is still offered for manual choice.
  json::Object field_options = build_field_options(candidates, column_count);
  json::Object field_formats = build_field_formats(field_options);

  CsvTableFacts facts;
  facts.sourceFingerprint = csv_source_fingerprint(bytes);
  facts.layoutFingerprint = csv_layout_fingerprint(table);
  facts.delimiter = table.delimiter;
  // Signed on purpose: -1 stands for a table without a header, as 0 is a valid header row.
  facts.headerRow = table.hasHeader ? static_cast<std::int64_t>(table.startRow) : -1;
  facts.dataStartRow = data_start;
  CsvRanking ranking = rank_csv_interpretations(candidates, names, samples, source_modified_ms, facts);
  // Takes a copy of the best mapping, because the mappings themselves are moved into
  // `alternatives` further down. Without an interpretation a blank mapping lets the remaining
  // steps run unchanged.
  json::Value proposed = ranking.interpretations.empty()
                             ? blank_csv_mapping(facts.sourceFingerprint, facts.layoutFingerprint, table.delimiter,
                                                 table.hasHeader, table.startRow, data_start)
                             : ranking.interpretations.front().mapping;

  const std::vector<json::Value> evidence = collect_angular_evidence(proposed, column_count, samples, source_modified_ms);
  // The evidence compares a column with the course over the positions, which says nothing about
  // heel or pitch, so those lists keep their order.
  for (const std::string_view channel : {"cog", "heading"}) {
    lead_with_evidence(field_options.find(channel)->as_array(), evidence);
  }

  json::Array preview;
  // The points come from the spread-out samples, not from consecutive rows: with 1000 data rows
  // the twelfth sample is data row 115. Samples that give no point are skipped, so fewer than 12
  // may appear.
  for (std::size_t k = 0; k < std::min(sample_count, kPreviewPoints); ++k) {
    if (auto point = csv_preview_point(proposed, samples[k], source_modified_ms)) preview.push_back(std::move(*point));
  }
  // Starts from the cautious state; it becomes "ready" when the ranking is confident, and the
  // trial import below can still take that back.
  std::string state = "needs-resolution";
  std::string reason = "Select timestamp, latitude and longitude columns and formats.";
  if (!ranking.interpretations.empty()) {
    if (ranking.confident) {
      state = "ready";
      reason = "Detected from values, chronology and position continuity.";
    } else {
      reason = "More than one interpretation fits. Choose the correct track and time format.";
    }
  }
  json::Array alternatives;
  // The best interpretation stays in the list as its first entry, so the proposal is also among
  // the alternatives. After this loop the mappings in `ranking` are moved from.
  for (CsvInterpretation& interpretation : ranking.interpretations) alternatives.push_back(std::move(interpretation.mapping));

  json::Object doc;
  doc.insert("contractName", "BrightwakeCsvInspection");
  doc.insert("contractVersion", std::uint64_t{1});
  doc.insert("state", state);
  json::Array columns;
  for (const std::string& header : names.headers) columns.emplace_back(header);
  doc.insert("columns", std::move(columns));
  doc.insert("fieldOptions", std::move(field_options));
  doc.insert("fieldFormats", std::move(field_formats));
  doc.insert("angularEvidence", json::Array(evidence.begin(), evidence.end()));
  doc.insert("formatParameters",
             json::make_object({{"custom", json::Array{json::Value("epochMs"), json::Value("unitMillis")}},
                                {"gps-week-seconds", json::Array{json::Value("gpsUtcOffsetSeconds")}},
                                {"time-only", json::Array{json::Value("anchorMs")}},
                                {"elapsed-s", json::Array{json::Value("anchorMs")}}}));
  doc.insert("alternatives", std::move(alternatives));
  doc.insert("reasons", reasons_of(reason));
  doc.insert("preview", std::move(preview));
  // Provisional range from the first and last sample, which are the first and last data rows.
  // Either end is null if its time does not parse; a successful trial import replaces both.
  doc.insert("timeRange", time_range(optional_time(parse_row_timestamp(proposed, samples.front(), source_modified_ms)),
                                     optional_time(parse_row_timestamp(proposed, samples.back(), source_modified_ms))));
  doc.insert("timeAssumption", time_assumption(proposed));

  // The samples alone do not earn "ready": the proposal must also import the whole table. `table`
  // refers into `detected`, which is moved away here, so nothing after this point may use it.
  if (state == "ready") {
    // The import detects nothing again: the table and the hash of these bytes are at hand.
    auto imported = import_universal_csv_table_with_mapping(bytes, std::move(detected).value(), facts.sourceFingerprint,
                                                            kPreviewFileName, source_modified_ms, proposed, std::nullopt);
    if (!imported) {
      // Replaces the state and reason stored earlier, so it needs `insert` to overwrite an
      // existing key. The local `state` keeps its old text.
      doc.insert("state", "needs-resolution");
      doc.insert("reasons", reasons_of(imported.error()));
    } else {
      // The row counts exist just when the trial import succeeded, so a reader has to expect
      // documents without them.
      doc.insert("usableRows", static_cast<std::uint64_t>(imported->rowCount));
      doc.insert("rejectedRows", csv_member(imported->diagnostics, "rejectedRows"));
      doc.insert("timeRange", time_range(csv_member(imported->meta, "firstTs"), csv_member(imported->meta, "lastTs")));
    }
  }
  // Moved in last, because the preview, the time range, the time assumption and the trial import
  // all read `proposed` before.
  doc.insert("proposedMapping", std::move(proposed));
  return json::Value(std::move(doc));
}

// Gives a failed analysis the same basic shape as a successful one, with the error as its reason.
// Such a document has a null proposal and no field options, so readers should look at "state"
// first.
json::Value inspect_universal_csv(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> source_modified_ms) {
  auto analysed = analyze_universal_csv(bytes, source_modified_ms);
  if (analysed) return std::move(analysed).value();
  json::Object doc;
  doc.insert("contractName", "BrightwakeCsvInspection");
  doc.insert("contractVersion", std::uint64_t{1});
  doc.insert("state", "unsupported");
  doc.insert("columns", json::Array());
  doc.insert("alternatives", json::Array());
  doc.insert("proposedMapping", nullptr);
  doc.insert("reasons", reasons_of(std::move(analysed).error()));
  doc.insert("preview", json::Array());
  return json::Value(std::move(doc));
}

// Checks a mapping chosen by the user. The inspection still supplies columns, options and
// alternatives, while state, preview and counts come from importing with that mapping.
json::Value preview_universal_csv_mapping(std::span<const std::uint8_t> bytes,
                                          std::optional<std::int64_t> source_modified_ms, json::Value mapping) {
  // Done before the import so that the mapping tested and the mapping returned carry the same time
  // anchor.
  fill_csv_time_anchor(mapping, source_modified_ms);
  json::Value doc = inspect_universal_csv(bytes, source_modified_ms);
  json::Object& out = doc.as_object();
  // `mapping` is not moved here, since the time assumption and the returned proposal still need
  // it.
  auto imported = import_universal_csv_with_mapping(bytes, kPreviewFileName, source_modified_ms, mapping, std::nullopt);
  // On failure the state and reasons change; the proposal and preview from the inspection stay in
  // the document.
  if (!imported) {
    out.insert("state", "needs-resolution");
    out.insert("reasons", reasons_of(std::move(imported).error()));
    return doc;
  }
  const CanonicalImportRecord& log = *imported;
  json::Array preview;
  for (std::size_t i = 0; i < std::min<std::size_t>(log.rowCount, kPreviewPoints); ++i) {
    const auto number = [i](const Bytes& column) {
      // A value missing from the column becomes null, so the point keeps its place in the preview.
      const auto v = f64_at(column, i);
      return v ? json::Value(*v) : json::Value();
    };
    preview.push_back(json::make_object({{"timestampMs", number(log.coreColumns.ts)},
                                         {"latitude", number(log.coreColumns.lat)},
                                         {"longitude", number(log.coreColumns.lon)}}));
  }
  const json::Value& rejected = csv_member(log.diagnostics, "rejectedRows");
  const json::Value& first = csv_member(log.meta, "firstTs");
  const json::Value& last = csv_member(log.meta, "lastTs");
  out.insert("state", "ready");
  out.insert("preview", std::move(preview));
  // Must come before the next line, which moves `mapping` away.
  out.insert("timeAssumption", time_assumption(mapping));
  out.insert("proposedMapping", std::move(mapping));
  out.insert("reasons", reasons_of("Selected interpretation validated against the whole file."));
  out.insert("usableRows", static_cast<std::uint64_t>(log.rowCount));
  out.insert("rejectedRows", rejected);
  out.insert("timeRange", time_range(first, last));
  out.insert("validation", json::make_object({{"parsedRows", static_cast<std::uint64_t>(log.rowCount)},
                                              {"rejectedRows", rejected},
                                              {"firstTimestampMs", first},
                                              {"lastTimestampMs", last},
                                              {"diagnostics", log.diagnostics}}));
  return doc;
}

Result<CanonicalImportRecord> import_universal_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<std::int64_t> source_modified_ms,
                                                   std::optional<json::Value> mapping,
                                                   std::optional<json::Value> metadata_patch) {
  // An explicit JSON null counts as no mapping and leads to automatic detection.
  if (mapping && !mapping->is_null()) {
    return import_universal_csv_with_mapping(bytes, file_name, source_modified_ms, std::move(*mapping),
                                             std::move(metadata_patch));
  }
  // Detection already includes a trial import under the preview name. The table is then imported
  // again below, with the real file name and the metadata patch.
  json::Value inspection = inspect_universal_csv(bytes, source_modified_ms);
  const json::Value& state = csv_member(inspection, "state");
  // "needs-resolution" and "unsupported" end in the same general message; the detailed reasons
  // stay in the inspection document.
  if (!state.is_string() || state.as_string() != "ready") {
    return fail("CSV needs column or format selection before import.");
  }
  // Dereferencing the lookup relies on a "ready" document containing "proposedMapping", which the
  // analysis inserts whatever the state.
  return import_universal_csv_with_mapping(bytes, file_name, source_modified_ms,
                                           std::move(*inspection.as_object().find("proposedMapping")),
                                           std::move(metadata_patch));
}

}  // namespace bw::core
