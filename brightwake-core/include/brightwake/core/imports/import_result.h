// The import result the page receives: KF2 bytes with metadata, library summary and diagnostics.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// One log of a file that yields several.
struct NativeImportSplitOutput {
  std::string providerId;
  Bytes bytes;
  json::Value meta;
  json::Value summary;
  json::Value diagnostics;
  std::string logName;
  std::string comments;
  std::optional<std::string> teamName;
  std::string splitKind;

  static const json::RecordSpec& json_record();
};

struct NativeImportResult {
  bool native = true;
  std::string providerId;
  Bytes bytes;
  json::Value meta;
  json::Value summary;
  json::Value diagnostics;
  std::vector<NativeImportSplitOutput> splitOutputs;

  static const json::RecordSpec& json_record();
};

// Work an importer leaves to the finishing, to run beside the log's integrity check and written
// metadata, which never read what it adds: `run` touches nothing of the log; `complete` then adds its
// outcome to the log's metadata, with the binary forms of compact texts it placed there, before the
// saved log is written. The work comes in `parts`: run(0) exactly once, and run(i) for any i > 0 as
// often as wanted, at once or one after another (a part with nothing left to do returns at once).
struct ImportSideWork {
  std::size_t parts = 1;
  std::function<void(std::size_t part)> run;
  std::function<void(json::Value& meta, std::vector<PortableBinaryHeld>& held)> complete;
};

// Encodes the log as KF2 v4 bytes and builds the result; the encoder's or writer's refusal is the error.
// `held` are binary forms of compact texts in the log's metadata, written beside them by the reader.
// The encoding, the side work and the writing run their parts on `executor`.
Result<NativeImportResult> finish_native_import_result(std::string_view provider_id, CanonicalImportRecord log,
                                                       std::optional<std::string> payload_mode,
                                                       std::span<const PortableBinaryHeld> held = {},
                                                       ImportSideWork* side = nullptr,
                                                       Executor& executor = sequential_executor());

// A finished result as one entry of another result's split outputs (its own split outputs dropped).
NativeImportSplitOutput make_split_output(NativeImportResult result, std::string split_kind);

}  // namespace bw::core
