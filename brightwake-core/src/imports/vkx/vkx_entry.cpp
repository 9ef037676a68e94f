// The "vkx" import entry: the boat log alone, or one envelope of the boat and its RaceSense mark logs.
#include <cctype>

#include "brightwake/core/imports/vkx/vkx.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Decodes the VKX bytes once and returns either the boat's finished import or, when the decoder
// found mark tracks, an envelope whose split outputs hold the boat first and the marks after it.
// import_vkx runs decode, build and finish in that order, and a failure at any step ends the whole
// import, so no partial envelope comes back. The dispatch variant stops after the boat record is
// built and leaves the mark tracks unused.
constexpr std::string_view kBoatSplitKind = "vakaros_vkx_boat_split";
constexpr std::string_view kMarkSplitKind = "vakaros_vkx_racesense_mark_split";

// The boat's title with " Marks" appended unless it already ends so, in any letter case.
std::string marks_title(const json::Value& boat_meta) {
  std::string title;
  if (const json::Value* t = boat_meta.find("headerTitle"); t && t->is_string()) title = std::string(bw::trim(t->as_string()));
  if (title.empty()) title = "VKX";
  constexpr std::string_view kEnding = " marks";
  if (title.size() >= kEnding.size()) {
    const std::string_view tail = std::string_view(title).substr(title.size() - kEnding.size());
    bool same = true;
    for (std::size_t i = 0; i < kEnding.size(); ++i) {
      // The ending is lower case already, so only the title's side is folded: "Cup MARKS" is
      // returned as it is, "Cup" becomes "Cup Marks". The cast matters because tolower is
      // undefined for negative char values, which UTF-8 bytes can be.
      same = same && std::tolower(static_cast<unsigned char>(tail[i])) == kEnding[i];
    }
    if (same) return title;
  }
  return title + " Marks";
}

// A summary with no "rows", or one that is not unsigned, counts as 0 instead of failing the
// import.
std::uint64_t rows_of(const json::Value& summary) {
  const json::Value* rows = summary.find("rows");
  return rows && rows->is_unsigned() ? rows->as_unsigned() : 0;
}

}  // namespace

Result<NativeImportResult> import_vkx(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode, Executor& executor) {
  auto decoded = decode_vkx_records(bytes);
  if (!decoded.ok()) return std::move(decoded).failure();
  // Tracks, diagnostics and row count must be taken out here, since build_vkx_log consumes the
  // record set below.
  std::vector<VkxMarkTrack> tracks = std::move(decoded->markTracks);
  json::Value parse_diagnostics = decoded->parseDiagnostics;
  const std::uint64_t boat_rows = decoded->rows.size();
  auto boat = build_vkx_log(std::move(*decoded), file_name, std::move(metadata_patch));
  if (!boat.ok()) return std::move(boat).failure();
  if (tracks.empty()) {
    return finish_native_import_result(kVkxProviderId, std::move(*boat), std::move(payload_mode), {}, nullptr, executor);
  }

  // payload_mode is copied, not moved, because each mark log in the loop needs it again.
  auto boat_result = finish_native_import_result(kVkxProviderId, std::move(*boat), payload_mode, {}, nullptr, executor);
  if (!boat_result.ok()) return std::move(boat_result).failure();
  NativeImportResult envelope;
  envelope.providerId = std::string(kVkxProviderId);
  // Meta and summary are copied before boat_result is moved into the outputs; the envelope
  // presents itself with the boat's meta.
  envelope.meta = boat_result->meta;
  json::Value summary = boat_result->summary;
  const std::string title = marks_title(envelope.meta);
  std::vector<NativeImportSplitOutput>& outputs = envelope.splitOutputs;
  outputs.push_back(make_split_output(std::move(*boat_result), std::string(kBoatSplitKind)));
  for (const VkxMarkTrack& track : tracks) {
    // build_racesense_mark_logs fails on a track without fixes, which would discard the boat as
    // well, so such a track is skipped.
    if (track.fixes.empty()) continue;
    auto mark = build_racesense_mark_logs(track, title, file_name, envelope.meta);
    if (!mark.ok()) return std::move(mark).failure();
    auto finished = finish_native_import_result(kVkxProviderId, std::move(*mark), payload_mode, {}, nullptr, executor);
    if (!finished.ok()) return std::move(finished).failure();
    outputs.push_back(make_split_output(std::move(*finished), std::string(kMarkSplitKind)));
  }

  std::uint64_t rows_total = 0;
  for (const auto& output : outputs) rows_total = bw::saturating_add_u64(rows_total, rows_of(output.summary));
  const auto output_count = static_cast<std::uint64_t>(outputs.size());
  if (summary.is_object()) {
    // The copied boat summary now reports the whole envelope: outputs of 1000, 300 and 200 rows
    // give 1500. The boat's own output keeps its summary.
    summary.as_object().insert("rows", rows_total);
    summary.as_object().insert("splitOutputs", output_count);
  }
  envelope.summary = std::move(summary);
  // Counts the fixes of the first track with this side, 0 when there is none; further tracks of
  // the same side are not added.
  auto first_track_rows = [&](std::uint8_t side) -> std::uint64_t {
    for (const VkxMarkTrack& t : tracks) {
      if (t.side == side) return t.fixes.size();
    }
    return 0;
  };
  envelope.diagnostics = json::make_object({{"nativeImportProviderId", kVkxProviderId},
                                            {"parserDiagnostics", std::move(parse_diagnostics)},
                                            {"splitOutputs", output_count},
                                            {"boatRows", boat_rows},
                                            {"pinMarkRows", first_track_rows(0)},
                                            {"rcMarkRows", first_track_rows(1)}});
  return envelope;
}

Result<CanonicalImportRecord> parse_vkx_for_dispatch(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch) {
  auto decoded = decode_vkx_records(bytes);
  if (!decoded.ok()) return std::move(decoded).failure();
  return build_vkx_log(std::move(*decoded), file_name, std::move(metadata_patch));
}

}  // namespace bw::core
