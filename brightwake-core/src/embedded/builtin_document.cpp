// Built-in documents.
#include "brightwake/core/embedded/builtin_document.h"

#include <cstdio>
#include <cstdlib>

namespace bw::core {

// Prints the message to stderr, flushes it and aborts the process, so control never returns to the
// caller.
void stop_on_build_defect(std::string_view message) {
  std::fprintf(stderr, "brightwake: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace bw::core
