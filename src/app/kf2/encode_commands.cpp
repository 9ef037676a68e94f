// "encode_kf2_columnar_bytes" and "encode_kf2_v4_columnar_bytes": read the request (and policy), encode,
// answer the file's bytes with the encode report.
#include "app/kf2/encode_commands.h"

#include <cstdint>
#include <vector>

#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/json/record.h"

namespace bw::app {
namespace {

// Answer of "encode_kf2_columnar_bytes", written in this field order. The report is the JSON value
// built from its record, so its objects (policy, sources, blocks) list their keys sorted.
struct Kf2ColumnarEncodeResult {
  std::vector<std::uint8_t> bytes;
  json::Value diagnostics;
  std::uint32_t formatVersion = 4;
  core::LibraryThumbnailPayload thumbnail;
  static const json::RecordSpec& json_record() {
    using json::field;
    static const json::RecordSpec record_spec("Kf2ColumnarEncodeResult", {
        field("bytes", &Kf2ColumnarEncodeResult::bytes),
        field("diagnostics", &Kf2ColumnarEncodeResult::diagnostics),
        field("formatVersion", &Kf2ColumnarEncodeResult::formatVersion),
        field("thumbnail", &Kf2ColumnarEncodeResult::thumbnail),
    });
    return record_spec;
  }
};

// Answer of "encode_kf2_v4_columnar_bytes", written in this field order; the report as above.
struct Kf2V4ColumnarEncodeResult {
  std::vector<std::uint8_t> bytes;
  json::Value report;
  core::LibraryThumbnailPayload thumbnail;
  static const json::RecordSpec& json_record() {
    using json::field;
    static const json::RecordSpec record_spec("Kf2V4ColumnarEncodeResult", {
        field("bytes", &Kf2V4ColumnarEncodeResult::bytes),
        field("report", &Kf2V4ColumnarEncodeResult::report),
        field("thumbnail", &Kf2V4ColumnarEncodeResult::thumbnail),
    });
    return record_spec;
  }
};

struct Encoded {
  core::Kf2V4EncodeResult result;
  core::LibraryThumbnailPayload thumbnail;
};

Result<Encoded> encode(core::Kf2EncodeColumnarRequest request, const core::Kf2V4WritePolicy& policy,
                       Executor& executor) {
  // The track's thumbnail, drawn from the request's core columns before the encoder takes them.
  core::LibraryThumbnailPayload thumbnail =
      core::rebuild_library_thumbnail(request.rowCount, request.coreColumns, core::kLibraryThumbnailPoints);
  auto written = core::encode_kf2_v4_from_request(std::move(request), policy, executor);
  if (!written) return written.failure();
  return Encoded{std::move(*written), std::move(thumbnail)};
}

Reply encode_columnar(App& app, const CommandCall& call) {
  Args args(call);
  auto request = args.take<core::Kf2EncodeColumnarRequest>("request");
  if (!request) return Reply::error(request.error());
  auto encoded =
      encode(std::move(*request), core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4), app.blocking_pool());
  if (!encoded) return Reply::error(encoded.error());
  Kf2ColumnarEncodeResult answer{std::move(encoded->result.bytes),
                                 core::kf2_v4_encode_result_to_value(encoded->result.summary), 4,
                                 std::move(encoded->thumbnail)};
  return Reply::json_text(json::write_contract_compact(answer));
}

Reply encode_v4_columnar(App& app, const CommandCall& call) {
  Args args(call);
  auto request = args.take<core::Kf2EncodeColumnarRequest>("request");
  if (!request) return Reply::error(request.error());
  auto policy_value = args.optional_value_from_text("policy");
  if (!policy_value) return Reply::error(policy_value.error());
  core::Kf2V4WritePolicy policy = core::default_kf2_v4_write_policy(core::Kf2V4Codec::lz4);
  if (*policy_value != nullptr) {
    auto read = core::kf2_v4_write_policy_from_value(**policy_value);
    if (!read) return Reply::error("Invalid KF2 v4 write policy: " + read.error());
    policy = std::move(*read);
  }
  auto encoded = encode(std::move(*request), policy, app.blocking_pool());
  if (!encoded) return Reply::error(encoded.error());
  Kf2V4ColumnarEncodeResult answer{std::move(encoded->result.bytes),
                                   core::kf2_v4_encode_result_to_value(encoded->result.summary),
                                   std::move(encoded->thumbnail)};
  return Reply::json_text(json::write_contract_compact(answer));
}

}  // namespace

void register_kf2_encode_commands(CommandTable& table) {
  // Read straight from the arguments' text (the request carries every row): no tree is built.
  const std::vector<ArgumentShape> request = {{"request", json::shape_of<core::Kf2EncodeColumnarRequest>()}};
  table.add("encode_kf2_columnar_bytes", encode_columnar, {}, ArgumentForm::text, request);
  table.add("encode_kf2_v4_columnar_bytes", encode_v4_columnar, {}, ArgumentForm::text, request);
}

}  // namespace bw::app
