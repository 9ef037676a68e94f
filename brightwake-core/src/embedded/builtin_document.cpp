// Built-in documents.
#include "brightwake/core/embedded/builtin_document.h"

#include <string>

#include "brightwake/json/reader.h"

namespace bw::core {

Result<json::Value> parse_builtin_json(std::string_view document_name, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return fail("built-in document " + std::string(document_name) + ": " + parsed.error());
  return std::move(parsed).value();
}

}  // namespace bw::core
