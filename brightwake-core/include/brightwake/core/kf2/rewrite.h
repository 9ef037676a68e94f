// Version 4 files made from something other than a fresh import, each proved before it is returned:
// encoding a canonical request, rewriting a file's metadata, transcoding a version 1 to 3 file.
#pragma once

#include <cstdint>
#include <string>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct Kf2V4TranscodeResult {
  std::string sourceBlake3;
  Kf2V4EncodeResult encoded;
  std::uint32_t sourceVersion = 0;
};

// The encoding and the sealing run their parts on `executor`.
Result<Kf2V4EncodeResult> encode_kf2_v4_from_request(Kf2EncodeColumnarRequest request, const Kf2V4WritePolicy& policy,
                                                     Executor& executor = sequential_executor());
Result<Kf2V4EncodeResult> rewrite_kf2_v4_metadata(ByteSpan file_bytes, const json::Value& new_meta,
                                                  const Kf2V4WritePolicy& policy,
                                                  Executor& executor = sequential_executor());
Status check_rewritten_kf2_v4(const Kf2V4File& file, const Kf2ColumnarRecord& record);
Result<Kf2V4TranscodeResult> transcode_legacy_kf2_to_v4(ByteSpan legacy_bytes, const Kf2ColumnarRecord& record,
                                                        const Kf2V4WritePolicy& policy);

}  // namespace bw::core
