// Built-in documents.
#include "brightwake/core/embedded/builtin_document.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "brightwake/json/reader.h"

namespace bw::core {

void stop_on_build_defect(std::string_view message) {
  std::fprintf(stderr, "brightwake: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

Result<json::Value> parse_builtin_json(std::string_view document_name, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return fail("built-in document " + std::string(document_name) + ": " + parsed.error());
  return std::move(parsed).value();
}

}  // namespace bw::core
