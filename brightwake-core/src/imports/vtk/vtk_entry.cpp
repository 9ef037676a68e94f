// Velocitek VTK import entry: order the decoder and builder calls, finish every log, build the envelope.
#include "brightwake/core/imports/vtk/vtk_entry.h"

#include <vector>

#include "brightwake/core/imports/vtk/vtk_diagnostics.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the bytes of one VTK file into a finished import result. The bytes are decoded, the boat
// log is built and finished, and a file without mark fixes ends there with the plain boat result.
// Otherwise an envelope collects the boat and each start-line end that has fixes as separate
// outputs, then gets a summary and diagnostics covering them together. The first step to fail ends
// the import with its failure.
constexpr std::string_view kVtkProviderId = "vtk";
constexpr std::string_view kVtkBoatSplitKind = "velocitek_rtk_boat_split";
constexpr std::string_view kVtkMarkSplitKind = "velocitek_rtk_mark_split";

// One row per end of the start line. The member pointer lets a constant table pick a series out of
// whichever log is being imported.
struct StartLineEnd {
  std::string_view side;
  std::string_view label;
  std::uint32_t markNumber;
  const VtkMarkFixSeries DecodedVtkLog::*fixes;
};

// Pin end first, then the committee-boat end.
constexpr StartLineEnd kStartLineEnds[] = {
    {"port", "PIN", 1, &DecodedVtkLog::portMarks},
    {"stbd", "RC", 2, &DecodedVtkLog::stbdMarks},
};

// A null pointer, or a value not held as an unsigned integer, counts as 0, so an absent summary
// entry cannot stop the import.
std::uint64_t non_negative_integer_or_zero(const json::Value* value) {
  return value && value->is_unsigned() ? value->as_unsigned() : 0;
}

}  // namespace

Result<NativeImportResult> import_velocitek_vtk(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                                std::optional<std::string> payload_mode,
                                                std::optional<json::Value> metadata_patch,
                                                const VtkImportServices& services, Executor& executor) {
  auto decoded = services.decode(bytes);
  if (!decoded.ok()) return std::move(decoded).failure();
  // A reference into decoded, which must stay unmoved until the diagnostics are built at the end.
  const DecodedVtkLog& log = *decoded;
  auto boat = services.build_boat_log(log, file_name, std::move(metadata_patch));
  if (!boat.ok()) return std::move(boat).failure();
  const bool has_marks = log.portMarks.row_count() > 0 || log.stbdMarks.row_count() > 0;
  if (!has_marks) {
    return finish_native_import_result(kVtkProviderId, std::move(*boat), std::move(payload_mode), {}, nullptr, executor);
  }

  // payload_mode is copied here, not moved as above, because the marks below are finished with the
  // same mode.
  auto boat_result = finish_native_import_result(kVtkProviderId, std::move(*boat), payload_mode, {}, nullptr, executor);
  if (!boat_result.ok()) return std::move(boat_result).failure();
  NativeImportResult envelope;
  envelope.providerId = std::string(kVtkProviderId);
  // Meta and summary are copied out before boat_result is moved into the outputs.
  envelope.meta = boat_result->meta;
  json::Value boat_summary = boat_result->summary;
  std::vector<NativeImportSplitOutput>& outputs = envelope.splitOutputs;
  outputs.push_back(make_split_output(std::move(*boat_result), std::string(kVtkBoatSplitKind)));

  for (const StartLineEnd& end : kStartLineEnds) {
    const VtkMarkFixSeries& fixes = log.*end.fixes;
    // With 0 port and 40 stbd rows the outputs are the boat and the stbd mark, which keeps number
    // 2.
    if (fixes.row_count() == 0) continue;
    auto mark = services.build_mark_log(fixes, end.side, end.label, end.markNumber, file_name, envelope.meta);
    if (!mark.ok()) return std::move(mark).failure();
    auto finished = finish_native_import_result(kVtkProviderId, std::move(*mark), payload_mode, {}, nullptr, executor);
    if (!finished.ok()) return std::move(finished).failure();
    outputs.push_back(make_split_output(std::move(*finished), std::string(kVtkMarkSplitKind)));
  }

  std::uint64_t rows_total = 0;
  for (const auto& output : outputs) {
    // Boat 1000, port 40 and stbd 38 give 1078; the sum stops at the 64-bit maximum instead of
    // wrapping.
    rows_total = bw::saturating_add_u64(rows_total, non_negative_integer_or_zero(output.summary.find("rows")));
  }
  const auto output_count = static_cast<std::uint64_t>(outputs.size());
  const std::uint64_t value_columns = non_negative_integer_or_zero(boat_summary.find("importedValueNames"));
  // The envelope reuses the boat summary with totals over the outputs; a summary that is no object
  // passes through as it is.
  if (boat_summary.is_object()) {
    boat_summary.as_object().insert("rows", rows_total);
    boat_summary.as_object().insert("splitOutputs", output_count);
  }
  envelope.summary = std::move(boat_summary);
  envelope.diagnostics = json::make_object({
      {"nativeImportProviderId", kVtkProviderId},
      {"parserDiagnostics", build_vtk_import_diagnostics(log, value_columns)},
      {"splitOutputs", output_count},
      {"boatRows", log.parsedRowCount},
      {"portMarkRows", static_cast<std::uint64_t>(log.portMarks.row_count())},
      {"stbdMarkRows", static_cast<std::uint64_t>(log.stbdMarks.row_count())},
  });
  return envelope;
}

}  // namespace bw::core
