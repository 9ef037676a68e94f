// The record layer's one name a record's header needs: `static const bw::json::RecordSpec& json_record();`.
// Sources that describe, read or write records include "brightwake/json/record.h".
#pragma once

namespace bw::json {
class RecordSpec;
}  // namespace bw::json
