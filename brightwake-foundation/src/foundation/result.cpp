// The one stop for a misused Result: the message names the access and the error it met.
#include "brightwake/foundation/result.h"

#include <cstdio>
#include <cstdlib>

namespace bw::detail {

void result_misuse(std::string_view what, std::string_view error) {
  std::fprintf(stderr, "brightwake: %.*s", static_cast<int>(what.size()), what.data());
  if (!error.empty()) std::fprintf(stderr, ": %.*s", static_cast<int>(error.size()), error.data());
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace bw::detail
