// Packed commands from a terminal: a request body given as JSON is encoded to the portable binary
// form, and a reply that the operation registry declares portable binary is decoded back to JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::host {
struct CoreOperationDescriptor;
}

namespace bw::app {

// The operation the registry's desktop binding names `command` for, or nullptr when it lists none.
const host::CoreOperationDescriptor* desktop_operation(std::string_view command);

// The body's portable binary bytes; refused when the registry gives the command another request form.
Result<std::vector<std::uint8_t>> encode_body_json(std::string_view command, json::Value body);

// The reply as JSON when the command answers portable binary; none for any other reply (raw bytes).
std::optional<json::Value> decode_packed_reply(std::string_view command, const std::vector<std::uint8_t>& bytes);

}  // namespace bw::app
