// The request and response forms come from the desktop binding of the built-in operation registry.
#include "app/front/packed_json.h"

#include <string>

#include "app/front/describe.h"

#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/host/registry/operation_registry.h"

namespace bw::app {

namespace {

constexpr std::string_view kDesktopBinding = "desktop";
constexpr std::string_view kPortableBinary = "portable-binary";

const host::CoreOperationTransport* desktop_transport(std::string_view command) {
  const host::CoreOperationDescriptor* operation = desktop_operation(command);
  return operation == nullptr ? nullptr : &operation->transport;
}

}  // namespace

const host::CoreOperationDescriptor* desktop_operation(std::string_view command) {
  const auto& registry = host::builtin_core_operation_registry();
  if (!registry) return nullptr;
  for (const host::CoreOperationDescriptor& operation : registry->operations) {
    const auto method = operation.binding_methods.find(std::string(kDesktopBinding));
    if (method != operation.binding_methods.end() && method->second == command) return &operation;
  }
  return nullptr;
}

Result<std::vector<std::uint8_t>> encode_body_json(std::string_view command, json::Value body) {
  const host::CoreOperationTransport* transport = desktop_transport(command);
  if (transport != nullptr && transport->request != kPortableBinary) {
    const CommandDoc* doc = find_command_doc(command);
    const std::string takes = doc != nullptr ? request_form_words(*doc) : "a \"" + transport->request + "\" request";
    return fail("a JSON body is sent as portable binary, but " + std::string(command) + " takes " + takes +
                "; `brightwake describe " + std::string(command) + "` shows its fields and an example");
  }
  // The body is the caller's own: a long one is not copied to be unpacked.
  body.unpack_all();
  auto bytes = core::encode_portable_binary(body);
  if (!bytes) return fail("the JSON body cannot be encoded as portable binary: " + bytes.error());
  return std::move(bytes).value();
}

std::optional<json::Value> decode_packed_reply(std::string_view command, const std::vector<std::uint8_t>& bytes) {
  const host::CoreOperationTransport* transport = desktop_transport(command);
  if (transport == nullptr || transport->response != kPortableBinary) return std::nullopt;
  auto value = core::decode_portable_binary(ByteSpan(bytes));
  if (!value) return std::nullopt;
  return std::move(value).value();
}

}  // namespace bw::app
