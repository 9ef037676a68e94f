// One description per command of the index. Records are named by type, so their fields, defaults
// and allowed values come from the field tables; the registry gives contract names and versions.
#include "app/lib/command_docs.h"

#include <algorithm>
#include <map>

#include "app/front/base64.h"
#include "app/front/packed_json.h"
#include "app/kf2/integrity_command.h"
#include "app/observability/heartbeat.h"
#include "brightwake/core/cross_log/packed_request.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/session/lines/lines_request.h"
#include "brightwake/core/maneuver/maneuver_detail_read_request.h"
#include "brightwake/core/maneuver/sailgp_invert_timing.h"
#include "brightwake/core/maneuver/sailgp_transitions.h"
#include "brightwake/core/maneuver/side_change_candidates.h"
#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/maneuver/maneuver_roundings.h"
#include "brightwake/core/race_cut/race_cut_metadata.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/race_cut/vkx_race_cut.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/selection/analysis_control_intent.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/session/auto_derived.h"
#include "brightwake/core/session/cross_log_detached.h"
#include "brightwake/core/session/location_cleanup.h"
#include "brightwake/core/session/log_integrity_batch.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/session/metric_read.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/projection_read_request.h"
#include "brightwake/core/session/projection_source_batch.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/value_registry_read.h"
#include "brightwake/core/session/wind_recompute_request.h"
#include "brightwake/core/snapshot/core_state_snapshot.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/core/windows/boat/boat_window.h"
#include "brightwake/core/windows/boxplot/boxplot_window.h"
#include "brightwake/core/windows/compass/compass_window.h"
#include "brightwake/core/windows/distribution/distribution_density.h"
#include "brightwake/core/windows/export/export_document_records.h"
#include "brightwake/core/windows/graph/graph_inspection.h"
#include "brightwake/core/windows/graph/graph_window_request.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_visual_request.h"
#include "brightwake/core/windows/maneuvers/maneuver_selection.h"
#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/core/windows/polar/polar_window_request.h"
#include "brightwake/core/windows/table/table_export_document.h"
#include "brightwake/core/windows/track/request/track_window_request.h"
#include "brightwake/core/windows/video/video_window_records.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/host/csv_import/csv_import_profiles.h"
#include "brightwake/host/packed/packed_mutation_batch.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/cross_log_operations.h"
#include "brightwake/host/host_application/diagnostics_consent.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/workspace_records.h"
#include "brightwake/host/registry/operation_registry.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/json/writer.h"

namespace bw::app {

// Builds the descriptions of the application's commands, each with an example line for a batch,
// and answers lookups by name. make_docs assembles them with small builders. The examples come
// mostly from the records' field tables: write_least_record and write_placeholder call each other
// to write the smallest JSON a reader takes, with chosen values laid over it. command_docs sorts
// the result once and keeps it, and find_command_doc relies on that order. The two functions at
// the end serve commands whose raw body is an envelope around a record, through one table shared
// with the examples.
ArgumentDoc json_text_note(std::string_view name, std::string_view note, bool required) {
  return ArgumentDoc{name, json::shape_of<std::string>(), required, nullptr, note};
}

// A header's value is plain text and not JSON, so the shape stays null. Code that walks the
// arguments has to allow for that, while json_text_note above always carries the string shape.
ArgumentDoc header(std::string_view name, std::string_view note, bool required) {
  return ArgumentDoc{name, nullptr, required, nullptr, note};
}

// Works out a record's contract from the defaults of its own fields. Both contractName and
// contractVersion must exist as fields, else there is no contract. An empty default name becomes
// "Brightwake" plus the table's name, and a version of 0 is looked up in the registry under that
// name. A table called Foo with neither default set is thus searched as BrightwakeFoo, and the
// answer is empty when the registry does not list it.
std::optional<RecordContract> record_contract(const json::RecordSpec& table) {
  RecordContract contract;
  bool has_name = false, has_version = false;
  for (const json::Field& field : table.fields()) {
    // The default is what a freshly constructed record would hold. Its type is checked before it
    // is read, so a default that is not a string or not an unsigned number counts as unset and
    // falls to the rules below.
    const json::Value value = json::field_default(field);
    if (field.key == "contractName") {
      has_name = true;
      if (value.is_string()) contract.name = value.as_string();
    }
    if (field.key == "contractVersion") {
      has_version = true;
      if (value.is_unsigned()) contract.version = static_cast<std::uint32_t>(value.as_unsigned());
    }
  }
  if (!has_name || !has_version) return std::nullopt;
  // This has to come before the version lookup, since the registry is keyed by the finished name.
  if (contract.name.empty()) contract.name = "Brightwake" + std::string(table.name());
  // 0 serves as "not stated". A record that states its version never touches the registry, so a
  // registry that failed to build matters only to records that leave the version open.
  if (contract.version == 0) {
    const auto& registry = host::builtin_core_operation_registry();
    if (!registry) return std::nullopt;
    const auto it = registry->contract_versions.find(contract.name);
    if (it == registry->contract_versions.end()) return std::nullopt;
    contract.version = it->second;
  }
  return contract;
}

namespace {

// Batch lines: named arguments as JSON, a request record's text under one argument, a portable
// binary body as JSON, a raw body.
std::string args_line(std::string_view command, std::string_view args = "{}") {
  // args is pasted as it stands, so the caller must hand over a complete JSON object. The
  // command's name is not escaped either, which holds for plain names of letters, digits and
  // underscores. With the default, core_session_info becomes
  // {"command":"core_session_info","args":{}}.
  return "{\"command\":\"" + std::string(command) + "\",\"args\":" + std::string(args) + "}";
}
std::string text_line(std::string_view command, std::string_view argument, std::string_view request,
                      std::string_view more_args = {}) {
  // The request is itself JSON, but the command takes it as text, so write_string quotes and
  // escapes it: a request of {"a":1} appears as "{\"a\":1}". more_args is not escaped and must be
  // finished members without outer braces or a leading comma, such as "entryName":"x.kf2", because
  // the comma is added here.
  std::string out = "{\"command\":\"" + std::string(command) + "\",\"args\":{\"" + std::string(argument) + "\":";
  json::write_string(request, out);
  if (!more_args.empty()) out.append(",").append(more_args);
  return out + "}}";
}
std::string two_text_line(std::string_view command, std::string_view first, std::string_view first_text,
                          std::string_view second, std::string_view second_text) {
  // The second text is escaped here and passed on as more_args, which text_line pastes raw. Both
  // texts therefore end up escaped exactly once.
  std::string more = "\"" + std::string(second) + "\":";
  json::write_string(second_text, more);
  return text_line(command, first, first_text, more);
}
std::string body_json_line(std::string_view command, std::string_view body) {
  // Unlike the text lines, the body stays a JSON value and is not turned into a string, so it must
  // already be valid JSON.
  return "{\"command\":\"" + std::string(command) + "\",\"bodyJson\":" + std::string(body) + "}";
}
std::string body_line(std::string_view command, std::string_view base64, std::string_view headers = "{}") {
  // Base64 has no character that JSON needs escaped, so it can go straight between the quotes.
  // headers must be a whole JSON object. An empty base64 text still gives a well-formed line, with
  // an empty body.
  return "{\"command\":\"" + std::string(command) + "\",\"bodyBase64\":\"" + std::string(base64) +
         "\",\"headers\":" + std::string(headers) + "}";
}

// The least JSON a record's reader takes: every required field, a placeholder by its type (the
// first member of an enumeration, a nested record likewise), except the keys given. A request's
// contractName and contractVersion are those of the registry.
using Given = std::vector<std::pair<std::string_view, std::string_view>>;

// Keys of nested records are given as a path: "filters.maneuver.tack".
void write_placeholder(const json::TypeShape& shape, const Given& nested, std::string& out);

// The contract name or version a default-constructed record carries, if any.
bool written_contract(const json::Field& field) {
  // An empty string or the number 0 means the record leaves the value open, and so does a default
  // of another type, null included. The number is compared as compact text, so signed and unsigned
  // defaults are treated alike.
  const json::Value value = json::field_default(field);
  return (value.is_string() && !value.as_string().empty()) || (value.is_number() && json::to_compact(value) != "0");
}

// Writes the fields in the table's order and picks each value by the first rule that fits: the
// text given for its key, a contract value the record states itself, the operation's request
// contract, the contract found by record_contract, and last a placeholder if the field is
// required. Other fields are left out. Given keys that match no field are dropped silently, so a
// misspelt key shows only as a missing value in the example.
void write_least_record(const json::RecordSpec& table, const Given& given, std::string& out,
                        const host::CoreOperationDescriptor* operation = nullptr) {
  out.push_back('{');
  bool first = true;
  for (const json::Field& field : table.fields()) {
    // An exact key wins over dotted paths below the same field. Its text is pasted unescaped, so a
    // string value needs its own quotes: "\"sog\"" gives "sog", while "45" gives the number 45.
    const auto it = std::find_if(given.begin(), given.end(), [&](const auto& g) { return g.first == field.key; });
    std::string value;
    const bool is_contract = field.key == "contractName" || field.key == "contractVersion";
    if (it != given.end()) {
      value = it->second;
    } else if (is_contract && written_contract(field)) {
      // The record's own default goes ahead of the registry, so an operation's entry fills only
      // what the record leaves open. Where the two would differ from what the reader checks, the
      // caller has to give the value.
      value = json::to_compact(json::field_default(field));
    } else if (operation != nullptr && field.key == "contractName" && operation->request_contract) {
      json::write_string(*operation->request_contract, value);
    } else if (operation != nullptr && field.key == "contractVersion" && operation->request_contract_version) {
      value = std::to_string(*operation->request_contract_version);
    } else if (is_contract && record_contract(table)) {
      // This also serves nested records, which are written without an operation. If no contract is
      // found here either, a required contract field falls through to the ordinary placeholder, an
      // empty string or 0.
      const RecordContract contract = *record_contract(table);
      if (field.key == "contractName") json::write_string(contract.name, value);
      else value = std::to_string(contract.version);
    } else if (field.presence == json::Presence::required) {
      Given nested;
      // Hands the rest of each dotted path to the record below. For the field "filters", the key
      // "filters.maneuver.tack" goes down as "maneuver.tack", and one level further as "tack". The
      // check for the dot keeps a field "filter" from claiming that key. Paths are followed only
      // under required fields: to fill a record in an optional field, its whole text must be given
      // under the field's own key.
      for (const auto& [key, text] : given) {
        if (key.size() > field.key.size() && key.starts_with(field.key) && key[field.key.size()] == '.') {
          nested.emplace_back(key.substr(field.key.size() + 1), text);
        }
      }
      write_placeholder(*field.codec->shape(), nested, value);
    } else {
      // Skipped before any comma or key is written, so the output stays valid whichever fields are
      // left out.
      continue;
    }
    // The comma depends on whether a field has been written and not on the position in the table.
    // If the first field is optional and skipped, going by position would produce "{," and break
    // the JSON.
    if (!first) out.push_back(',');
    first = false;
    json::write_string(field.key, out);
    out.push_back(':');
    out += value;
  }
  out.push_back('}');
}

// Writes a value of the right type and nothing more. An empty string or a 0 satisfies the reader's
// type but may mean nothing to the command, which is why many examples give the keys that matter.
// nested is used only when the shape is a record.
void write_placeholder(const json::TypeShape& shape, const Given& nested, std::string& out) {
  switch (shape.kind) {
    case json::TypeKind::boolean:
      out += "false";
      return;
    case json::TypeKind::integer:
    case json::TypeKind::number:
      out += "0";
      return;
    case json::TypeKind::string:
      out += "\"\"";
      return;
    case json::TypeKind::array:
      out.push_back('[');
      // A shape with a length gets that many elements, separated by commas, and a length of 0
      // gives []. The elements receive no nested paths, so a dotted key cannot reach into an
      // array: its text has to be given whole.
      for (std::size_t i = 0; i < shape.length; ++i) {
        if (i > 0) out.push_back(',');
        write_placeholder(*shape.element(), {}, out);
      }
      out.push_back(']');
      return;
    case json::TypeKind::map:
      out += "{}";
      return;
    case json::TypeKind::enumeration:
      // Takes the first allowed name, so the order of the enumeration's names decides what the
      // examples show. The list must not be empty.
      json::write_string(shape.names.front(), out);
      return;
    case json::TypeKind::record:
      // No operation is passed down, since its contract belongs to the outer request. A nested
      // record that took it would carry the wrong contract name.
      write_least_record(shape.record(), nested, out);
      return;
    case json::TypeKind::optional:
    case json::TypeKind::any:
      // null also ends the descent: a record held in an optional is not written out, so a type
      // that contains itself through an optional does not recurse without end.
      out += "null";
      return;
  }
}

// The least request of a session command, with the keys given.
template <json::DescribedRecord R>
std::string least(std::string_view command, const Given& given = {}) {
  std::string out;
  // The command's name is used only to find its operation, whose contract values fill what R's
  // defaults leave open. Without an operation that rule is skipped, and the record falls back on
  // record_contract. Callers writing a text that is not a command's own request pass an empty
  // name.
  write_least_record(R::json_record(), given, out, desktop_operation(command));
  return out;
}

// A command whose one argument `key` is the least record R with the keys given.
template <json::DescribedRecord R>
std::string record_line(std::string_view command, std::string_view key, const Given& given = {}) {
  std::string record;
  // The record goes in as a JSON object and not as text, in contrast to request_line. No operation
  // is passed, so its contract values come from the record itself or from record_contract.
  write_least_record(R::json_record(), given, record);
  return args_line(command, "{\"" + std::string(key) + "\":" + record + "}");
}

// A session command whose `requestJson` is the least request R with the keys given.
template <json::DescribedRecord R>
std::string request_line(std::string_view command, const Given& given = {}) {
  // The request becomes JSON text first and is then escaped as the value of requestJson. The keys
  // in given are therefore written as plain JSON, with no thought for the second layer of quoting.
  return text_line(command, "requestJson", least<R>(command, given));
}

// Family labels are shared constants, so commands of one group carry exactly the same text and can
// be grouped by comparing it.
constexpr std::string_view kImport = "import";
constexpr std::string_view kLibrary = "library (saved logs)";
constexpr std::string_view kSavedLog = "saved log bytes";
constexpr std::string_view kSession = "session";
constexpr std::string_view kAnalysis = "session analysis";
constexpr std::string_view kWindows = "session windows";
constexpr std::string_view kKernels = "stateless kernels";
constexpr std::string_view kHost = "host application";
constexpr std::string_view kIncoming = "incoming files";
constexpr std::string_view kVideo = "video media";
constexpr std::string_view kObservability = "observability";

template <json::DescribedRecord R>
const json::RecordSpec& (*record_of())() {
  // Gives the function's address and not the table it returns, so a description can name its
  // record without asking for the field table until someone calls it.
  return &R::json_record;
}

// Declared ahead because command_docs calls it, while its definition needs the builders further
// down.
std::vector<CommandDoc> make_docs();

}  // namespace

// The list is built on the first call and kept for the life of the program, so spans and pointers
// into it stay valid. The static's initialisation runs once even when several threads arrive
// together. That first call is the costly one, because the examples encode real saved logs.
// Nothing that make_docs runs may call back in here, since the static would still be under
// construction.
std::span<const CommandDoc> command_docs() {
  static const std::vector<CommandDoc> docs = [] {
    std::vector<CommandDoc> all = make_docs();
    // find_command_doc searches by halves and needs exactly this order. A change of the sort key
    // has to be made in both places.
    std::sort(all.begin(), all.end(), [](const CommandDoc& a, const CommandDoc& b) { return a.name < b.name; });
    return all;
  }();
  return docs;
}

// lower_bound gives the first name not less than the one asked for, which need not be equal to it.
// Asking for "core_session_inf" lands on "core_session_info", and the comparison at the end turns
// that into null. An unknown name past the last entry gives null by the check for the end.
const CommandDoc* find_command_doc(std::string_view name) {
  const auto docs = command_docs();
  auto it = std::lower_bound(docs.begin(), docs.end(), name,
                             [](const CommandDoc& d, std::string_view n) { return d.name < n; });
  return it != docs.end() && it->name == name ? &*it : nullptr;
}

namespace {

// A session command whose one argument is the request record's text.
CommandDoc session_json(std::string_view name, std::string_view family, std::string_view summary,
                        ArgumentDoc request, std::string example, std::string reply = {},
                        std::string note = {}) {
  // The base of the other builders: named calls it and replaces the arguments, and body calls
  // named and replaces the form. A member added to CommandDoc with a value common to most commands
  // can be set here once.
  CommandDoc doc;
  doc.name = name;
  doc.family = family;
  doc.summary = summary;
  doc.form = RequestForm::named;
  doc.arguments = {request};
  doc.reply = std::move(reply);
  doc.note = note;
  doc.example = std::move(example);
  return doc;
}

// The empty argument passed to session_json is only a filler, overwritten on the next line.
// Without arguments the form becomes none, so a caller cannot get the named form together with an
// empty list.
CommandDoc named(std::string_view name, std::string_view family, std::string_view summary,
                 std::vector<ArgumentDoc> arguments, std::string example, std::string reply = {},
                 std::string note = {}) {
  CommandDoc doc = session_json(name, family, summary, {}, std::move(example), std::move(reply), std::move(note));
  doc.arguments = std::move(arguments);
  if (doc.arguments.empty()) doc.form = RequestForm::none;
  return doc;
}

CommandDoc no_arguments(std::string_view name, std::string_view family, std::string_view summary,
                        std::string reply = {}) {
  // The example is made from the name alone, and the empty list makes named set the form to none.
  return named(name, family, summary, {}, args_line(name), std::move(reply));
}

// Headers are kept in the arguments, where named puts them. A null record means the body is not
// described by a field table, as for the bytes of a whole saved log.
CommandDoc body(std::string_view name, std::string_view family, std::string_view summary, RequestForm form,
                std::vector<ArgumentDoc> headers, std::string_view what, const json::RecordSpec& (*record)(),
                std::string example, std::string reply = {}, std::string note = {}) {
  CommandDoc doc = named(name, family, summary, std::move(headers), std::move(example), std::move(reply), std::move(note));
  // Set after named has run, because named turns an empty header list into the form none.
  // stage_kf2_v4_import, which has no headers, would otherwise be described as taking nothing.
  doc.form = form;
  doc.body = what;
  doc.body_record = record;
  return doc;
}

// A session command whose `requestJson` is the text of R; the example is the least R with the keys given.
template <json::DescribedRecord R>
CommandDoc session_request(std::string_view name, std::string_view family, std::string_view summary,
                           const Given& given = {}, std::string reply = {}, std::string note = {}) {
  // One name serves three uses here: the entry's name, the command in the example line, and the
  // lookup of the operation whose contract fills the request. A misspelt name therefore spoils the
  // example's contract as well as the entry.
  return session_json(name, family, summary, json_text_argument<R>("requestJson"), request_line<R>(name, given),
                      std::move(reply), std::move(note));
}

// The reply of a packed window command.
std::string window_envelope(std::string_view magic) {
  return "a \"" + std::string(magic) + "\" envelope: JSON metadata, then the columns";
}

// Columns of `rows` zero f64 values, packed one after the other: the kernels' "columns" object of
// references into "packedBytes", and those bytes.
struct PackedColumns {
  std::string columns;
  std::string bytes;
};
// Lays the columns end to end and describes each by offset, byte length and row count. For ts and
// x of 2 rows each, ts is at offset 0 with 16 bytes, x is at 16 with 16 bytes, and the byte list
// holds 32 zeros. A column of 0 rows is still listed, with a byte length of 0, and does not move
// the offset.
PackedColumns zero_f64_columns(std::initializer_list<std::pair<std::string_view, std::uint64_t>> named_rows) {
  PackedColumns out{"{", "["};
  std::uint64_t offset = 0;
  for (const auto& [name, rows] : named_rows) {
    // The text starts as "{", so a size above 1 means a column has already been written and a
    // comma is due.
    if (out.columns.size() > 1) out.columns += ",";
    out.columns += "\"" + std::string(name) + "\":{\"type\":\"f64\",\"bytes\":{\"offset\":" + std::to_string(offset) +
                   ",\"byteLength\":" + std::to_string(rows * 8) + "},\"length\":" + std::to_string(rows) + "}";
    offset += rows * 8;
  }
  // offset has by now grown to the total number of bytes. The byte list is thus exactly as long as
  // the ranges need, and stays [] when no column has rows.
  for (std::uint64_t i = 0; i < offset; ++i) out.bytes += i == 0 ? "0" : ",0";
  out.columns += "}";
  out.bytes += "]";
  return out;
}

// One row of a saved log: its time and position, eight zero bytes each.
const Given kOneRow = {{"rowCount", "1"},
                       {"meta", "{}"},
                       {"coreColumns", R"({"ts":[0,0,0,0,0,0,0,0],"lat":[0,0,0,0,0,0,0,0],"lon":[0,0,0,0,0,0,0,0]})"}};

// The one-row log as a saved log's bytes (KF2 v4), for the commands that take a whole file.
std::vector<std::uint8_t> one_row_kf2() {
  // Goes the same way as a command's request: least JSON, read through the record's reader, then
  // encoded. A failure in either step gives an empty vector and no error, so the examples that use
  // it would carry an empty body. sequential_executor lets the encoder run here without the
  // application's thread pool.
  std::string request;
  write_least_record(core::Kf2EncodeColumnarRequest::json_record(), kOneRow, request);
  auto read = json::read_contract_from_text<core::Kf2EncodeColumnarRequest>(request);
  if (!read) return {};
  auto written = core::encode_kf2_v4_from_request(std::move(*read), core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4),
                                                  sequential_executor());
  if (!written) return {};
  return std::vector<std::uint8_t>(written->bytes.begin(), written->bytes.end());
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  // The view borrows the vector's memory. Passing a temporary is fine while the view is used up in
  // the same expression, as in byte_list(as_text(one_row_kf2())), but the view must not be stored.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A stateless kernel: one JSON argument `request`, a JSON answer, despite the "_packed" of its name.
template <json::DescribedRecord R>
CommandDoc kernel(std::string_view name, std::string_view summary, const Given& given = {}) {
  // The empty reply takes the default description. Because the note is set here, the closing pass
  // of make_docs leaves these entries' notes alone, and further text has to be appended to the
  // note instead.
  return named(name, kKernels, summary, {record_argument<R>("request")}, record_line<R>(name, "request", given), {},
               "Despite its name it takes a JSON argument `request` and answers JSON.");
}

// The requests of the examples, on the walk-through's session: log handle 1 ("boat"), projected, its
// wind from 45 degrees and its maneuvers committed, in a new `brightwake batch`.
constexpr std::string_view kWalkthroughModelRevision = "20";
// Goes into the selection example as the revision of the log itself. It is a different count from
// the derivedRevision of 12 in the set below, so the two need not agree.
constexpr std::string_view kWalkthroughLogDerivedRevision = "18";
// The modelRevision here repeats kWalkthroughModelRevision as a literal. When the steps of the
// walk-through change, both have to be updated, and the derived revisions with them.
constexpr std::string_view kWalkthroughRevisions =
    R"({"modelRevision":20,"metadataRevision":1,"valueRevision":1,"derivedRevision":12,"subsetRevision":7,)"
    R"("multiscaleRevision":1,"maneuverRevision":2,"selectionRevision":0,"projectionRevision":1})";
// A complete args object, pasted by args_line into the examples that need no other argument than
// the entry's name.
constexpr std::string_view kEntry = R"({"entryName":"walkthrough.kf2"})";

// The snapshot's contract as the loader checks it (the registry lists "BrightwakeCoreState").
constexpr std::string_view kCoreStateSnapshotContract = "BrightwakeCoreStateSnapshot";

// A value registry without rows (as in examples/empty-session.json).
constexpr std::string_view kEmptyValueRegistry =
    R"({"contractName":"BrightwakeValueRegistrySnapshot","contractVersion":1,"keyNormalization":"clean_csv_header_v1",)"
    R"("defaultDefinition":{"key":"defaultvalues","showName":"","abbreviation":"","units":"","pointMode":"normal",)"
    R"("compareMode":"higher","digitsShow":2,"addGain":1,"changeMinPeak":1,"changeMinTimeMs":1000,"calcTravel":false,)"
    R"("calcChanges":false,"calcRate":false,"windRecalc":false,"is360Degrees":false,"absolute":false,"changeOnly":false,)"
    R"("windward":false,"legwise":false,"fastTreeBase":true,"extensionFields":[]},"rows":[]})";

// A workspace of one window on one profile.
constexpr std::string_view kOneSurface =
    R"([{"id":"track","kind":"analysis-window","defaultVisible":true,"defaultMode":"floating",)"
    R"("allowedModes":["floating","maximized"],"minimumSize":{"width":220,"height":180},"geometryPolicy":"freeform",)"
    R"("aspectPolicy":{"type":"freeform"},"clampingPolicy":{"safeBounds":"host-measured","minimumSize":"descriptor-pixels",)"
    R"("position":"fully-contained"},"geometryParticipationProfiles":["desktop-freeform"],)"
    R"("defaultGeometryByProfile":{"desktop-freeform":{"x":0.1,"y":0.1,"width":0.4,"height":0.5}},)"
    R"("fleetRolePolicy":{"consumes":true,"settingsEntry":true,"refreshBehavior":"latest-wins"}}])";

// Keys given to write_least_record are pasted raw, so a contract name has to be quoted through
// this first. A Given holds only views of its texts: the string returned here lives to the end of
// the full expression, long enough for a call that takes the list directly, but not for a list
// kept in a variable.
std::string json_string(std::string_view text) {
  std::string out;
  json::write_string(text, out);
  return out;
}

// A file's bytes as the list of numbers a request carries them in.
std::string byte_list(std::string_view text) {
  std::string out = "[";
  // Reading through unsigned char keeps bytes above 127 positive: 0xFF becomes 255, where a signed
  // char would give -1. Text beginning "<g" starts the list with [60,103.
  for (unsigned char c : text) out.append(out.size() > 1 ? "," : "").append(std::to_string(c));
  return out + "]";
}

// A track of two points, as a GPX file.
constexpr std::string_view kTinyGpx =
    R"(<gpx version="1.1"><trk><trkseg><trkpt lat="39.40" lon="-0.32"><time>2025-06-21T12:00:00Z</time></trkpt>)"
    R"(<trkpt lat="39.41" lon="-0.32"><time>2025-06-21T12:00:10Z</time></trkpt></trkseg></trk></gpx>)";

std::string tiny_gpx_source() {
  // The same source is the whole request of the import example and one element of sources in the
  // merge example, so a change here alters both.
  return R"({"providerId":"gpx","fileName":"a.gpx","bytes":)" + byte_list(kTinyGpx) + "}";
}

// One mutation that projects the walk-through's log.
constexpr std::string_view kProjectMutation =
    R"([{"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"finalizeOpenProjection","key":"","logHandles":[1]}])";

// The packed batch's directory: the batch request, with no packed arrays.
std::string packed_mutation_directory() {
  // The mutations are plain JSON in the request, so fields is empty and the envelope around this
  // directory needs no data section. least gets an empty command name, and the contract name is
  // given directly.
  return R"({"contractName":")" + std::string(host::kPackedMutationDirectoryContract) +
         R"(","contractVersion":1,"fields":[],"request":)" +
         least<core::AtomicMutationBatchRequest>({}, {{"contractName", json_string(core::kAtomicBatchRequestContractName)},
                                                      {"transactionId", "\"example\""},
                                                      {"mutations", kProjectMutation}}) +
         "}";
}

// A packed batch envelope: the 32-byte header, the directory in portable binary, an empty data section.
std::string packed_mutation_base64(std::string_view directory) {
  auto value = json::parse(directory);
  // A parse error is turned into a failed encoding result, so the single check below covers both
  // steps. Either failure gives an empty string, not an error.
  auto encoded = value ? core::encode_portable_binary(*value) : Result<Bytes>(fail(value.error()));
  if (!encoded) return {};
  return encode_base64(host::packed_atomic_mutation_envelope(*encoded, {}));
}

std::string crosslog_directory() {
  // The revisions are the ones the walk-through's session is expected to have, which ties this
  // example to that session.
  return least<core::CrossLogDetachedRequest>({}, {{"expectedRevisions", kWalkthroughRevisions}});
}

// A cross-log envelope: magic, u32 directory length, the request's JSON, no packed bytes.
std::string crosslog_base64(std::string_view directory) {
  // The directory travels as JSON text in this envelope. It is handed on without being parsed
  // here, unlike packed_mutation_base64, which has to convert its text to portable binary first.
  return encode_base64(host::crosslog_envelope(directory, {}));
}

// The raw bodies built around a record: the example's record and the envelope.
struct RawBodyForm {
  std::string_view command;
  // Returns JSON text that can be shown and edited before it goes to envelope.
  std::string (*example_record)();
  // Takes any record text of the right kind, not just the example's, and returns the finished body
  // in base64.
  std::string (*envelope)(std::string_view record);
};
// The command names must match those given to body in make_docs. A command listed there as an
// envelope but not here gets empty answers from raw_body_example_record and raw_body_base64.
constexpr RawBodyForm kRawBodyForms[] = {
    {"core_session_apply_atomic_mutation_batch_packed", &packed_mutation_directory, &packed_mutation_base64},
    {"core_session_compute_crosslog_detached_packed", &crosslog_directory, &crosslog_base64},
};

// A plain scan, since the table is tiny. The pointer is into constant data and stays valid, and
// null means that the command has no envelope of this kind.
const RawBodyForm* raw_body_form(std::string_view command) {
  for (const RawBodyForm& form : kRawBodyForms) {
    if (form.command == command) return &form;
  }
  return nullptr;
}

// The host command's kinds, from the table its reader uses.
std::vector<KindDoc> host_command_kinds() {
  std::vector<KindDoc> out;
  // Reading the reader's own table means a kind added there appears in the documentation with no
  // change here.
  for (const host::HostCommandKindRow& row : host::host_command_kind_table()) out.push_back({row.tag, row.record});
  return out;
}

// A host command of one kind: the envelope, "type" and the members given.
std::string host_command_line(std::string_view kind, std::string_view members = {}) {
  // Leaves the object open so that members can be appended before the closing brace is added in
  // the call below. members is raw JSON without braces, such as "expanded":false. The finished
  // object is then escaped by text_line, because the command takes it as text.
  std::string command = "{\"contractName\":" + json_string(host::kHostCommandContractName) +
                        ",\"contractVersion\":" + std::to_string(host::kHostCommandContractVersion) +
                        ",\"type\":" + json_string(kind);
  if (!members.empty()) command.append(",").append(members);
  return text_line("host_application_dispatch", "commandJson", command + "}");
}

// Entries are pushed by topic for whoever reads this code. Their order has no effect on the
// result, since command_docs sorts by name. Names have to be unique: of two entries with one name,
// find_command_doc would only ever return one. The last loop adds what depends on single commands.
std::vector<CommandDoc> make_docs() {
  using namespace core;
  std::vector<CommandDoc> d;
  // ---- import
  d.push_back(named("parse_import_source_native", kImport, "Imports one log file: its rows as a saved log (KF2 bytes) and its metadata.",
                    {record_argument<NativeImportSourceRequest>("request")},
                    args_line("parse_import_source_native", "{\"request\":" + tiny_gpx_source() + "}")));
  d.push_back(named("merge_import_sources_native", kImport, "Imports several files of one recording merged into one saved log.",
                    {record_argument<NativeImportMergeRequest>("request")},
                    args_line("merge_import_sources_native", "{\"request\":{\"sources\":[" + tiny_gpx_source() + "]}}")));
  // The file's bytes are given, because a placeholder would leave the example with no header line
  // to inspect.
  d.push_back(named("inspect_universal_csv_native", kImport, "Reads a CSV file's header and proposes the column mapping of a CSV import.",
                    {record_argument<host::InspectUniversalCsvRequest>("request")},
                    record_line<host::InspectUniversalCsvRequest>("inspect_universal_csv_native", "request", {{"bytes", "[116,105,109,101,44,108,97,116,44,108,111,110,10]"}})));
  // ---- library
  d.push_back(body("write_kf2_cache_entry_binary", kLibrary, "Saves a saved log's bytes to the library under an entry name.",
                   RequestForm::raw_bytes, {header("x-brightwake-cache-entry", "the entry name")}, "the saved log's bytes (KF2)",
                   nullptr, body_line("write_kf2_cache_entry_binary", encode_base64(one_row_kf2()), R"({"x-brightwake-cache-entry":"scratch.kf2"})"),
                   "a JSON record of the written entry"));
  d.push_back(named("read_kf2_cache_entry_binary", kLibrary, "Reads a library entry's stored bytes.",
                    {argument<std::string>("entryName")}, args_line("read_kf2_cache_entry_binary", kEntry),
                    "the entry's bytes as stored"));
  d.push_back(named("stat_kf2_cache_entry", kLibrary, "Whether a library entry is there, and its size and time.",
                    {argument<std::string>("entryName")}, args_line("stat_kf2_cache_entry", kEntry)));
  // Names scratch.kf2, the entry that the write example saves, so that running this example does
  // not take away walkthrough.kf2, which many other examples read.
  d.push_back(named("remove_kf2_cache_entry", kLibrary, "Removes a library entry.", {argument<std::string>("entryName")},
                    args_line("remove_kf2_cache_entry", R"({"entryName":"scratch.kf2"})"), "null"));
  d.push_back(named("scan_kf2_cache_entry_meta", kLibrary, "Reads a library entry's metadata.", {argument<std::string>("entryName")},
                    args_line("scan_kf2_cache_entry_meta", kEntry)));
  d.push_back(named("rewrite_kf2_cache_entry_metadata", kLibrary, "Writes changed metadata keys into a library entry.",
                    {argument<std::string>("entryName"),
                     argument<json::Value>("patchedMeta", "the new metadata, replacing the stored one as a whole")},
                    args_line("rewrite_kf2_cache_entry_metadata", R"({"entryName":"walkthrough.kf2","patchedMeta":{"boatName":"Boat"}})")));
  d.push_back(no_arguments("get_kf2_cache_manifest_stats", kLibrary, "Counts of the library's manifest."));
  d.push_back(no_arguments("open_kf2_cache_dir", kLibrary, "Opens the library folder in the file manager.", "null"));
  d.push_back(named("list_kf2_cache_entry_meta", kLibrary, "Lists the library's entries with their metadata.",
                    {optional_argument<std::uint32_t>("limit"), optional_argument<std::uint32_t>("deadlineMs")},
                    args_line("list_kf2_cache_entry_meta", R"({"limit":10})")));
  d.push_back(no_arguments("get_kf2_cache_dir_state", kLibrary, "The library folder's state, repairing saved log numbers."));
  d.push_back(named("prepare_kf2_cache_entry_open_columnar_packed", kLibrary, "A library entry's columns prepared for opening.",
                    {argument<std::string>("entryName"), optional_argument<std::vector<std::string>>("keepKeys")},
                    args_line("prepare_kf2_cache_entry_open_columnar_packed", kEntry), {},
                    "Despite its name it takes named arguments and answers JSON."));
  // The envelope is on the answer's side only, so this is described with named. body would claim
  // that the caller has to send raw bytes.
  d.push_back(named("prepare_saved_log_cache_entry_packed", kLibrary, "A library entry prepared for opening, as one envelope.",
                    {argument<std::string>("entryName")}, args_line("prepare_saved_log_cache_entry_packed", kEntry),
                    "an envelope of the entry's metadata and columns",
                    "It takes a named argument, not a raw body: the entry is read from the library."));
  // Takes no header, because the entry's name is given later, to commit_kf2_v4_import_stage.
  d.push_back(body("stage_kf2_v4_import", kLibrary, "Stages a saved log's bytes for a two-step import into the library.",
                   RequestForm::raw_bytes, {}, "the saved log's bytes (KF2 v4)", nullptr,
                   body_line("stage_kf2_v4_import", encode_base64(one_row_kf2())), "a JSON record with the stage's id"));
  d.push_back(named("commit_kf2_v4_import_stage", kLibrary, "Moves a staged import into the library under an entry name.",
                    {argument<std::string>("stageId"), argument<std::string>("entryName")},
                    args_line("commit_kf2_v4_import_stage", R"({"stageId":"bwwrite-none.tmp","entryName":"staged.kf2"})")));
  d.push_back(named("abort_kf2_v4_import_stage", kLibrary, "Drops a staged import.", {argument<std::string>("stageId")},
                    args_line("abort_kf2_v4_import_stage", R"({"stageId":"bwwrite-none.tmp"})"), "true when there was a stage"));
  // ---- saved log bytes
  d.push_back(named("encode_kf2_columnar_bytes", kSavedLog, "Encodes columns into a saved log (KF2).",
                    {record_argument<Kf2EncodeColumnarRequest>("request")},
                    record_line<Kf2EncodeColumnarRequest>("encode_kf2_columnar_bytes", "request", kOneRow)));
  // policy is marked as not required, and the example leaves it out. The command then encodes
  // under the default lz4 policy, which is the one encode_kf2_columnar_bytes uses every time.
  d.push_back(named("encode_kf2_v4_columnar_bytes", kSavedLog, "Encodes columns into a saved log (KF2 v4) under a write policy.",
                    {record_argument<Kf2EncodeColumnarRequest>("request"), record_argument<Kf2V4WritePolicy>("policy", false)},
                    record_line<Kf2EncodeColumnarRequest>("encode_kf2_v4_columnar_bytes", "request", kOneRow)));
  // The log's bytes travel as a JSON list of numbers, one for each byte, so they go through
  // byte_list and not through base64. nowMs is left out, which the request reads as the wall clock
  // at the call.
  d.push_back(named("analyze_kf2_log_integrity_native", kSavedLog, "The integrity report of a saved log given as its bytes.",
                    {record_argument<AnalyzeKf2IntegrityRequest>("request")},
                    args_line("analyze_kf2_log_integrity_native", "{\"request\":{\"bytes\":" + byte_list(as_text(one_row_kf2())) + "}}")));
  // ---- session
  d.push_back(named("core_session_load_snapshot", kSession, "Loads the resident session from a snapshot (a session without logs: examples/empty-session.json).",
                    {json_text_argument<CoreStateSnapshot>("snapshotJson")},
                    text_line("core_session_load_snapshot", "snapshotJson", least<CoreStateSnapshot>("core_session_load_snapshot", {{"contractName", json_string(kCoreStateSnapshotContract)},
                                                                                                        {"valueRegistry", kEmptyValueRegistry}}))));
  {
    // By name this would come ahead of core_session_resolve_sailing_classes, although it ends the
    // session that the session examples run on. The stage marks it as belonging after the others.
    CommandDoc release = no_arguments("core_session_release", kSession, "Releases the resident session.");
    release.stage = CommandDoc::Stage::last;
    d.push_back(std::move(release));
  }
  d.push_back(no_arguments("core_session_info", kSession, "The resident session's open log handles and revisions."));
  d.push_back(named("core_session_log_handle_for_id", kSession, "The log handle of a log id.",
                    {argument<std::string>("logId")}, args_line("core_session_log_handle_for_id", R"({"logId":"boat"})"),
                    "the handle as a JSON number, or null"));
  // The log id is "second" because the walk-through's log already goes by "boat". The two optional
  // arguments left out of the example are still listed, so the reader learns of them.
  d.push_back(named("core_session_attach_kf2_v4_cache_entry_packed", kSession, "Attaches a library entry to the session as a log.",
                    {argument<std::string>("entryName"), optional_argument<std::string>("logId"),
                     optional_argument<std::uint64_t>("decodedCacheBudgetBytes"),
                     optional_argument<std::vector<std::string>>("keepKeys")},
                    args_line("core_session_attach_kf2_v4_cache_entry_packed", R"({"entryName":"walkthrough.kf2","logId":"second"})"),
                    {}, "It takes named arguments, not a raw body: the entry is read from the library. Its portable "
                        "binary reply arrives decoded as JSON in `batch` and `invoke`."));
  // This is the object inside kProjectMutation, without the array around it, and the batch
  // commands send that array. The two literals should stay alike, contract version included.
  d.push_back(session_json("core_session_apply_mutation", kSession, "Applies one mutation to the session (projection, ...).",
                           json_text_argument<CoreSessionMutationRequest>("requestJson"),
                           text_line("core_session_apply_mutation", "requestJson",
                                     R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,"command":"finalizeOpenProjection","key":"","logHandles":[1]})")));
  // expectedModelRevision is not given, so the least record writes 0 for it. A value fixed here
  // could match only one state of a session, and the note set in the last loop tells the reader
  // what to put in its place.
  d.push_back(session_request<AtomicMutationBatchRequest>("core_session_apply_atomic_mutation_batch", kSession, "Applies a batch of mutations all or none.", {{"contractName", json_string(kAtomicBatchRequestContractName)}, {"transactionId", "\"example\""}, {"mutations", kProjectMutation}}));
  // The header sizes in the text add up to the stated 32: 8 for the magic, 2 and 2 for version and
  // header size, 4 for the directory length, 8 for the data offset and 8 for the total length. The
  // example's body is empty if its directory cannot be encoded.
  d.push_back(body("core_session_apply_atomic_mutation_batch_packed", kSession, "The atomic mutation batch with its arrays packed.",
                   RequestForm::raw_bytes, {},
                   "a \"BWAMB001\" envelope: 32 header bytes (magic, u16 version 1, u16 header size 32, u32 directory "
                   "length, u64 data offset, u64 total length, little-endian), the directory below in portable binary, "
                   "the data section of the numeric arrays (8-byte aligned)",
                   record_of<PackedAtomicMutationDirectory>(),
                   body_line("core_session_apply_atomic_mutation_batch_packed", packed_mutation_base64(packed_mutation_directory()))));
  d.push_back(no_arguments("core_session_read_projection_packed", kSession, "The session's read projection."));
  // A portable binary body is shown as bodyJson, so the example stays readable. The raw_bytes
  // commands have to use base64, since their bodies are not plain JSON values.
  d.push_back(body("core_session_read_incremental_projection_packed", kSession, "What changed in the session since given revisions.",
                   RequestForm::portable_binary, {}, "the request record", record_of<IncrementalReadProjectionRequest>(),
                   body_json_line("core_session_read_incremental_projection_packed", least<IncrementalReadProjectionRequest>("core_session_read_incremental_projection_packed"))));
  // The request takes portable binary but the answer is an envelope of its own, so the reply is
  // spelled out here.
  d.push_back(body("core_session_read_projection_sources_packed", kSession, "Columns of the session's logs.",
                   RequestForm::portable_binary, {}, "the request record", record_of<ProjectionSourceBatchReadRequest>(),
                   body_json_line("core_session_read_projection_sources_packed", least<ProjectionSourceBatchReadRequest>("core_session_read_projection_sources_packed", {{"contractName", json_string(kProjectionSourceBatchRequestContract)}})),
                   "a \"BWPSB001\" envelope of the columns"));
  // Left to its placeholder, queries would be an empty list and the example would ask for nothing.
  // This and the batch reads that follow give one query each, pasted as a whole array because
  // dotted keys do not reach into arrays.
  d.push_back(session_request<MetricBatchReadRequest>("core_session_read_metrics", kSession, "Reads metrics of logs.", {{"queries", R"([{"queryId":"q1","logHandle":1,"requestedKey":"sog","spans":[{"startRow":0,"endRowExclusive":10}]}])"}}));
  d.push_back(session_request<MetricAggregateBatchRequest>("core_session_aggregate_metrics", kSession, "Aggregates metrics of logs over ranges.", {{"queries", R"([{"queryId":"q1","logHandle":1,"requestedKey":"sog","spans":[{"startRow":0,"endRowExclusive":100}],"mode":"avg","useAbsolute":false}])"}}));
  d.push_back(session_request<ValueRegistryBatchReadRequest>("core_session_read_value_registry", kSession, "The values the session's logs have.", {{"queries", R"([{"queryId":"q1","key":"sog"}])"}}));
  d.push_back(session_request<LogIntegrityBatchRequest>("core_session_analyze_log_integrity", kSession, "Integrity reports of the session's logs.", {{"queries", R"([{"queryId":"q1","logHandle":1,"ignoreLargeTimeGaps":false}])"}}));
  d.push_back(session_request<LocationCleanupPlanBatchRequest>("core_session_plan_location_cleanup", kSession, "Plans the removal of bad positions.", {{"queries", R"([{"queryId":"q1","logHandle":1,"thresholdKm":5}])"}}));
  d.push_back(no_arguments("core_session_host_manifest_json", kSession, "The session host's binding manifest.",
                           "one JSON string holding the manifest document"));
  // ---- analysis
  d.push_back(session_request<WindRecomputeRequest>("core_session_recompute_wind", kAnalysis, "Computes the wind columns of logs.", {{"logHandles", "[1]"}, {"windDeg", "45"}}));
  d.push_back(session_request<AutoDerivedRequest>("core_session_compute_auto_derived", kAnalysis, "Computes the derived columns of logs.", {{"logHandles", "[1]"}}));
  d.push_back(session_request<LegCalculationRequest>("core_session_calculate_legs", kAnalysis, "Cuts logs into upwind and downwind legs.", {{"reason", "\"example\""}, {"logHandles", "[1]"}, {"windDeg", "45"}}));
  d.push_back(session_request<OffsetDetectionRequest>("core_session_detect_offset_marks", kAnalysis, "Detects offset marks of a course.", {{"windDeg", "45"}, {"windowMs", "60000"}, {"minDistanceM", "50"}}));
  // windDeg is a number and windKey a string, hence "45" for one and "\"45\"" for the other.
  // expectedModelRevision comes from the walk-through's constant, so this example fits a session
  // only at that point of the walk-through.
  d.push_back(session_request<ManeuverRecomputeRequest>("core_session_recompute_maneuvers_v1_json", kAnalysis, "Detects the maneuvers of logs and commits them.", {{"reason", "\"example\""}, {"logHandles", "[1]"}, {"windDeg", "45"}, {"datasetKey", "\"example\""}, {"windKey", "\"45\""}, {"generation", "2"}, {"expectedModelRevision", kWalkthroughModelRevision}}));
  d.push_back(body("core_session_read_maneuver_detail_v1_packed", kAnalysis, "Reads committed maneuvers: events, items.",
                   RequestForm::portable_binary, {}, "the request record", record_of<ManeuverDetailReadRequest>(),
                   body_json_line("core_session_read_maneuver_detail_v1_packed", least<ManeuverDetailReadRequest>("core_session_read_maneuver_detail_v1_packed", {{"logHandle", "1"}, {"kind", "\"events\""}, {"residentIdentity", "\"session-1:resident-1\""}, {"maneuverRevision", "1"}, {"types", R"(["tack","gybe"])"}}))));
  // Two separate records travel as two texts. Both are built with an empty command name, so their
  // contract names and versions are given by hand, not taken from an operation.
  d.push_back(named("core_session_reduce_maneuver_selection", kAnalysis, "The maneuver selection after one action.",
                    {json_text_argument<ManeuverSelectionState>("stateJson"), json_text_argument<ManeuverSelectionAction>("actionJson")},
                    two_text_line("core_session_reduce_maneuver_selection", "stateJson", least<ManeuverSelectionState>({}, {{"contractName", "\"BrightwakeManeuverSelectionState\""}, {"contractVersion", "1"}}), "actionJson", least<ManeuverSelectionAction>({}, {{"contractName", "\"BrightwakeManeuverSelectionAction\""}, {"contractVersion", "1"}, {"actionId", "\"clear\""}}))));
  d.push_back(session_request<LinesRequest>("core_session_apply_lines_request", kAnalysis, "Start and finish lines of logs.", {{"action", "\"use_nearest_start\""}, {"anchorTsMs", "1750507289000"}}));
  // The two times are in milliseconds and lie 2,305,000 apart, a window of 2305 seconds on the
  // walk-through's log. logHandles and referenceLogHandle both name that log, handle 1.
  d.push_back(session_request<RaceCutPlanRequest>("core_session_plan_race_cut", kAnalysis, "Plans where to cut logs into races.", {{"sliderStartTs", "1750507289000"}, {"sliderEndTs", "1750509594000"}, {"logHandles", "[1]"}, {"referenceLogHandle", "1"}}));
  d.push_back(session_request<VkxRaceCutPlanRequest>("core_session_plan_vkx_race_cut", kAnalysis, "Plans race cuts from a VKX log's race timer.", {}));
  // Mixes both kinds of argument: the slice request is escaped text under requestJson, while
  // entryName is a plain member pasted through more_args. The span cut out is the same as in the
  // race cut plan example.
  d.push_back(named("core_session_cut_kf2_v4_cache_entry_packed", kAnalysis, "Cuts a slice out of a library entry as a new saved log.",
                    {argument<std::string>("entryName"), json_text_argument<RaceCutSliceRequest>("requestJson")},
                    text_line("core_session_cut_kf2_v4_cache_entry_packed", "requestJson", least<RaceCutSliceRequest>("core_session_cut_kf2_v4_cache_entry_packed", {{"fromTsMs", "1750507289000"}, {"toTsMs", "1750509594000"}}), R"("entryName":"walkthrough.kf2")"),
                    "the new saved log's bytes (KF2 v4)",
                    "It takes named arguments, not a raw body (the entry is read from the library), and answers raw bytes."));
  // filters, logs and options are given as whole values, so nothing inside them is filled in from
  // the field tables, and a new required member has to be added to these texts by hand. The log's
  // derivedRevision is joined in from its constant, and "boat" must appear both in logs and in
  // openLogIds.
  d.push_back(session_request<SelectionRequest>("core_session_get_selection_result", kAnalysis, "Resolves a selection of time ranges.", {{"reason", "\"example\""}, {"windAngleDeg", "45"},
                                     {"filters", R"({"selectedRace":"all","selectedLeg":"all","raceLegsOnly":false,"focusLogId":"","advanced":{},"polar":{"stateKey":"off","angleSource":"atw","speedFilter":{}},"maneuver":{"datasetKey":"","tack":{"preSec":0,"postSec":0,"minGapSec":5},"gybe":{"preSec":0,"postSec":0,"minGapSec":5}}})"},
                                     {"logs", R"([{"logId":"boat","length":2300,"derivedRevision":)" + std::string(kWalkthroughLogDerivedRevision) + R"(,"activeLegKey":"leg","activeLegKindKey":"leg_kind","boatKey":"","maneuverWindows":[]}])"},
                                     {"openLogIds", R"(["boat"])"},
                                     {"options", R"({"skipFilterRefresh":false,"allowFilterRebuild":true,"intervalsOnly":true})"}}));
  d.push_back(session_request<AnalysisControlIntent>("core_session_apply_analysis_control_intent", kAnalysis, "Applies an analysis control's intent.", {{"reason", "\"example\""}, {"windDeg", "45"}}));
  // Built from the same pair of functions that kRawBodyForms lists for this command, so the
  // example and the two lookups at the end of the code agree.
  d.push_back(body("core_session_compute_crosslog_detached_packed", kAnalysis, "Cross-log comparison on the page's view of the logs.",
                   RequestForm::raw_bytes, {}, "a \"BWCL\" envelope: magic, u32 directory length, JSON directory (the record below), packed bytes",
                   record_of<CrossLogDetachedRequest>(), body_line("core_session_compute_crosslog_detached_packed", crosslog_base64(crosslog_directory())),
                   "a \"BWCL\" envelope of the result"));
  d.push_back(no_arguments("core_session_sailing_class_registry", kAnalysis, "The sailing classes known."));
  d.push_back(session_request<SailingClassResolveBatchRequest>("core_session_resolve_sailing_classes", kAnalysis, "Resolves sailing classes from names.", {{"rows", R"([{"requestId":"r1","sailingClass":"49er"}])"}}));
  // ---- windows
  d.push_back(session_request<GraphWindowRequest>("core_session_prepare_graph_window_payload_packed", kWindows, "The graph window's payload.", {{"metricKeys", R"(["sog"])"}},
                                  window_envelope(host::kGraphWindowMagic)));
  // The magic is taken from the host's constants, here and in the other packed window entries, so
  // the described reply changes together with the envelope itself.
  d.push_back(session_request<PolarWindowRequest>("core_session_prepare_polar_window_payload_packed", kWindows, "The polar window's payload.", {{"windAngleDeg", "45"}},
                                  window_envelope(host::kPolarWindowMagic)));
  d.push_back(session_request<XyWindowRequest>("core_session_prepare_xy_window_payload_packed", kWindows, "The XY window's payload.", {{"xMetricKey", "\"sog\""}, {"yMetricKey", "\"cog\""}},
                                  window_envelope(host::kXyWindowMagic)));
  d.push_back(session_request<StartWindowRequest>("core_session_prepare_start_window_payload_packed", kWindows, "The start window's payload.", {{"windAngleDeg", "45"}},
                                  window_envelope(host::kStartWindowMagic)));
  d.push_back(session_request<ManeuverGraphWindowRequest>("core_session_prepare_maneuver_graph_window_payload_packed", kWindows, "The maneuver graph window's payload.", {{"metricEntries", R"(["sog"])"}, {"activeType", "\"tack\""}},
                                  window_envelope(host::kManeuverGraphWindowMagic)));
  d.push_back(session_request<ManeuverTrackWindowRequest>("core_session_prepare_maneuver_track_window_payload_packed", kWindows, "The maneuver track window's payload.", {{"activeType", "\"tack\""}},
                                  window_envelope(host::kManeuverTrackWindowMagic)));
  // The viewport is given because placeholders would leave it without a usable size. The scene
  // source entry after this one takes the same request record with the same values and differs in
  // its reply.
  d.push_back(session_request<TrackWindowRequest>("core_session_prepare_track_window_payload_packed", kWindows, "The track window's payload.", {{"generation", "1"}, {"viewport", R"({"widthPx":800,"heightPx":600})"}},
                                  window_envelope(host::kTrackWindowMagic)));
  d.push_back(session_request<TrackWindowRequest>("core_session_prepare_track_window_scene_source_packed", kWindows, "The track window's scene source.", {{"generation", "1"}, {"viewport", R"({"widthPx":800,"heightPx":600})"}},
                                  window_envelope(host::kTrackSceneSourceMagic)));
  d.push_back(session_request<CompassWindowRequest>("core_session_prepare_compass_window", kWindows, "The compass window's payload.", {{"logId", "\"boat\""}}));
  d.push_back(session_request<BoatWindowRequest>("core_session_build_boat_window_payload", kWindows, "The boat window's payload.", {{"windAngleDeg", "45"}}));
  d.push_back(session_request<GraphInspectionRequest>("core_session_inspect_graph_times", kWindows, "Values of a graph at given times.", {{"timestampsMs", "[1750507800000]"}, {"metricKeys", R"(["sog"])"}, {"speedUnit", "\"kn\""}, {"bearingReference", "\"true\""}}));
  // Both texts are given contract version 2, while the maneuver selection pair above uses 1. The
  // versions belong to the records and not to the way the command is called.
  d.push_back(named("core_session_reduce_polar_filter_state", kWindows, "The polar window's filter after one action.",
                    {json_text_argument<PolarFilterState>("stateJson"), json_text_argument<PolarFilterAction>("actionJson")},
                    two_text_line("core_session_reduce_polar_filter_state", "stateJson", least<PolarFilterState>({}, {{"contractName", "\"BrightwakePolarFilterState\""}, {"contractVersion", "2"}}), "actionJson", least<PolarFilterAction>({}, {{"contractName", "\"BrightwakePolarFilterAction\""}, {"contractVersion", "2"}, {"actionId", "\"reset\""}}))));
  d.push_back(session_request<ValuesWindowRequest>("core_session_build_values_window_payload", kWindows, "The values window's payload.", {}));
  // The same duration appears in two units: 60 in durationSeconds and 60000 in the sort's
  // durationMs. The sort refers to one of the listed durations, so the two have to change
  // together.
  d.push_back(session_request<SegmentsWindowRequest>("core_session_build_segments_window_payload", kWindows, "The segments window's payload.", {{"metricKey", "\"sog\""}, {"mode", "\"max\""}, {"durationSeconds", "[60]"}, {"sort", R"({"kind":"duration","durationMs":60000,"direction":"desc"})"}}));
  d.push_back(session_request<DistributionWindowRequest>("core_session_build_distribution_window_payload", kWindows, "The distribution window's payload.", {{"metricKey", "\"sog\""}}));
  d.push_back(session_request<BoxplotWindowRequest>("core_session_build_boxplot_window_payload", kWindows, "The boxplot window's payload.", {{"metricKeys", R"(["sog"])"}}));
  d.push_back(session_request<RaceWindowRequest>("core_session_build_race_window_payload", kWindows, "The race window's payload.", {{"metricKeys", R"(["sog"])"}}));
  d.push_back(session_request<ManeuversWindowRequest>("core_session_build_maneuvers_window_payload", kWindows, "The maneuvers window's payload.", {{"allowedTypeIds", R"(["tack","gybe"])"}}));
  d.push_back(session_request<TableWindowRequest>("core_session_build_table_window_payload", kWindows, "The table window's payload.", {{"metricKeys", R"(["sog"])"}}));
  // The inner table request is pasted whole. The contract rules of write_least_record do not reach
  // into given text, so its name and version are written out and must follow that record by hand.
  d.push_back(session_request<TableExportDocumentRequest>("core_session_build_table_export_document", kWindows, "The table window exported as a document.", {{"tableRequest", R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":["sog"],"aggregateMode":"avg"})"}}));
  d.push_back(session_request<VideoWindowRequest>("core_session_build_video_window_payload", kWindows, "The video window's payload.", {}));
  // The window's own request is nested as a full record with its contract, and it has to be the
  // request that belongs to the windowId next to it.
  d.push_back(session_request<ExportDocumentRequest>("core_session_build_export_document", kWindows, "An export document of windows.", {{"windowId", "\"maneuvers-list\""}, {"windowRequest", R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,"allowedTypeIds":["tack","gybe"]})"}}));
  d.push_back(named("open_live_window", kWindows, "The live window: not in the desktop application.", {},
                    args_line("open_live_window"), "always the error \"Live is disabled in the desktop app.\""));
  // ---- kernels
  CommandDoc cross_log = kernel<crosslog::CrossLogDerivedPackedRequest>("compute_crosslog_derived_packed", "Cross-log derived values of boats given as columns.");
  // Appended and not assigned, because kernel has already set a note, hence the leading space. The
  // limit is read from its constant in both places, so the text and the quoted message follow a
  // change of the limit.
  cross_log.note += " It compares at most " + std::to_string(crosslog::kMaxCrossLogEntries) +
                    " entries (logs): a longer list is refused as it is read (\"invalid length N, expected a sequence of "
                    "at most " + std::to_string(crosslog::kMaxCrossLogEntries) + " elements\").";
  d.push_back(std::move(cross_log));
  // Six columns of 2 rows make 6 x 2 x 8 = 96 zero bytes. rowCount has to be 2 to match. The
  // columns are kept in a named variable because the list of given keys holds only views of their
  // texts.
  const PackedColumns side = zero_f64_columns({{"ts", 2}, {"x", 2}, {"y", 2}, {"rotatedX", 2}, {"atw", 2}, {"starboard", 2}});
  d.push_back(kernel<ManeuverPackedRequest>("compute_maneuver_side_change_candidates_packed", "Tack and gybe candidates from columns.",
                                            {{"rowCount", "2"}, {"windDeg", "45"}, {"packedBytes", side.bytes}, {"columns", side.columns}}));
  const PackedColumns rounding = zero_f64_columns({{"ts", 2}});
  d.push_back(kernel<ManeuverRoundingPackedRequest>("compute_maneuver_roundings_packed", "Mark roundings from columns.",
                                                    {{"rowCount", "2"}, {"packedBytes", rounding.bytes}, {"columns", rounding.columns}}));
  // Four columns of 2 rows, 64 bytes in all. The key names here are the members the columns object
  // is sent with, so they have to match the kernel's request exactly.
  const PackedColumns foiling = zero_f64_columns({{"ts", 2}, {"sailgpmode", 2}, {"heelWindward", 2}, {"lengthRhLwMm", 2}});
  d.push_back(kernel<SailGpTransitionPackedRequest>("compute_maneuver_sailgp_transitions_packed", "Foiling transitions from columns.",
                                                    {{"rowCount", "2"}, {"packedBytes", foiling.bytes}, {"columns", foiling.columns}}));
  // Only ts and angleCa1Deg have rows, together 32 bytes. The event and maneuver columns are
  // listed with 0 rows, so they all stand at offset 32 with no bytes, which agrees with the
  // eventCount of 0 in the request.
  const PackedColumns invert = zero_f64_columns({{"ts", 2}, {"angleCa1Deg", 2}, {"eventTypeCode", 0}, {"eventSourceIndex", 0},
                                                 {"eventTs", 0}, {"maneuverStartTs", 0}, {"maneuverEndTs", 0}});
  d.push_back(kernel<SailGpInvertTimingPackedRequest>("compute_maneuver_sailgp_invert_timing_packed", "Wing invert timing from columns.",
                                                      {{"rowCount", "2"}, {"eventCount", "0"}, {"packedBytes", invert.bytes}, {"columns", invert.columns}}));
  // ---- host application
  d.push_back(named("host_application_load", kHost, "Loads the host application from a workspace registry and a snapshot.",
                    {json_text_argument<host::WorkspaceRegistry>("registryJson"),
                     json_text_argument<host::HostApplicationSnapshot>("snapshotJson", false)},
                    text_line("host_application_load", "registryJson",
                              least<host::WorkspaceRegistry>(
                                  {}, {{"contractName", json_string(host::kWorkspaceRegistryContractName)},
                                       {"contractVersion", std::to_string(host::kWorkspaceRegistryContractVersion)},
                                       {"sourceContractName", json_string(host::kWorkspaceSourceContractName)},
                                       {"sourceContractVersion", std::to_string(host::kWorkspaceSourceContractVersion)},
                                       {"profiles", R"(["desktop-freeform"])"},
                                       {"analysisWindowIds", R"(["track"])"},
                                       {"surfaces", kOneSurface},
                                       {"phoneTwoViewWorkspace", R"({"profiles":[],"defaultRatio":0.5,"snapRatios":[0.5],"ratioRange":{"minimum":0.3,"maximum":0.7},"minimumPaneExtent":120})"}})), "one JSON string holding the snapshot"));
  // Documented by hand because the members of a command depend on its kind. The text spells out
  // the contract's name and version, while host_command_line takes them from the host's constants,
  // so a new version means editing this text too.
  CommandDoc dispatch = named("host_application_dispatch", kHost, "Runs one host application command.",
                              {json_text_note("commandJson", "the JSON text of {\"contractName\":\"BrightwakeHostCommand\","
                                                             "\"contractVersion\":4,\"type\":KIND, and the kind's members}")},
                              host_command_line("reset-fleet-roles"), "one JSON string holding the transition");
  // The kinds are listed with their records, and kinds_where and kind_key tell a reader which
  // argument holds the kind and under which member.
  dispatch.kinds = host_command_kinds();
  dispatch.kinds_where = "`commandJson`";
  dispatch.kind_key = "type";
  // Kinds that need members of their own, shown beside the bare one above. The profile
  // "desktop-freeform" and the surface "track" are the ones that the host_application_load example
  // defines, so these lines presume that it has been run.
  dispatch.kind_examples = {host_command_line("activate-profile", R"("profile":"desktop-freeform")"),
                            host_command_line("set-visible", R"("surfaceId":"track","visible":true)"),
                            host_command_line("set-control-dock-expanded", R"("expanded":false)")};
  d.push_back(std::move(dispatch));
  d.push_back(no_arguments("host_application_snapshot", kHost, "The host application's snapshot."));
  d.push_back(no_arguments("host_application_runtime_state", kHost, "The host application's runtime state."));
  // ---- incoming files
  d.push_back(no_arguments("incoming_log_batches", kIncoming, "Files handed to the application, waiting to be imported."));
  d.push_back(named("acknowledge_incoming_logs", kIncoming, "Drops a batch of handed files.", {argument<std::string>("id")},
                    args_line("acknowledge_incoming_logs", R"({"id":"none"})"), "null"));
  d.push_back(named("read_incoming_log", kIncoming, "Reads a byte range of a handed file.",
                    {argument<std::string>("token"), argument<std::uint64_t>("start"), argument<std::uint64_t>("end")},
                    args_line("read_incoming_log", R"({"token":"none","start":0,"end":1})"), "the bytes"));
  // ---- video media
  d.push_back(named("remember_video_media_file", kVideo, "Remembers a video file the user chose.",
                    {argument<std::string>("persistentId"), argument<std::string>("path")},
                    args_line("remember_video_media_file", R"({"persistentId":"video-1","path":"/tmp/none.mp4"})")));
  d.push_back(named("reopen_video_media_file", kVideo, "Reopens a remembered video file.", {argument<std::string>("persistentId")},
                    args_line("reopen_video_media_file", R"({"persistentId":"video-1"})")));
  d.push_back(named("forget_video_media_file", kVideo, "Forgets a remembered video file.", {argument<std::string>("persistentId")},
                    args_line("forget_video_media_file", R"({"persistentId":"video-1"})"), "true when it was remembered"));
  d.push_back(named("list_video_media_files", kVideo, "Which of the given paths are video files.",
                    {argument<std::vector<std::string>>("paths")}, args_line("list_video_media_files", R"({"paths":[]})")));
  d.push_back(named("read_video_media_file_range", kVideo, "Reads a byte range of a remembered video file.",
                    {argument<std::string>("persistentId"), argument<std::uint64_t>("start"), argument<std::uint64_t>("end")},
                    args_line("read_video_media_file_range", R"({"persistentId":"video-1","start":0,"end":1})"), "the bytes"));
  // ---- observability
  d.push_back(named("observability_set_enabled", kObservability, "Turns diagnostics reporting on or off.",
                    {argument<bool>("enabled")}, args_line("observability_set_enabled", R"({"enabled":false})")));
  d.push_back(named("observability_heartbeat", kObservability, "The page's heartbeat.", {record_argument<HeartbeatPayload>("payload")},
                    args_line("observability_heartbeat", R"({"payload":{}})")));
  d.push_back(named("observability_record_stall_marker", kObservability, "Records that the page stalled.",
                    {record_argument<StallMarkerPayload>("payload")}, args_line("observability_record_stall_marker", R"({"payload":{}})")));
  d.push_back(no_arguments("observability_get_diagnostics_state", kObservability, "Whether diagnostics reporting is on, and why."));
  d.push_back(no_arguments("observability_get_system_info", kObservability, "The system's description for a report."));
  // stateJson is not required and the example sends the command alone. The summary speaks of the
  // state after one command: the caller gets the new state back as text and hands it in with the
  // next one.
  d.push_back(named("diagnostics_consent_command", kObservability, "The diagnostics consent after one command.",
                    {json_text_argument<host::DiagnosticsConsentState>("stateJson", false),
                     json_text_argument<host::DiagnosticsConsentCommand>("commandJson")},
                    text_line("diagnostics_consent_command", "commandJson", R"({"command":"init"})"), "one JSON string holding the new state"));
  // A pass over the finished entries for what the builders do not take as parameters. The load
  // command gets the first stage because by name host_application_dispatch would come before it.
  // Entries are matched by name, so renaming a command above without doing so here drops its
  // contract or note without any error.
  for (CommandDoc& doc : d) {
    // The host application the other host commands stand on.
    if (doc.name == "host_application_load") doc.stage = CommandDoc::Stage::first;
    // Names the contract for the commands whose examples also give contractName by hand. Both
    // places use the same constant, so the example and the described contract cannot drift apart.
    if (doc.name == "core_session_apply_atomic_mutation_batch") doc.contract = kAtomicBatchRequestContractName;
    if (doc.name == "core_session_read_projection_sources_packed") doc.contract = kProjectionSourceBatchRequestContract;
    if (doc.name == "core_session_load_snapshot") doc.contract = kCoreStateSnapshotContract;
    // Has to stand after the stage and contract lines, which apply to entries with a note as well.
    // Below it only empty notes are filled, so a note passed to a builder is never overwritten.
    if (!doc.note.empty()) continue;
    if (doc.name == "analyze_kf2_log_integrity_native") {
      doc.note = "bytes are a whole saved log (read_kf2_cache_entry_binary answers them).";
    }
    if (doc.name == "core_session_plan_race_cut") {
      doc.note = "lineDirection `same_reference` and `opposite_reference` are taken only with finishMethod "
                 "`reference_updist`.";
    }
    // Explains the 0 in the generated example: the text is tied to what write_least_record puts
    // there, and would be wrong if the example were given a revision of its own.
    if (doc.name == "core_session_apply_atomic_mutation_batch") {
      doc.note = "The example's expectedModelRevision 0 stands for the session's revisions.modelRevision, which "
                 "core_session_info answers: with another it applies nothing and answers committed: false "
                 "(`stale_model_revision`).";
    }
    if (doc.name == "core_session_apply_atomic_mutation_batch_packed") {
      doc.note = "The directory's request.expectedModelRevision is the session's revisions.modelRevision "
                 "(core_session_info); another is refused as stale.";
    }
    if (doc.name == "core_session_plan_vkx_race_cut") {
      doc.note = "It finds races in a session that holds VKX boat logs (with their inrace column) and the RaceSense pin "
                 "and RC logs the VKX import splits out of a RaceSense recording; without them it answers empty "
                 "datasets, and counts (boats, pins, rcs) says which were found.";
    }
    if (doc.name == "core_session_load_snapshot") {
      doc.note = "A loaded session is not replaced: core_session_release first. examples/empty-session.json is a "
                 "session without logs.";
    }
  }
  return d;
}

}  // namespace

// The first half of a pair: the text returned here can be edited and passed to raw_body_base64 for
// the same command. An empty string means that the command has no envelope built around a record.
std::string raw_body_example_record(std::string_view command) {
  const RawBodyForm* form = raw_body_form(command);
  return form != nullptr ? form->example_record() : std::string();
}

// An empty answer has two meanings: the command is not in the table, or its envelope could not be
// built, as when the packed batch's record is not valid JSON. A caller that must tell them apart
// can ask raw_body_example_record first, which is empty for commands outside the table.
std::string raw_body_base64(std::string_view command, std::string_view record) {
  const RawBodyForm* form = raw_body_form(command);
  return form != nullptr ? form->envelope(record) : std::string();
}

}  // namespace bw::app
