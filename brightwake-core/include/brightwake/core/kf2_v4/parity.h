// Proof that a reopened version 4 file holds exactly the record it was written from, bit for bit.
#pragma once

#include "brightwake/core/kf2_v4/columnar_record.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

Status check_kf2_v4_parity(const Kf2V4File& file, const Kf2ColumnarRecord& record, const json::Value& expected_meta);

}  // namespace bw::core
