// Static session host operations of the sailing class registry.
#include "brightwake/host/session/sailing_class_operations.h"

#include "brightwake/core/sailing_class/sailing_class_resolution.h"

namespace bw::host {

namespace {
// Answers two registry requests without a resident slot, so neither needs a loaded session. Both
// pass on the core's text unchanged and wrap a failure under the names held here. A registry that
// cannot be encoded gives kSessionUnavailable, a request that cannot be resolved gives
// kInvalidJson.
constexpr std::string_view kRegistryOperation = "sailingClassRegistry";
constexpr std::string_view kResolveOperation = "resolveSailingClasses";
}  // namespace

HostResult<std::string> sailing_class_registry_json() {
  auto text = core::encode_sailing_class_registry();
  if (!text.ok()) {
    return fail(host_error_with_owned_detail(kRegistryOperation, host_code::kSessionUnavailable, text.error()));
  }
  return std::move(text).value();
}

HostResult<std::string> resolve_sailing_classes_json(std::string_view request_json) {
  auto text = core::resolve_sailing_classes(request_json);
  if (!text.ok()) return fail(host_error_with_owned_detail(kResolveOperation, host_code::kInvalidJson, text.error()));
  return std::move(text).value();
}

}  // namespace bw::host
