// Preparing a saved log for the library: a version 4 file verified and its boat number repaired where
// needed, an older file transcoded to version 4, with everything the library shows about the log and a
// report of what happened to the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kKf2V4ImportPreparationSchema = "BrightwakeKf2V4ImportPreparation/v1";

struct Kf2V4ImportPreparation {
  Kf2MetaOnly meta;
  LibrarySummary librarySummary;
  LogIntegrityResult logIntegrity;
  std::string sourceBlake3;  // of the input bytes
  Bytes bytes;               // the input itself when unchanged, else the newly written file
  json::Value report;        // what happened to the bytes
  std::uint32_t sourceVersion = 0;
};

// The context's nowMs and ignoreLargeTimeGaps may be filled in.
Result<Kf2V4ImportPreparation> prepare_kf2_v4_import(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                     LogIntegrityContext& context);
// The preparation, then an estimated wind saved into a file that has none.
Result<Kf2V4ImportPreparation> prepare_kf2_v4_import_with_saved_wind(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                                     LogIntegrityContext& context);
Result<Kf2V4ImportPreparation> save_automatic_wind(Kf2V4ImportPreparation prepared, const Kf2V4WritePolicy& policy);
// The preparation with the saved wind, judged against the given time (Unix milliseconds).
Result<Kf2V4ImportPreparation> prepare_and_transcode_kf2_import(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                                double preparation_time_ms);

// True only when "raceCutSliceVersion" is the unsigned integer 1.
bool is_race_cut_slice(const json::Value& metadata);

}  // namespace bw::core
