// Provider dispatch, the single import entry and the merge entry.
#include "brightwake/core/imports/import_entry.h"

#include <algorithm>
#include <set>

#include "brightwake/core/imports/bwl/legacy_bwl.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/imports/csv/specialized_csv.h"
#include "brightwake/core/imports/expedition/expedition.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/gpx.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/merge.h"
#include "brightwake/core/imports/nmea/nmea_import.h"
#include "brightwake/core/imports/saved_log_import.h"
#include "brightwake/core/imports/saved_log_open.h"
#include "brightwake/core/imports/tractrac_kml.h"
#include "brightwake/core/imports/universal_csv/csv_inspection.h"
#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/core/imports/vtk/vtk_entry.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Turns import requests into results, either for one file or for several files merged into one
// log. The provider id is normalised first and then picks the route. In the single entry some
// formats produce their whole result themselves, while the rest yield a parsed record that is
// finished in a shared last step. The merge reads each source through the reader table, joins the
// records and finishes them with that same step. Failures are returned as values, and the first
// one ends the import.
const json::RecordSpec& NativeImportSourceRequest::json_record() {
  using json::field;
  using R = NativeImportSourceRequest;
  // Built on the first call and shared by reference afterwards; the language makes this
  // initialisation happen once even when threads call it together.
  static const json::RecordSpec record_spec("NativeImportSourceRequest", {
      field("csvMapping", &R::csvMapping),
      field("providerId", &R::providerId),
      field("fileName", &R::fileName),
      field("bytes", &R::bytes),
      field("sourceModifiedAtMs", &R::sourceModifiedAtMs),
      field("metadataPatch", &R::metadataPatch),
      field("payloadMode", &R::payloadMode),
      field("addGainByKey", &R::addGainByKey),
  });
  return record_spec;
}

const json::RecordSpec& NativeImportMergeSource::json_record() {
  using json::field;
  using R = NativeImportMergeSource;
  // A merge source has no payload mode or CSV mapping of its own: the payload mode is set once for
  // the merged result.
  static const json::RecordSpec record_spec("NativeImportMergeSource", {
      field("providerId", &R::providerId),
      field("fileName", &R::fileName),
      field("bytes", &R::bytes),
      field("sourceModifiedAtMs", &R::sourceModifiedAtMs),
      field("metadataPatch", &R::metadataPatch),
      field("addGainByKey", &R::addGainByKey),
  });
  return record_spec;
}

// Sources one merge takes. Each is a whole file: a longer list can only be hostile, and is refused
// before its files are read.
constexpr std::size_t kMaxMergeSources = 10'000;

const json::RecordSpec& NativeImportMergeRequest::json_record() {
  using json::field;
  using R = NativeImportMergeRequest;
  // The patch here goes to the merged output, while each source carries a separate patch for its
  // own reading.
  static const json::RecordSpec record_spec("NativeImportMergeRequest", {
      field("sources", &R::sources).at_most<kMaxMergeSources>(),
      field("outputMetadataPatch", &R::outputMetadataPatch),
      field("payloadMode", &R::payloadMode),
  });
  return record_spec;
}

namespace {

// Everything a reader may take; each table row passes on what its reader reads.
struct ReaderInput {
  // The bytes and the file name are views, so the caller's buffers must stay alive until the
  // reader returns.
  std::span<const std::uint8_t> bytes;
  std::string_view file_name;
  std::optional<std::int64_t> source_modified_at_ms;
  // Readers move the patch out, so one input serves a single reader call.
  std::optional<json::Value> metadata_patch;
  std::optional<std::map<std::string, float>> add_gain_by_key;
  Executor& executor;
};

using Reader = Result<CanonicalImportRecord> (*)(std::string_view provider_id, ReaderInput& in);

// The unnamed id keeps the signature that the table's function pointer type demands; only readers
// serving several rows need its value.
Result<CanonicalImportRecord> read_gpx(std::string_view, ReaderInput& in) {
  return parse_gpx(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_kml(std::string_view, ReaderInput& in) {
  return parse_tractrac_kml(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_generic_track_csv(std::string_view, ReaderInput& in) {
  return parse_generic_track_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_racebox_csv(std::string_view, ReaderInput& in) {
  return parse_racebox_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_vakaros_csv(std::string_view, ReaderInput& in) {
  return parse_vakaros_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_sailteck_csv(std::string_view, ReaderInput& in) {
  return parse_sailteck_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_saillogger_csv(std::string_view, ReaderInput& in) {
  return parse_saillogger_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_custom_csv(std::string_view, ReaderInput& in) {
  return parse_custom_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

// This is the one reader that passes on the gains; for the other table rows they have no effect.
Result<CanonicalImportRecord> read_sailgp_csv(std::string_view, ReaderInput& in) {
  return parse_sailgp_csv(in.bytes, in.file_name, std::move(in.metadata_patch), in.add_gain_by_key);
}

Result<CanonicalImportRecord> read_b_and_g_csv(std::string_view, ReaderInput& in) {
  return parse_b_and_g_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_tf35_csv(std::string_view, ReaderInput& in) {
  return parse_tf35_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_velocitek_csv(std::string_view, ReaderInput& in) {
  return parse_velocitek_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_saillogger2_csv(std::string_view, ReaderInput& in) {
  return parse_saillogger2_csv(in.bytes, in.file_name, std::move(in.metadata_patch));
}

// Several table rows share this function, so the id is handed on to tell the parser which of the
// formats it is reading.
Result<CanonicalImportRecord> read_declarative_csv(std::string_view id, ReaderInput& in) {
  return parse_declarative_csv(id, in.bytes, in.file_name, std::move(in.metadata_patch));
}

// Besides the id, this reader passes on the file's modification time, which the other readers in
// the table leave unread.
Result<CanonicalImportRecord> read_specialized_csv(std::string_view id, ReaderInput& in) {
  return parse_specialized_csv(id, in.bytes, in.file_name, in.source_modified_at_ms, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_nmea(std::string_view, ReaderInput& in) {
  return parse_nmea(in.bytes, in.file_name, std::move(in.metadata_patch));
}

// The executor reaches a parser only through this row; the other readers do not use it.
Result<CanonicalImportRecord> read_fit(std::string_view, ReaderInput& in) {
  return parse_fit(in.bytes, in.file_name, std::move(in.metadata_patch), in.executor);
}

// The single entry handles vkx before it reaches the dispatch, so within this code the row serves
// merge sources. The same holds for the fit, kml and kf2 rows.
Result<CanonicalImportRecord> read_vkx(std::string_view, ReaderInput& in) {
  return parse_vkx_for_dispatch(in.bytes, in.file_name, std::move(in.metadata_patch));
}

Result<CanonicalImportRecord> read_legacy_bwl(std::string_view, ReaderInput& in) {
  return parse_legacy_bwl(in.bytes, in.file_name, std::move(in.metadata_patch));
}

// A saved log taking part in a merge.
Result<CanonicalImportRecord> read_kf2(std::string_view, ReaderInput& in) {
  // The decoder's own texts, unchanged: a merge source is not staged in the library.
  auto decoded = decode_kf2_columnar(in.bytes, std::nullopt);
  if (!decoded.ok()) return std::move(decoded).failure();
  CanonicalImportRecord record;
  record.schemaColumns = std::move(decoded->schemaColumns);
  record.coreColumns = std::move(decoded->coreColumns);
  record.valueColumns = std::move(decoded->valueColumns);
  record.changeSeries = std::move(decoded->changeSeries);
  // The saved log's own metadata is the base of the merge, and an absent patch is replaced by a
  // default JSON value.
  record.meta = merge_json_object(std::move(decoded->meta), in.metadata_patch ? std::move(*in.metadata_patch) : json::Value());
  record.diagnostics = json::make_object({{"sourceFormat", "kf2_merge_source"}});
  for (auto& [key, mode] : decoded->storageModeByKey) record.storageModeByKey[key] = mode;
  record.rowCount = decoded->rowCount;
  return record;
}

// Ids must be written in normalised form, in lower case with hyphens, because the lookup compares
// them exactly. A row spelled with an underscore could not be reached from the entries below,
// which normalise what they are given.
struct ProviderRow {
  std::string_view id;
  Reader reader;
};

// The one table of readers: a new format is one file and one row here.
constexpr ProviderRow kProviders[] = {
    {"gpx", read_gpx},
    {"kml", read_kml},
    {"kf2", read_kf2},
    {"generic-track-csv", read_generic_track_csv},
    {"racebox-csv", read_racebox_csv},
    {"vakaros-csv", read_vakaros_csv},
    {"sailteck-csv", read_sailteck_csv},
    {"saillogger-csv", read_saillogger_csv},
    {"custom-csv", read_custom_csv},
    {"sailgp-csv", read_sailgp_csv},
    {"b-and-g-csv", read_b_and_g_csv},
    {"tf35-csv", read_tf35_csv},
    {"velocitek-csv", read_velocitek_csv},
    {"saillogger2-csv", read_saillogger2_csv},
    {"njord-csv", read_declarative_csv},
    {"airmar-csv", read_declarative_csv},
    {"sailmon-csv", read_declarative_csv},
    {"easywind-csv", read_declarative_csv},
    {"gbr-wind-csv", read_declarative_csv},
    {"yacht-devices-csv", read_declarative_csv},
    {"faro-csv", read_specialized_csv},
    {"e1-sim-csv", read_specialized_csv},
    {"e1-new-csv", read_specialized_csv},
    {"e1-racing-csv", read_specialized_csv},
    {"deckman-csv", read_specialized_csv},
    {"cyclops-csv", read_specialized_csv},
    {"ac40-sim-csv", read_specialized_csv},
    {"sailracer-csv", read_specialized_csv},
    {"autowind-system-csv", read_specialized_csv},
    {"saillogger-android-csv", read_specialized_csv},
    {"nmea", read_nmea},
    {"legacy-bwl", read_legacy_bwl},
    {"fit", read_fit},
    {"vkx", read_vkx},
};

}  // namespace

// Trims, lowers ASCII letters and turns underscores into hyphens, so " SailGP_CSV " becomes
// "sailgp-csv" and finds its row.
std::string normalize_import_provider_id(std::string_view id) {
  std::string out = ascii_lower(bw::trim(id));
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Looks the id up by exact comparison, so callers must normalise it first, as both entries below
// do. An id without a row is a failure that carries the id in its message.
Result<CanonicalImportRecord> dispatch_native_import_parser(std::string_view provider_id,
                                                            std::span<const std::uint8_t> bytes,
                                                            std::string_view file_name,
                                                            std::optional<std::int64_t> source_modified_at_ms,
                                                            std::optional<json::Value> metadata_patch,
                                                            std::optional<std::map<std::string, float>> add_gain_by_key,
                                                            Executor& executor) {
  for (const ProviderRow& row : kProviders) {
    if (row.id != provider_id) continue;
    // Moving the patch and gains inside the loop is sound because the matching row returns at
    // once, so no later row can see the emptied values.
    ReaderInput input{bytes, file_name, source_modified_at_ms, std::move(metadata_patch), std::move(add_gain_by_key),
                      executor};
    return row.reader(provider_id, input);
  }
  return fail(std::string(kUnknownImportProviderPrefix) + std::string(provider_id));
}

// The views point to string literals, which live as long as the program, so the returned list may
// outlast its caller. Table ids come first, in table order. The three ids added at the end are not
// accepted as merge sources, since the merge knows only the table.
std::vector<std::string_view> native_import_provider_ids() {
  std::vector<std::string_view> ids;
  for (const ProviderRow& row : kProviders) ids.push_back(row.id);
  // The ids the single entry reads itself, outside the dispatch.
  for (std::string_view id : {"vtk", "expedition-csv", "universal-csv"}) ids.push_back(id);
  return ids;
}

// A document with one folder group gives an ordinary result. With several groups, each becomes a
// finished result of its own inside an envelope, whose summary and metadata describe them
// together.
Result<NativeImportResult> import_tractrac_kml(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                               std::optional<std::string> payload_mode,
                                               std::optional<json::Value> metadata_patch, Executor& executor) {
  auto document = read_tractrac_kml_document(bytes);
  if (!document.ok()) return std::move(document).failure();
  const TracTracKmlDocument& d = *document;
  const std::size_t count = d.groups.size();
  if (count == 1) {
    // The arguments 0 and 1 are the group's index and the number of groups, the same pair the loop
    // below passes as i and count.
    auto log = build_tractrac_kml_log(*d.doc, d.groups.front(), 0, 1, d.documentName, d.eventName, d.title,
                                      d.comments, file_name, std::move(metadata_patch));
    if (!log.ok()) return std::move(log).failure();
    return finish_native_import_result("kml", std::move(*log), std::move(payload_mode), {}, nullptr, executor);
  }
  NativeImportResult envelope;
  envelope.providerId = "kml";
  std::uint64_t rows_total = 0;
  std::optional<double> first_ts, last_ts, first_lat, first_lon;
  std::set<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    // The patch is copied for each group because the next groups and the envelope need it again.
    // The payload mode is likewise passed without a move inside this loop.
    std::optional<json::Value> patch = metadata_patch;
    if (patch && patch->is_object()) {
      // One title, log name or team name cannot fit every folder, so these keys are left out for
      // the separate outputs. Only the copy is edited: the envelope still receives them from the
      // full patch.
      for (const char* key : {"headerTitle", "logName", "teamName"}) patch->as_object().erase(key);
    }
    auto log = build_tractrac_kml_log(*d.doc, d.groups[i], i, count, d.documentName, d.eventName, d.title,
                                      d.comments, file_name, std::move(patch));
    // One group that cannot be built fails the whole document; outputs already gathered are
    // dropped with the envelope.
    if (!log.ok()) return std::move(log).failure();
    auto finished = finish_native_import_result("kml", std::move(*log), payload_mode, {}, nullptr, executor);
    if (!finished.ok()) return std::move(finished).failure();
    const json::Value& s = finished->summary;
    // A row count that is missing or not an unsigned number adds nothing, and the total stops at
    // its maximum instead of wrapping round.
    if (const json::Value* rows = s.find("rows"); rows && rows->is_unsigned()) {
      rows_total = bw::saturating_add_u64(rows_total, rows->as_unsigned());
    }
    double t = 0;
    auto number = [](const json::Value* v) -> std::optional<double> {
      double x = 0;
      return v && v->to_double(x) ? std::optional<double>(x) : std::nullopt;
    };
    // Position and time are taken together from the output that starts earliest. With starts of
    // 2000 and then 1000, the second replaces time, latitude and longitude alike, and a coordinate
    // it lacks becomes empty rather than keeping the former one. On equal starts the earlier group
    // stays.
    if (const json::Value* f = s.find("firstTs"); f && f->to_double(t) && (!first_ts || t < *first_ts)) {
      first_ts = t;
      first_lat = number(s.find("firstLat"));
      first_lon = number(s.find("firstLon"));
    }
    // The variable t is scratch space for both tests: the conversion fills it before the
    // comparison reads it, which relies on the left-to-right order of the conditions.
    if (const json::Value* l = s.find("lastTs"); l && l->to_double(t) && (!last_ts || t > *last_ts)) last_ts = t;
    if (const json::Value* k = s.find("importedValueKeys"); k && k->is_array()) {
      for (const auto& key : k->as_array()) {
        // The set merges keys that several folders share and keeps them sorted, so the combined
        // list does not depend on folder order. Blank keys are left out.
        if (key.is_string() && !bw::trim(key.as_string()).empty()) keys.insert(std::string(bw::trim(key.as_string())));
      }
    }
    // This move must stay last in the loop body, because s refers to the summary inside the result
    // being moved.
    envelope.splitOutputs.push_back(make_split_output(std::move(*finished), "tractrac_kml_folder_split"));
  }
  json::Object parser;
  parser.insert("sourceFormat", "tractrac_kml");
  parser.insert("documentName", d.documentName);
  parser.insert("folderCount", static_cast<std::uint64_t>(count));
  parser.insert("rows", rows_total);
  parser.insert("splitOutputs", static_cast<std::uint64_t>(envelope.splitOutputs.size()));
  // The parser object is copied here and moved into the metadata further down. Exchanging the two
  // steps would leave these diagnostics with an emptied object.
  envelope.diagnostics = json::make_object({{"nativeImportProviderId", "kml"}, {"parserDiagnostics", parser}});
  json::Object meta;
  meta.insert("fileSource", "TracTrac KML");
  meta.insert("headerTitle", d.title);
  meta.insert("logName", d.title);
  meta.insert("headerComments", d.comments);
  // An empty event name is written as a default JSON value, not as an empty string.
  meta.insert("eventName", d.eventName.empty() ? json::Value() : json::Value(d.eventName));
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", std::string(file_name));
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("isSailGpCsv", false);
  meta.insert("isKml", true);
  meta.insert("sourceFormat", "tractrac_kml");
  meta.insert("importProviderId", "kml");
  meta.insert("parseDiagnostics", std::move(parser));
  envelope.meta = json::Value(std::move(meta));
  // The patch is applied after the fixed fields are in place, and it can be moved now because no
  // group needs it any more.
  if (metadata_patch) envelope.meta = merge_json_object(std::move(envelope.meta), std::move(*metadata_patch));
  // A bound that no output supplied stays distinct from a real zero, as it is written without a
  // number.
  auto number_or_null = [](std::optional<double> v) { return v ? json::Value(*v) : json::Value(); };
  json::Array key_list(keys.begin(), keys.end());
  // The key count must stand before the key list: a braced list is evaluated from left to right,
  // and the last entry moves the array away. Three distinct keys thus give a count of 3 beside the
  // three names.
  envelope.summary = json::make_object({{"rows", rows_total},
                                        {"firstTs", number_or_null(first_ts)},
                                        {"lastTs", number_or_null(last_ts)},
                                        {"firstLat", number_or_null(first_lat)},
                                        {"firstLon", number_or_null(first_lon)},
                                        {"thumbPoints", ""},
                                        {"thumbLatLon", ""},
                                        {"importedValueNames", static_cast<std::uint64_t>(key_list.size())},
                                        {"importedValueKeys", std::move(key_list)}});
  return envelope;
}

// The file's modification time dates rows that give only a time of day: it must be one a clock holds.
Status check_source_modified_at(const std::optional<std::int64_t>& ms) {
  // An absent time passes, since the field is optional. A present one is checked before any
  // parsing, and the message names the request field so the caller can tell which value was
  // refused.
  if (ms && !holds_page_time(static_cast<double>(*ms))) return fail(time_out_of_range_message("sourceModifiedAtMs"));
  return {};
}

// The request is taken by value so that its parts can be moved into the chosen route and its bytes
// released early. Each branch returns, so no part is moved twice.
Result<NativeImportResult> parse_native_import_source(NativeImportSourceRequest request, Executor& executor) {
  const std::string id = normalize_import_provider_id(request.providerId);
  if (id == "kf2") {
    // Only this payload mode prepares the saved log for opening, and that route does not use the
    // metadata patch. Any other mode, or none, imports the log with the patch.
    if (request.payloadMode && *request.payloadMode == "saved-open-v1") return prepare_saved_log_open(request.bytes);
    return import_saved_log(request.bytes, std::move(request.metadataPatch));
  }
  if (id == "kml") {
    return import_tractrac_kml(request.fileName, request.bytes, std::move(request.payloadMode),
                               std::move(request.metadataPatch), executor);
  }
  if (id == "vtk") {
    return import_velocitek_vtk(request.fileName, request.bytes, std::move(request.payloadMode),
                                std::move(request.metadataPatch), default_vtk_import_services(), executor);
  }
  if (id == "vkx") {
    return import_vkx(request.bytes, request.fileName, std::move(request.metadataPatch), std::move(request.payloadMode),
                      executor);
  }
  if (id == "fit") {
    // The FIT route takes over the byte buffer itself, so request.bytes must not be read after
    // this call.
    return import_fit_owned(std::move(request.bytes), request.fileName, std::move(request.metadataPatch),
                            std::move(request.payloadMode), executor);
  }
  if (id == "expedition-csv") {
    return parse_expedition_csv(request.bytes, request.fileName, std::move(request.metadataPatch),
                                std::move(request.payloadMode), std::move(request.addGainByKey), executor);
  }
  // Only the universal CSV import dates rows by the modification time without a range of its own; the
  // other routes leave the field unread (the relative-time dialects bound it themselves).
  if (id == "universal-csv") {
    if (auto held = check_source_modified_at(request.sourceModifiedAtMs); !held) return held.failure();
  }
  // Only one arm of the choice is evaluated, so the metadata patch is moved once although both
  // arms name it. An unknown id reaches the dispatch and comes back as its failure.
  auto parsed = id == "universal-csv"
                    ? import_universal_csv(request.bytes, request.fileName, request.sourceModifiedAtMs,
                                           std::move(request.csvMapping), std::move(request.metadataPatch))
                    : dispatch_native_import_parser(id, request.bytes, request.fileName, request.sourceModifiedAtMs,
                                                    std::move(request.metadataPatch), std::move(request.addGainByKey),
                                                    executor);
  if (!parsed.ok()) return std::move(parsed).failure();
  // The file's bytes are no longer needed once parsed.
  Bytes().swap(request.bytes);
  // The normalised id is passed on, so spellings such as "RaceBox_CSV" and "racebox-csv" are
  // finished under the same provider.
  return finish_native_import_result(id, std::move(*parsed), std::move(request.payloadMode), {}, nullptr, executor);
}

// Sources are read one after another in request order, and the first that fails ends the merge
// without a partial result. An empty list is refused before any work begins.
Result<NativeImportResult> merge_native_import_sources(NativeImportMergeRequest request, Executor& executor) {
  if (request.sources.empty()) return fail("Native import merge requires at least one source.");
  std::vector<ParsedImportSource> parsed;
  parsed.reserve(request.sources.size());
  for (auto& source : request.sources) {
    // Unlike the single entry, the merge checks the modification time for every source, whatever
    // its format, and does so before the source is parsed.
    if (auto held = check_source_modified_at(source.sourceModifiedAtMs); !held) return held.failure();
    std::string id = normalize_import_provider_id(source.providerId);
    // The id is passed as a view and is needed again below, so it may be moved only after this
    // call has returned.
    auto log = dispatch_native_import_parser(id, source.bytes, source.fileName, source.sourceModifiedAtMs,
                                             std::move(source.metadataPatch), std::move(source.addGainByKey), executor);
    if (!log.ok()) return std::move(log).failure();
    // The file's bytes are no longer needed once parsed.
    Bytes().swap(source.bytes);
    // Each record keeps its provider id beside it, so the merge step can still tell which format a
    // source came from.
    parsed.push_back({std::move(id), std::move(*log)});
  }
  auto merged = merge_parsed_import_sources(std::move(parsed), std::move(request.outputMetadataPatch));
  if (!merged.ok()) return std::move(merged).failure();
  // The merged log is finished under a fixed id of its own, which has no row in the reader table
  // and so cannot be requested as a source.
  return finish_native_import_result("native-import-merge", std::move(*merged), std::move(request.payloadMode), {},
                                     nullptr, executor);
}

}  // namespace bw::core
