// Which window an export names, its payload and sections, and the document's checks in order.
#include "brightwake/core/windows/export/export_document.h"

#include <algorithm>
#include <array>
#include <functional>

#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/export/export_document_render.h"
#include "brightwake/core/windows/export/export_sections.h"
#include "brightwake/core/windows/export/export_values_maneuvers.h"
#include "brightwake/core/windows/maneuvers/maneuvers_window_payload.h"
#include "brightwake/core/windows/race/race_window_payload.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/core/windows/values_segments/segments_window.h"
#include "brightwake/core/windows/values_segments/values_window.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/core/windows/xy/xy_window.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// The maneuvers window's view mode whose export is the summary table.
constexpr std::string_view kManeuversSummaryViewMode = "overall";

// A window's payload as the export reads it.
struct BuiltWindow {
  json::Value payload;
  // Compared with the revision the request expects. A builder whose payload has none leaves it at
  // 0.
  std::uint64_t fleet_role_revision = 0;
  // Filled by the start window only, as is the speed unit; the other builders leave both empty.
  std::vector<std::uint8_t> packed_bytes;
  std::string speed_unit;
};

using WindowBuild = Result<BuiltWindow, CoreError>;
// The executor splits a window's logs into parts where the window does.
using WindowBuilder = WindowBuild (*)(ResidentSession&, const json::Value&, Executor&);

// Reading the nested request is the builder's first step; a refusal is the reader's text.
template <class Request>
Result<Request, CoreError> window_request(const json::Value& value) {
  // The reader is given its own copy, so the caller's request value stays untouched.
  auto request = json::read_contract_from_value<Request>(json::Value(value));
  // build_export_document looks for this exact code to pass the error on unchanged. Under another
  // code the failure would be reported as a failed window.
  if (!request) return fail(CoreError{core_error_with_detail("export_request_invalid", std::move(request).error())});
  return std::move(request).value();
}

// The zero given here is the fleet-role revision that the later check compares with, since no
// revision is read from this payload.
WindowBuild build_values(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  auto request = window_request<ValuesWindowRequest>(request_value);
  if (!request) return request.failure();
  auto payload = build_values_window_payload(session, *request, executor);
  if (!payload) return payload.failure();
  return BuiltWindow{values_window_payload_to_value(*payload), 0, {}, {}};
}

// The records as the array of their values, each converted on a part of the executor.
template <class Record>
json::Value values_in_parts(const std::vector<Record>& records, Executor& executor) {
  // Sized in advance so that each part fills its own slot without a lock, and the rows keep the
  // order of the records whichever part finishes first.
  json::Array values(records.size());
  run_window_items(executor, records.size(), [&](std::size_t i) { values[i] = json::contract_to_value(records[i]); });
  return json::Value(std::move(values));
}

// Freeing thousands of rows in order is a measurable share of an export: each freed on a part.
template <class Record>
void free_in_parts(std::vector<Record>& records, Executor& executor) {
  // Overwriting a record with an empty one releases what it held. The vector keeps its length, so
  // a caller that needs it empty has to clear it as well.
  run_window_items(executor, records.size(), [&](std::size_t i) { records[i] = Record(); });
}

// The payload's row lists freed on the executor's parts.
void free_payload_in_parts(json::Value& payload, Executor& executor) {
  if (!payload.is_object()) return;
  for (json::Member& member : payload.as_object()) {
    // Only arrays directly under the payload are treated. Their elements become default values
    // while the arrays keep their length, so the payload must not be read for content after this.
    if (member.value.is_array()) free_in_parts(member.value.as_array(), executor);
  }
}

// The section reads one of the two tables: the other is left out of the payload it reads.
WindowBuild build_maneuvers(ResidentSession& session, const json::Value& request_value, Executor& executor,
                            bool summary_window) {
  // Builds both maneuvers windows. The chosen rows are converted in parallel, taken out of the
  // payload, and put back into its converted value under their own key.
  auto request = window_request<ManeuversWindowRequest>(request_value);
  if (!request) return request.failure();
  auto payload = build_maneuvers_window_payload(session, *request, executor);
  if (!payload) return payload.failure();
  const std::uint64_t fleet_role_revision = payload->fleet_role_revision;
  json::Value rows;
  std::string_view rows_key;
  // The summary is chosen by the window or by the payload's own view mode, so a list export with
  // the mode "overall" gets the summary rows too. build_export_document repeats this test to
  // choose the section; if the two differed, the section would look for the wrong table.
  if (summary_window || payload->view_mode == kManeuversSummaryViewMode) {
    rows_key = "overallRows";
    rows = values_in_parts(payload->overall_rows, executor);
    // Cleared so that the conversion of the whole payload below does not convert these rows a
    // second time, one by one.
    payload->overall_rows.clear();
  } else {
    rows_key = "detailRows";
    rows = values_in_parts(payload->detail_rows, executor);
  }
  // Reached from both branches: the detail rows have either just been converted or are not wanted
  // for a summary. Both ways they must be gone before the payload is converted.
  free_in_parts(payload->detail_rows, executor);
  payload->detail_rows.clear();
  json::Value value = json::contract_to_value(*payload);
  // The converted payload may already hold the key with an empty list or may lack it; either way
  // the rows end up under it.
  if (json::Value* slot = value.as_object().find(rows_key)) {
    *slot = std::move(rows);
  } else {
    value.as_object().insert(std::string(rows_key), std::move(rows));
  }
  return BuiltWindow{std::move(value), fleet_role_revision, {}, {}};
}

// The table of windows holds plain function pointers without room for the summary flag, so each
// maneuvers window has a small function that fixes it.
WindowBuild build_maneuvers_list(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  return build_maneuvers(session, request_value, executor, false);
}

WindowBuild build_maneuvers_summary(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  return build_maneuvers(session, request_value, executor, true);
}

WindowBuild build_race(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  auto request = window_request<RaceWindowRequest>(request_value);
  if (!request) return request.failure();
  auto payload = build_race_window_payload(session, *request, executor);
  if (!payload) return payload.failure();
  // Read from the typed payload, so the later check need not search the converted value for it.
  const std::uint64_t fleet_role_revision = payload->fleet_role_revision;
  return BuiltWindow{json::contract_to_value(*payload), fleet_role_revision, {}, {}};
}

// The start plot travels with the payload's packed paths and the unit its speeds were given in.
WindowBuild build_start(ResidentSession& session, const json::Value& request_value, Executor&) {
  auto request = window_request<StartWindowRequest>(request_value);
  if (!request) return request.failure();
  auto payload = build_start_window_payload(session, *request);
  if (!payload) return payload.failure();
  const std::uint64_t fleet_role_revision = payload->fleet_role_revision;
  // Taken out before the conversion, so the payload is converted without the packed bytes and they
  // travel once, beside the value.
  Bytes packed = std::move(payload->packed);
  // The unit comes from the request as it was read, and goes with the value to the start section.
  return BuiltWindow{start_window_payload_to_value(*payload), fleet_role_revision, std::move(packed),
                     request->speed_unit};
}

WindowBuild build_segments(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  auto request = window_request<SegmentsWindowRequest>(request_value);
  if (!request) return request.failure();
  // A refused list of durations may carry a diagnostic per entry: moved, not copied.
  auto payload = build_segments_window_payload(session, *request, executor);
  if (!payload) return std::move(payload).failure();
  return BuiltWindow{segments_window_payload_to_value(*payload), payload->fleet_role_revision, {}, {}};
}

WindowBuild build_xy(ResidentSession& session, const json::Value& request_value, Executor& executor) {
  auto request = window_request<XyWindowRequest>(request_value);
  if (!request) return request.failure();
  auto payload = build_xy_window_payload(session, *request, executor);
  if (!payload) return payload.failure();
  const std::uint64_t fleet_role_revision = payload->fleet_role_revision;
  return BuiltWindow{json::contract_to_value(*payload), fleet_role_revision, {}, {}};
}

// Says which section reader a payload needs. Both maneuvers windows share one kind, so there are
// fewer kinds than windows.
enum class SectionKind { race, start, values, segments, maneuvers, xy };

struct ExportWindow {
  // Compared with the normalised id from the request, so it must be in lower case without outer
  // spaces.
  std::string_view id;
  std::string_view title;
  // Used when a builder fails without giving any error of its own.
  std::string_view failure_text;
  SectionKind sections;
  WindowBuilder build;
};

// The size must match the number of rows. A row too few would leave an entry with an empty id and
// a null builder, and a blank window id would match it.
constexpr std::array<ExportWindow, 7> kExportWindows{{
    {"race", "Race", "Race window request failed", SectionKind::race, &build_race},
    {"start", "Start", "Start window request failed", SectionKind::start, &build_start},
    {"values", "Values", "Values window request failed", SectionKind::values, &build_values},
    {"segments", "Segments", "Segments window request failed", SectionKind::segments,
     &build_segments},
    {"maneuvers-list", "Maneuvers", "Maneuvers window request failed", SectionKind::maneuvers,
     &build_maneuvers_list},
    {"maneuvers-summary", "Maneuvers", "Maneuvers window request failed", SectionKind::maneuvers,
     &build_maneuvers_summary},
    {"xy-correlations", "XY Correlations", "XY window request failed", SectionKind::xy,
     &build_xy},
}};

// " Maneuvers-List " becomes "maneuvers-list", so outer spaces and ASCII case do not matter in a
// request.
std::string normalised_window_id(std::string_view id) { return ascii_lower(trim(id)); }

}  // namespace

Result<BrightwakeExportDocument, CoreError> build_export_document(ResidentSession& session,
                                                                  const ExportDocumentRequest& request,
                                                                  Executor& executor) {
  // Both name and version must match exactly; an older or newer version is refused before anything
  // else is looked at.
  if (request.contract_name != kExportDocumentRequestContract || request.contract_version != kExportDocumentVersion) {
    return fail(boxed_core_error("export_contract", "Unsupported export document contract"));
  }
  // An expected revision that is absent is not checked. The test stands before the build, so a
  // request made for an outdated session is turned away without building its window.
  if ((request.expected_model_revision && *request.expected_model_revision != session.revisions.model_revision) ||
      (request.expected_selection_revision &&
       *request.expected_selection_revision != session.revisions.selection_revision)) {
    return fail(boxed_core_error("export_revision_mismatch", "Session changed while preparing export"));
  }
  const std::string window_id = normalised_window_id(request.window_id);
  const auto* window = std::find_if(kExportWindows.begin(), kExportWindows.end(),
                                    [&](const ExportWindow& w) { return w.id == window_id; });
  if (window == kExportWindows.end()) {
    // The message quotes the id as it was sent, not the normalised form used for the search.
    return fail(boxed_core_error_owned("export_window_unsupported", "Unsupported export window " + request.window_id));
  }
  auto built = window->build(session, request.window_request, executor);
  if (!built) {
    CoreError failures = std::move(built).error();
    // A request that could not be read keeps its whole error list. The emptiness test has to come
    // first, since front() needs an element.
    if (!failures.empty() && failures.front().code == "export_request_invalid") return fail(std::move(failures));
    // Other failures are reduced to one error with the first message, or with the window's own
    // text when the list is empty.
    return fail(boxed_core_error_owned("export_window_failed", failures.empty() ? std::string(window->failure_text)
                                                                          : std::move(failures.front().message)));
  }
  BuiltWindow& payload = *built;
  const json::Value& options = request.options;
  std::vector<ExportSection> sections;
  std::string title(window->title);
  std::optional<ExportPlot> plot;
  switch (window->sections) {
    case SectionKind::race:
      sections = export_race_sections(payload.payload, options, executor);
      break;
    case SectionKind::start: {
      // The plot keeps the payload's text as written; reading the sections parses (and sorts) the other copy.
      json::Value prepared = payload.payload;
      // Has to follow the copy above, because reading the section changes the payload it is given.
      sections.push_back(export_start_section(payload.payload, options, payload.speed_unit));
      plot = ExportPlot{"start", std::move(prepared), std::move(payload.packed_bytes), options};
      break;
    }
    case SectionKind::values:
      sections.push_back(export_values_section(payload.payload, options));
      break;
    case SectionKind::segments:
      sections.push_back(export_segments_section(payload.payload, options));
      break;
    case SectionKind::maneuvers: {
      // A view mode that is missing or is not a string counts as no summary, unless the window id
      // already asks for one.
      const json::Value* view_mode = payload.payload.find("viewMode");
      const bool summary = window_id == "maneuvers-summary" ||
                           (view_mode != nullptr && view_mode->is_string() && view_mode->as_string() == kManeuversSummaryViewMode);
      // The table gives both maneuvers windows the same title, so the summary is named here. That
      // also covers a list export whose view mode is "overall".
      if (summary) title = "Maneuvers Summary";
      sections.push_back(export_maneuvers_section(payload.payload, summary, options, executor));
      break;
    }
    case SectionKind::xy:
      sections.push_back(export_xy_section(payload.payload, options));
      break;
  }
  // The sections have been read by now. The revision checked next is a member beside the payload,
  // so it outlives this clearing.
  free_payload_in_parts(payload.payload, executor);
  // Model and selection revisions can be compared at the start, but this one is known only from
  // the built window, so its check comes after the build. It too is skipped when the request
  // expects nothing.
  if (request.expected_fleet_role_revision && *request.expected_fleet_role_revision != payload.fleet_role_revision) {
    return fail(boxed_core_error("export_revision_mismatch", "Fleet-role revision changed while preparing export"));
  }
  const json::Value* light_option = options.find("exportLightMode");
  // Light is the default: only a boolean false turns it off. A missing option, or one of another
  // type such as the string "false", leaves it on.
  const bool light = light_option == nullptr || !light_option->is_bool() || light_option->as_bool();
  BrightwakeExportDocument document;
  // The normalised id is stored, so " Race " in the request appears as "race" in the document.
  document.window_id = window_id;
  document.title = std::move(title);
  document.model_revision = session.revisions.model_revision;
  document.selection_revision = session.revisions.selection_revision;
  document.fleet_role_revision = payload.fleet_role_revision;
  document.header_lines = request.header_lines;
  document.sections = std::move(sections);
  document.plot = std::move(plot);
  return render_export_html_document(std::move(document), light, executor);
}

}  // namespace bw::core
