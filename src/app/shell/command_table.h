// The command table: the index of every command name with its kind, and the handlers registered so far.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/call.h"
#include "app/shell/reply.h"

namespace bw::json {
struct TypeShape;
}

namespace bw::app {

class App;

// A named argument that a command reading its arguments' text reads as the record or list of this
// shape (json::shape_of): what a front door may know of it before the command runs.
using ArgumentShape = std::pair<std::string_view, const json::TypeShape*>;

enum class CommandKind : std::uint8_t {
  sync,    // runs on the command thread and replies before the next call is taken
  inline_, // as sync; the arguments are read by the dispatcher's own arm
  async,   // runs as one task on the async pool; the command thread moves on at once
};

enum class ReplyForm : std::uint8_t { json, bytes, error };

struct CommandIndexEntry {
  std::string_view name;
  CommandKind kind;
  ReplyForm reply;
};

// The complete list of command names the dispatcher accepts, in byte order of names.
std::span<const CommandIndexEntry> command_index();
const CommandIndexEntry* find_index_entry(std::string_view name);

// Whether the command takes no arguments at all, so a request for it needs no body beyond an
// empty argument object.
bool takes_no_arguments(std::string_view name);

// Reads its arguments from the call and answers exactly once by returning.
// The call is handed over: a handler may take (move) its arguments out of it.
using CommandHandler = std::function<Reply(App&, CommandCall&&)>;
// The reply for a handler that ended abnormally (an escaping exception), given the fault's text.
using AbnormalEnd = std::function<Reply(std::string_view reason)>;

// Abnormal end answered with one fixed message text.
AbnormalEnd abnormal_message(std::string message);

// How a front door hands a command its named arguments: parsed into a tree, or as their text
// (checked as a parse checks it) for a command whose arguments can be large and are read straight
// into their record.
// `lent`: parsed, its long strings lent from the line they came in (batch), for a handler that
// reads them before its reply and keeps none.
enum class ArgumentForm : std::uint8_t { parsed, text, lent };

// A handler registered with ArgumentForm::lent.
struct LendingHandler {
  CommandHandler handler;
};

struct CommandEntry {
  const CommandIndexEntry* index;
  CommandHandler handler;
  AbnormalEnd on_abnormal_end;
  ArgumentForm arguments = ArgumentForm::parsed;
  std::vector<ArgumentShape> argument_shapes;
};

class CommandTable {
 public:
  // Registers the handler of an indexed command; the kind comes from the index. A name outside
  // the index or registered twice is recorded in registration_errors() and ignored.
  void add(std::string_view name, CommandHandler handler, AbnormalEnd on_abnormal_end = {},
           ArgumentForm arguments = ArgumentForm::parsed, std::vector<ArgumentShape> argument_shapes = {});
  void add(std::string_view name, LendingHandler handler) {
    add(name, std::move(handler.handler), {}, ArgumentForm::lent);
  }

  // nullptr unless the name is indexed and has a handler.
  const CommandEntry* find(std::string_view name) const;
  // Whether the named command is registered to take its arguments as text.
  bool reads_argument_text(std::string_view name) const;
  // The arguments such a command reads by their shapes (empty for any other command).
  std::span<const ArgumentShape> argument_shapes(std::string_view name) const;
  // Whether the named command is registered to take its long strings lent.
  bool lends_argument_strings(std::string_view name) const;
  std::vector<std::string> registered_names() const;
  const std::vector<std::string>& registration_errors() const { return errors_; }

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
  std::vector<std::string> errors_;
};

}  // namespace bw::app
