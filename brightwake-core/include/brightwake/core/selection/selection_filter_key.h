// The filter key: every input that decides a selection's filtered rows written into one text, so
// equal keys mean equal rows. The base key (without the common polar part) decides whether the
// filtered rows are rebuilt.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_request.h"

namespace bw::core {

// "fnv1a64:..." of the per-log inputs that change rows without showing in the filters: each
// request log's id, active leg and leg kind keys, boat key and, when a filter step reads them (the
// maneuver, moment and transition steps), its maneuver windows; in request order.
std::string selection_log_inputs_digest(const SelectionRequest& request, const SelectionFilterSettings& settings);

// `log_digest` is selection_log_inputs_digest of the request (computed once for both keys).
std::string selection_filter_key(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                 bool with_common_polar, std::string_view log_digest);

}  // namespace bw::core
