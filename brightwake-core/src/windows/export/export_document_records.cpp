// Field tables of the export document and its request.
#include "brightwake/core/windows/export/export_document_records.h"

#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// The spec is a function-local static, built on the first call and handed out by reference
// afterwards; the language makes that first construction happen once even when several threads
// arrive together. The other records here work the same way.
const json::RecordSpec& ExportColumn::json_record() {
  using R = ExportColumn;
  // Each pair ties a JSON member name to a C++ field, and the two may differ, as with textColor
  // and text_color. A column without a colour writes no textColor member.
  static const json::RecordSpec record_spec("ExportColumn", {
                                                                field("key", &R::key),
                                                                field("label", &R::label),
                                                                field("units", &R::units),
                                                                field("textColor", &R::text_color).omit_when_absent(),
                                                            });
  return record_spec;
}

// The rows must stay the last field. write_export_document_text writes a section with empty rows,
// cuts the closing "]}" off that text and appends the real rows there, so a field after them would
// break the output.
const json::RecordSpec& ExportSection::json_record() {
  using R = ExportSection;
  static const json::RecordSpec record_spec("ExportSection", {
                                                                 field("id", &R::id),
                                                                 field("title", &R::title),
                                                                 field("columns", &R::columns),
                                                                 field("rows", &R::rows),
                                                             });
  return record_spec;
}

// The plot is written whole through this record, also when the rest of the document is put
// together from pieces.
const json::RecordSpec& ExportPlot::json_record() {
  using R = ExportPlot;
  static const json::RecordSpec record_spec("ExportPlot", {
                                                              field("kind", &R::kind),
                                                              field("preparedPayload", &R::prepared_payload),
                                                              field("packedBytes", &R::packed_bytes),
                                                              field("options", &R::options),
                                                          });
  return record_spec;
}

const json::RecordSpec& ExportDocumentRequest::json_record() {
  using R = ExportDocumentRequest;
  // The first four fields carry no defaulted() mark and the last five do. count_skipped_nesting()
  // applies to the spec as a whole, not to a field, which is why it is chained onto the finished
  // RecordSpec.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "ExportDocumentRequest", {
                                   field("contractName", &R::contract_name),
                                   field("contractVersion", &R::contract_version),
                                   field("windowId", &R::window_id),
                                   field("windowRequest", &R::window_request),
                                   field("headerLines", &R::header_lines).defaulted(),
                                   field("expectedModelRevision", &R::expected_model_revision).defaulted(),
                                   field("expectedSelectionRevision", &R::expected_selection_revision).defaulted(),
                                   field("expectedFleetRoleRevision", &R::expected_fleet_role_revision).defaulted(),
                                   field("options", &R::options).defaulted(),
                               }).count_skipped_nesting();
  return record_spec;
}

// The order of the last four fields is repeated by hand in write_export_document_text, which
// writes sections, plot, csv and html itself. Moving one of them here means changing that function
// too, or the two ways of writing the document would differ.
const json::RecordSpec& BrightwakeExportDocument::json_record() {
  using R = BrightwakeExportDocument;
  // Leaving out an absent plot matters beyond tidiness: the piecewise writer expects csv to follow
  // directly after the empty sections. A new field belongs before sections; placed later, it makes
  // that writer fall back to writing the document in one go.
  static const json::RecordSpec record_spec("BrightwakeExportDocument",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("windowId", &R::window_id),
                                                field("title", &R::title),
                                                field("modelRevision", &R::model_revision),
                                                field("selectionRevision", &R::selection_revision),
                                                field("fleetRoleRevision", &R::fleet_role_revision),
                                                field("headerLines", &R::header_lines),
                                                field("sections", &R::sections),
                                                field("plot", &R::plot).omit_when_absent(),
                                                field("csv", &R::csv),
                                                field("html", &R::html),
                                            });
  return record_spec;
}

}  // namespace bw::core
