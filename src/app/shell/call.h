// One command call as a transport delivers it: name, named JSON arguments or a raw body, calling window.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::app {

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

struct CommandCall {
  std::string command;
  // Named arguments: a JSON object (anything else reads as having no keys).
  json::Value args = json::Object{};
  // For a command that reads its arguments from their text (CommandTable: ArgumentForm::text), the
  // front door hands the checked text over instead of a tree, so a large request is read straight
  // into its record; `args` then stays empty.
  std::optional<std::string> args_text;
  // Set when the call carried a raw body instead of named arguments.
  std::optional<RawBody> body;
  // The request's headers, names in lower case, whatever the body's form: a command that wants a
  // raw body reads its headers before it refuses a JSON one.
  std::map<std::string, std::string> headers;
  std::string window = "main";

  bool has_body() const { return body.has_value(); }
  // The header's value, or nullptr; names compare case-insensitively.
  const std::string* header(std::string_view name) const;
};

// Lets go of the call's argument text once its record is read; a large text's pages go back to the
// system, so the work that follows does not run beside them.
void release_argument_text(CommandCall& call);

// Header names in lower case, as calls carry them.
std::map<std::string, std::string> lower_case_header_names(std::map<std::string, std::string> headers);
// Builds a call with named arguments.
CommandCall make_call(std::string command, json::Value args = json::Object{});
// Builds a call with a raw body.
CommandCall make_body_call(std::string command, std::vector<std::uint8_t> bytes,
                           std::map<std::string, std::string> headers = {});

}  // namespace bw::app
