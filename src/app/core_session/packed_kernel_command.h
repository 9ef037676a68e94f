// A command that runs a core kernel on the page's own packed columns, without the resident session:
// the "request" argument taken as the kernel's request, the kernel's record or its message answered.
// A kernel taking an executor gets the application's blocking pool.
#pragma once

#include <type_traits>
#include <utility>

#include "app/shell/app.h"

#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/json/record.h"

namespace bw::app {

template <class Request, auto Kernel>
Reply packed_kernel_command(App& app, CommandCall&& call) {
  // The argument is moved into the request, not copied: a large one is never held twice.
  Args args(call);
  auto request = args.take<Request>("request");
  if (!request) return Reply::error(request.error());
  // Read into its record, the arguments' text is not kept while the kernel runs.
  release_argument_text(call);
  auto result = [&] {
    if constexpr (std::is_invocable_v<decltype(Kernel), Request, Executor&>) {
      return Kernel(std::move(*request), app.blocking_pool());
    } else {
      return Kernel(std::move(*request));
    }
  }();
  if (!result) return Reply::error(result.error());
  // Written as it is sent, never held whole as text beside the record.
  return Reply::json_record(std::move(*result));
}

}  // namespace bw::app
