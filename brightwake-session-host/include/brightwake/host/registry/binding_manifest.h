// The binding manifest: the host's contract names and the identity and operations of its registry.
#pragma once

#include <string>

#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/registry/operation_registry.h"

namespace bw::host {

// The manifest as compact JSON text (static: no session, no lock). Every call loads the built-in
// registry anew and answers a new text.
HostResult<std::string> binding_manifest();

// The manifest built from one registry load; a failed load or a registry for another binding
// contract is "session_unavailable".
HostResult<std::string> binding_manifest_from(const Result<CoreOperationRegistry>& loaded);

}  // namespace bw::host
