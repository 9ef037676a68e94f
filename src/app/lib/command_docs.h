// What each command takes and answers, for `brightwake describe` and docs/commands.md. The records
// are named by their field tables (the ones the readers use), so a description follows the reader.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record.h"

namespace bw::app {

// How the request travels.
enum class RequestForm : std::uint8_t {
  none,             // no arguments
  named,            // named JSON arguments
  raw_bytes,        // a raw body of bytes, with headers
  portable_binary,  // a raw body in portable binary, from a terminal given as JSON (--body-json)
};

// One named argument, or one header of a raw body.
struct ArgumentDoc {
  std::string_view name;
  const json::TypeShape* shape = nullptr;  // nullptr: a header (text)
  bool required = true;
  // The record the argument holds: as JSON text when the shape is a string ("...Json"), else as JSON.
  const json::RecordSpec& (*record)() = nullptr;
  std::string_view note;
};

// One kind of a command that takes several (the host command's "type"), and the record its members
// are read through; null for a kind without members.
struct KindDoc {
  std::string_view tag;
  const json::RecordSpec& (*record)() = nullptr;
};

struct CommandDoc {
  std::string_view name;
  std::string_view family;
  std::string_view summary;
  RequestForm form = RequestForm::none;
  std::vector<ArgumentDoc> arguments;  // named arguments, or the headers of a raw body
  // What a raw or portable binary body holds; its record, if it is one.
  std::string_view body;
  const json::RecordSpec& (*body_record)() = nullptr;
  // What the reply is beyond its form (envelope magic, what the bytes are).
  std::string reply;
  // Said plainly where the name and the form disagree, or a nested record carries its own version.
  std::string note;
  // The contract name the reader checks, where the registry lists another.
  std::string_view contract;
  // The kinds of a command of several, where they are given and the key that names them.
  std::vector<KindDoc> kinds;
  std::string_view kinds_where;
  std::string_view kind_key;
  // One request that the walk-through's session accepts, as a `brightwake batch` line; and, for a
  // command of several kinds, a few more of other kinds.
  std::string example;
  std::vector<std::string> kind_examples;
  // When the example runs among the others: `first` sets up what others stand on, `last` ends the
  // session they stand on.
  enum class Stage : std::uint8_t { first, normal, last } stage = Stage::normal;
};

// The contract a record of a request names in its contractName and contractVersion: the values a
// default-constructed record carries, else the registry's version of "Brightwake" + the record's name.
struct RecordContract {
  std::string name;
  std::uint32_t version = 0;
};
std::optional<RecordContract> record_contract(const json::RecordSpec& table);

// What a field's value must be, or where the caller takes it from, where its type cannot say (a text
// with a meaning, a revision the session gives out); empty where there is nothing more to say.
struct FieldRule {
  std::string_view record;
  std::string_view key;
  std::string_view rule;
};
std::string_view field_rule(std::string_view record, std::string_view key);
// Every rule, sorted by record, then key.
std::span<const FieldRule> field_rules();

// A command that takes a raw body built around a record (the packed batch's directory, the cross-log
// request): the record of its example as JSON text, and the body around a record as base64. Both
// empty for other commands.
std::string raw_body_example_record(std::string_view command);
std::string raw_body_base64(std::string_view command, std::string_view record);

// Every command, in byte order of names.
std::span<const CommandDoc> command_docs();
const CommandDoc* find_command_doc(std::string_view name);

// Argument constructors: the shape comes from the type the handler reads.
template <class T>
ArgumentDoc argument(std::string_view name, std::string_view note = {}) {
  return ArgumentDoc{name, json::shape_of<T>(), true, nullptr, note};
}
template <class T>
ArgumentDoc optional_argument(std::string_view name, std::string_view note = {}) {
  return ArgumentDoc{name, json::shape_of<T>(), false, nullptr, note};
}
// An argument holding a described record as JSON (`request`, `payload`).
template <json::DescribedRecord R>
ArgumentDoc record_argument(std::string_view name, bool required = true) {
  return ArgumentDoc{name, json::shape_of<R>(), required, &R::json_record, {}};
}
// A string argument holding a described record's JSON text (`requestJson`, `stateJson`).
template <json::DescribedRecord R>
ArgumentDoc json_text_argument(std::string_view name, bool required = true) {
  return ArgumentDoc{name, json::shape_of<std::string>(), required, &R::json_record, {}};
}
// A string argument holding JSON text the reader takes as any JSON.
ArgumentDoc json_text_note(std::string_view name, std::string_view note, bool required = true);
ArgumentDoc header(std::string_view name, std::string_view note, bool required = true);

}  // namespace bw::app
