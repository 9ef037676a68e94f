// Entry events of a value editor: typed text, edited segment fields, a stored value to present, or a
// local clock time with its candidate instants, answered with one response object.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::core {

// {"valid": true, "value", "text", "segments", previews and hint by kind} or {"valid": false,
// "message"}; never fails.
json::Value parse_event_entry(const json::Value& request);

// Texts of a number list's elements (numbers only): positional decimal texts, as an edited list is
// written, and the JSON writer's compact texts, as a stored list is presented.
std::vector<std::string> number_list_decimal_texts(std::span<const json::Value> numbers);
std::vector<std::string> number_list_json_texts(std::span<const json::Value> numbers);

}  // namespace bw::core
