// A command that runs a core kernel on the page's own packed columns, without the resident session:
// the "request" argument read as the kernel's request, the kernel's record or its message answered.
#pragma once

#include <utility>

#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/json/record.h"

namespace bw::app {

template <class Request, auto Kernel>
Reply packed_kernel_command(App&, const CommandCall& call) {
  const Args args(call);
  auto request = args.read<Request>("request");
  if (!request) return Reply::error(request.error());
  auto result = Kernel(std::move(*request));
  if (!result) return Reply::error(result.error());
  return Reply::json_text(json::write_contract_compact(*result));
}

}  // namespace bw::app
