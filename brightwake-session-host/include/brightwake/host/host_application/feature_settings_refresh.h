// Which analysis windows a change of one family's settings, or of the value pickers, must redraw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::host {

// The family key ("picker" for the value pickers), the value stored before (null when there was none)
// and the new value.
std::vector<std::string> surfaces_to_refresh_for_feature_settings(std::string_view family_key, const json::Value* old_value,
                                                           const json::Value& new_value);

}  // namespace bw::host
