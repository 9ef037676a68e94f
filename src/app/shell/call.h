// One command call as a transport delivers it: name, named JSON arguments or a raw body, calling window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/json/value.h"

namespace bw::app {

struct RawBody {
  std::vector<std::uint8_t> bytes;
};

// A command's arguments as text: a string of its own, or lent from the buffer a transport read it
// into, which `keeper` holds until the text is let go of (on whichever thread that happens).
class ArgumentText {
 public:
  ArgumentText(std::string text) : owned_(std::move(text)) {}  // NOLINT: a text is its own arguments
  ArgumentText(std::string_view lent, std::shared_ptr<const void> keeper)
      : lent_(lent), keeper_(std::move(keeper)) {}

  std::string_view text() const { return keeper_ ? lent_ : std::string_view(owned_); }
  operator std::string_view() const { return text(); }  // NOLINT: read wherever a text is
  // A string of its own large enough that its pages go back to the system only when asked.
  bool owns_large_heap() const { return !keeper_ && owned_.capacity() >= kLargeBufferBytes; }

 private:
  std::string owned_;
  std::string_view lent_;
  std::shared_ptr<const void> keeper_;
};

struct CommandCall {
  std::string command;
  // Named arguments: a JSON object (anything else reads as having no keys).
  json::Value args = json::Object{};
  // For a command that reads its arguments from their text (CommandTable: ArgumentForm::text), the
  // front door hands the checked text over instead of a tree, so a large request is read straight
  // into its record; `args` then stays empty.
  std::optional<ArgumentText> args_text;
  // Whether that text names a key twice in one of its objects, where the front door noted it as it
  // checked the text whole (unknown: the text was not checked so, and is walked again if that
  // decides anything).
  std::optional<bool> args_repeat_a_key;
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
