// The descriptions are written from the field tables the readers use; nothing here names a field.
#include "app/front/describe.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <span>

#include "app/front/packed_json.h"
#include "app/shell/command_table.h"
#include "brightwake/host/registry/operation_registry.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {

// The host's refusal of named arguments for a packed request.
constexpr std::string_view kPackedJsonForbiddenText = "Packed requests require a raw binary IPC body";

using json::TypeKind;
using json::TypeShape;

// The shape's JSON type in words: "array of u64", "object of f64 by key", "struct Passage".
std::string type_text(const TypeShape& shape) {
  // Recurses through the wrapping shapes and puts its words round the inner text, so an optional
  // array of u64 comes out as "array of u64 or null".
  switch (shape.kind) {
    case TypeKind::optional:
      return type_text(*shape.element()) + " or null";
    case TypeKind::array: {
      std::string out = "array of ";
      // Zero means no bound is set. An upper bound of 4 over f64 gives "array of at most 4 f64", a
      // fixed length of 4 gives "array of 4 f64", and the upper bound wins if both are set.
      if (shape.at_most > 0) out += "at most " + std::to_string(shape.at_most) + " ";
      else if (shape.length > 0) out += std::to_string(shape.length) + " ";
      return out + type_text(*shape.element());
    }
    case TypeKind::map:
      return "object of " + type_text(*shape.element()) + " by key";
    case TypeKind::record:
      // A record is named but not entered, so a record that holds itself cannot send this into
      // endless recursion.
      return "object " + std::string(shape.record().name());
    default:
      return std::string(shape.word);
  }
}

// The record or enumeration a shape holds, through optional, array and map.
const TypeShape& innermost(const TypeShape& shape) {
  // Follows element() until a shape has none, so an optional array of a record yields the record's
  // shape. A shape with no element is returned as it is, and the result refers to that shape, not
  // to a copy.
  const TypeShape* at = &shape;
  while (at->element != nullptr) at = at->element();
  return *at;
}

// Two names `a` and `b` give "one of `a`, `b`", and an empty span gives an empty string. The
// opening words double as the first separator, since `out` is empty only before the first name.
std::string choices(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) out.append(out.empty() ? "one of `" : ", `").append(name).append("`");
  return out;
}

// The allowed values of a field: its enumeration's members, or the list its check accepts.
std::string allowed_text(const json::Field& field, const TypeShape& inner) {
  // `inner` is the innermost shape, so a field that is an array of an enumeration still lists the
  // members. The enumeration comes before the field's own list when both exist.
  if (inner.kind == TypeKind::enumeration) return "; " + choices(inner.names);
  if (!field.choices.empty()) return "; " + choices(field.choices);
  return {};
}

// `contract`: the request's contract where the record names one; its name and version are given.
std::string presence_text(const json::Field& field, const std::optional<RecordContract>& contract) {
  switch (field.presence) {
    case json::Presence::required: {
      // Without a contract there is no name or version to quote, so even the two contract keys
      // below read as plain "required".
      if (!contract) return "required";
      if (field.key == "contractName") return "required, \"" + contract->name + "\"";
      if (field.key == "contractVersion") return "required, " + std::to_string(contract->version);
      return "required";
    }
    case json::Presence::optional:
      return "optional";
    case json::Presence::defaulted: {
      // The default is rendered from the value the field table itself yields, so the text follows
      // a change of default with no edit here.
      const json::Value fallback = json::field_default(field);
      std::string text = json::to_compact(fallback);
      // A default of 61 bytes or more is cut to its first 57 plus three dots, which holds the text
      // to 60 bytes. One of exactly 60 is kept whole.
      if (text.size() > 60) text = text.substr(0, 57) + "...";
      return "default " + text;
    }
  }
  // Each case above returns, so this is reached only by a value that no case names.
  return {};
}

// Writes the indented lines of one command's description into a string it does not own. It
// remembers which records were already expanded and collects version notes on the way, so one
// Writer must serve the whole description and its notes are complete only after the last record is
// written.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // The record's fields, one a line at `indent`; records met for the first time are expanded below
  // their field, a record met again is named only.
  void record(const json::RecordSpec& table, int indent, std::optional<RecordContract> contract = std::nullopt) {
    // The table is marked before its fields are visited. A record that contains itself then finds
    // its own mark and gets the "fields as above" line instead of being expanded without end.
    if (!expanded_.insert(&table).second) return;
    // A contract passed by the caller wins. Nested records are written without one, so theirs is
    // looked up from their table.
    if (!contract) contract = record_contract(table);
    // With an outer contract of version 3 and a nested one of version 1, the fields are still
    // listed as usual and a note is kept for the end of the description.
    if (outer_ && contract && outer_->version != contract->version) {
      notes_.push_back("the nested " + contract->name + " carries its own version " + std::to_string(contract->version) +
                       " inside " + outer_->name + " version " + std::to_string(outer_->version) + ".");
    }
    // The first contract met since start_record() becomes the outer one. If the top record has
    // none, that is the first nested record that has one.
    if (!outer_) outer_ = contract;
    // Fields stand two columns inside their header. Called with 2, this writes fields at 4, a
    // nested header at 8 and, through the recursive call, the nested fields at 10.
    indent += 2;
    for (const json::Field& field : table.fields()) {
      const TypeShape& shape = *field.codec->shape();
      const TypeShape& inner = innermost(shape);
      // The parts supply their own separators: allowed_text opens with "; " and aliases with a
      // space, and both are empty when they have nothing to say.
      std::string text = std::string(field.key) + ": " + type_text(shape) + ", " + presence_text(field, contract) +
                         allowed_text(field, inner) + aliases(field);
      if (const std::string_view rule = field_rule(table.name(), field.key); !rule.empty()) text.append("; ").append(rule);
      line(indent, text);
      // The innermost shape is tested, so records inside an optional, an array or a map are
      // expanded under the field too.
      if (inner.kind == TypeKind::record) {
        const json::RecordSpec& nested = inner.record();
        if (expanded_.contains(&nested)) {
          line(indent + 4, "(struct " + std::string(nested.name()) + ": fields as above)");
        } else {
          // The header has to come before record(), which marks the table as expanded and would
          // make record_header() return without writing.
          record_header(nested, indent + 4);
          record(nested, indent + 4);
        }
      }
    }
  }

  void record_header(const json::RecordSpec& table, int indent) {
    // Keeps a header from being printed with no fields below it, since record() also returns at
    // once for an expanded table.
    if (expanded_.contains(&table)) return;
    line(indent, "struct " + std::string(table.name()) + (table.denies_unknown_keys() ? " (unknown keys refused)" : "") +
                     ", or its fields as an array in this order:");
  }

  void line(int indent, std::string_view text) {
    // `indent` must not be negative, as the conversion to an unsigned size would turn it into an
    // enormous count of spaces. The newline added here is what lets a caller put text straight
    // after a finished description.
    out_.append(static_cast<std::size_t>(indent), ' ').append(text).push_back('\n');
  }

 private:
  static std::string aliases(const json::Field& field) {
    std::string out;
    // Aliases `a` and `b` give " (also `a`, `b`)". The closing bracket is added on return, and
    // only if an alias opened one.
    for (std::string_view alias : field.aliases) out.append(out.empty() ? " (also `" : ", `").append(alias).append("`");
    return out.empty() ? out : out + ")";
  }

  // The contract of the first record written, and what nested contracts of another version say.
  std::optional<RecordContract> outer_;
  std::vector<std::string> notes_;

 public:
  const std::vector<std::string>& notes() const { return notes_; }
  // Forgets the outer contract so that the next top-level record sets its own. The notes and the
  // set of expanded records stay, since they belong to the whole description.
  void start_record() { outer_.reset(); }

 private:
  // Held by reference, so the string must outlive the Writer. describe_command declares the string
  // first for that reason.
  std::string& out_;
  // Keyed by the table's address, not its name, so recognising a repeat relies on a record's
  // accessor returning the same table object at each call.
  std::set<const json::RecordSpec*> expanded_;
};

std::string_view kind_word(const CommandIndexEntry* entry) {
  // A documented command with no index entry is still described, under the word "unknown".
  if (entry == nullptr) return "unknown";
  switch (entry->kind) {
    case CommandKind::sync:
      return "sync";
    case CommandKind::inline_:
      return "inline";
    case CommandKind::async:
      return "async";
  }
  return {};
}

std::string versioned(const std::optional<std::string>& name, const std::optional<std::uint32_t>& version) {
  // A version without a name gives an empty string, and a name without a version stands alone.
  if (!name) return {};
  return *name + (version ? " version " + std::to_string(*version) : std::string());
}

}  // namespace

std::string request_form_words(const CommandDoc& doc) {
  switch (doc.form) {
    case RequestForm::none:
      return "no arguments";
    case RequestForm::named: {
      std::string names;
      // Names are joined in the order the command's description declares them.
      for (const ArgumentDoc& a : doc.arguments) names.append(names.empty() ? "" : ", ").append(a.name);
      return "named arguments " + names;
    }
    case RequestForm::raw_bytes:
      return "a raw body of bytes";
    case RequestForm::portable_binary:
      return "a portable binary body";
  }
  return {};
}

std::string form_hint(std::string_view command, std::string_view refusal) {
  const CommandDoc* doc = find_command_doc(command);
  if (doc == nullptr) {
    // An unknown command gets a hint only if the refusal itself says " not found"; any other reply
    // to it passes without one.
    if (refusal.find(" not found") == std::string_view::npos) return {};
    return "brightwake: no command " + std::string(command) + "; `brightwake describe` lists them";
  }
  // These texts are matched literally against the refusal. If the wording of a refusal changes
  // where it is produced, the hint silently disappears until the text here is changed with it.
  const bool form_refused = refusal.starts_with("invalid args `") || refusal.find(kPackedJsonForbiddenText) != std::string_view::npos ||
                            refusal.find("requires a raw binary IPC body") != std::string_view::npos;
  if (!form_refused) return {};
  std::string how;
  switch (doc->form) {
    case RequestForm::none:
    case RequestForm::named:
      how = " (--args '{...}' or --args-file FILE)";
      break;
    case RequestForm::raw_bytes:
      how = " (--body-file FILE";
      // For a raw body the declared arguments travel as headers, so one named `logId` adds "
      // --header logId:VALUE" inside the bracket.
      for (const ArgumentDoc& a : doc->arguments) how.append(" --header ").append(a.name).append(":VALUE");
      how += ")";
      break;
    case RequestForm::portable_binary:
      how = " given as JSON with --body-json '{...}'";
      break;
  }
  return "brightwake: " + std::string(command) + " takes " + request_form_words(*doc) + how + "; `brightwake describe " +
         std::string(command) + "` shows its fields and an example";
}

namespace {

std::string reply_words(const CommandDoc& doc) {
  const CommandIndexEntry* entry = find_index_entry(doc.name);
  const host::CoreOperationDescriptor* operation = desktop_operation(doc.name);
  // The order matters: an error reply outranks the transport, and the transport's portable binary
  // is tested before the plain bytes form, so a command with both is described as decoded JSON.
  // With neither an index entry nor an operation the answer is "JSON".
  if (entry != nullptr && entry->reply == ReplyForm::error) return "always an error";
  if (operation != nullptr && operation->transport.response == "portable-binary") {
    return "portable binary, shown decoded as JSON";
  }
  if (entry != nullptr && entry->reply == ReplyForm::bytes) return "bytes";
  return "JSON";
}

void write_takes(Writer& w, const CommandDoc& doc) {
  switch (doc.form) {
    case RequestForm::none:
      // Returns rather than breaks, so no argument lines or body line follow a command that takes
      // nothing.
      w.line(0, "Takes: no arguments (`--args '{}'` or none; a batch line with no \"args\").");
      return;
    case RequestForm::named:
      w.line(0, "Takes: named arguments, a JSON object (`brightwake invoke " + std::string(doc.name) +
                    " --args '{...}'` or `--args-file FILE`; \"args\" of a batch line):");
      break;
    case RequestForm::raw_bytes:
      w.line(0, "Takes: a raw body of bytes (`--body-file FILE`; \"bodyBase64\" of a batch line), with headers "
                "(`--header NAME:VALUE`; \"headers\" of a batch line):");
      break;
    case RequestForm::portable_binary:
      w.line(0, "Takes: a raw body in portable binary; from a terminal give its JSON with `--body-json '{...}'` "
                "(\"bodyJson\" of a batch line), which is sent encoded.");
      break;
  }
  for (const ArgumentDoc& a : doc.arguments) {
    // An argument without a shape has no JSON type to name and is described as header text.
    std::string text = std::string(a.name) + ": " + (a.shape != nullptr ? type_text(*a.shape) : "header text") + ", " +
                       (a.required ? "required" : "optional");
    // A record behind a string shape means the argument carries the record's JSON as text inside a
    // string, not as a nested object, so the line says so and points to the field list below.
    if (a.record != nullptr && a.shape != nullptr && a.shape->kind == TypeKind::string) {
      text += ", the JSON text (a string) of the record " + std::string(a.record().name()) + " below";
    }
    if (!a.note.empty()) text.append("; ").append(a.note);
    w.line(2, text);
  }
  if (!doc.body.empty()) w.line(2, "body: " + std::string(doc.body));
}

// A command of several kinds: each kind by its tag, with the members read beside the tag (by name
// only, unknown names skipped); kinds read through one record are written once.
void write_kinds(Writer& w, const CommandDoc& doc) {
  w.line(0, "Kinds of " + std::string(doc.kinds_where) + ", each with its members beside \"" + std::string(doc.kind_key) + "\":");
  // Maps a record's table to the tag of the first kind that used it, so later kinds can refer back
  // to that tag.
  std::map<const json::RecordSpec*, std::string_view> first_tag;
  for (const KindDoc& kind : doc.kinds) {
    // The null test has to stand first, because `record` is called to get the table.
    if (kind.record == nullptr || kind.record().fields().empty()) {
      w.line(2, "`" + std::string(kind.tag) + "`: no members");
      continue;
    }
    const json::RecordSpec& table = kind.record();
    if (const auto it = first_tag.find(&table); it != first_tag.end()) {
      w.line(2, "`" + std::string(kind.tag) + "`: members as `" + std::string(it->second) + "`");
      continue;
    }
    first_tag.emplace(&table, kind.tag);
    w.line(2, "`" + std::string(kind.tag) + "`: members of struct " + std::string(table.name()) + ":");
    // Each kind starts with no outer contract, so versions nested in it are not compared with
    // those of the kind before.
    w.start_record();
    w.record(table, 2);
  }
}

// A composite contract ("A+B") names the contracts of a command's parts (its two argument records,
// or bytes and a record), each under the composite's version; a record carries the part named after
// it, and no record carries the composite itself.
bool is_composite_contract(std::string_view name) { return name.find('+') != std::string_view::npos; }

std::optional<RecordContract> part_contract(std::string_view composite, std::uint32_t version,
                                            const json::RecordSpec& table) {
  // Parts are compared with this prefixed name. For "BrightwakeA+BrightwakeB" at version 2 and a
  // table named B, the first part fails, the rest after the plus matches, and the result is
  // BrightwakeB version 2.
  const std::string own = "Brightwake" + std::string(table.name());
  while (!composite.empty()) {
    const std::size_t plus = composite.find('+');
    if (composite.substr(0, plus) == own) return RecordContract{own, version};
    // After the last part there is no plus left, so the view becomes empty and the loop ends. A
    // table that matches no part gets no contract from here.
    composite = plus == std::string_view::npos ? std::string_view{} : composite.substr(plus + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string describe_command(const CommandDoc& doc) {
  std::string out;
  Writer w(out);
  const CommandIndexEntry* entry = find_index_entry(doc.name);
  const host::CoreOperationDescriptor* operation = desktop_operation(doc.name);
  w.line(0, std::string(doc.name) + " (" + std::string(doc.family) + ", " + std::string(kind_word(entry)) + ")");
  w.line(2, doc.summary);
  write_takes(w, doc);
  // The contract the request's record carries when it names one; the registry's otherwise.
  std::optional<std::string> contract;
  std::optional<std::uint32_t> version;
  // A command that is not a registry operation leaves both values empty, and the record's own
  // contract can fill them below.
  if (operation != nullptr) {
    contract = operation->request_contract;
    version = operation->request_contract_version;
  }
  // The body's record is the request if there is one, otherwise the first argument that has a
  // record. This choice decides which record is given the request's contract further down.
  const json::RecordSpec* request = doc.body_record != nullptr ? &doc.body_record() : nullptr;
  for (const ArgumentDoc& a : doc.arguments) {
    if (request == nullptr && a.record != nullptr) request = &a.record();
  }
  if (request != nullptr && !contract) {
    if (auto own = record_contract(*request)) {
      contract = own->name;
      version = own->version;
    }
  }
  // The registry's request contract names a record only where the command reads one.
  if (request == nullptr) contract.reset();
  if (!doc.contract.empty()) {
    // Copied before `contract` is overwritten on the next line, so the text can still show the
    // registry's name, or "none". The version is kept unchanged under the new name.
    const std::string listed = contract.value_or("none");
    contract = std::string(doc.contract);
    w.line(0, "Request contract: " + versioned(contract, version) + " (the registry lists it as " + listed + ").");
  } else if (contract) {
    w.line(0, "Request contract: " + versioned(contract, version) +
                  (operation != nullptr ? " (transport " + operation->transport.request + ")" : "") +
                  (is_composite_contract(*contract) ? ", one part for each record below, which names its own." : "."));
  }
  const auto write_record = [&](const json::RecordSpec& table, std::string_view where) {
    w.line(0, "Record of " + std::string(where) + ":");
    w.record_header(table, 2);
    w.start_record();
    std::optional<RecordContract> top;
    // With a composite, each record gets the part named after it. Otherwise only the request
    // record takes the command's contract. In the remaining cases `top` stays empty and
    // Writer::record looks up the table's own.
    if (contract && version && is_composite_contract(*contract)) {
      top = part_contract(*contract, *version, table);
    } else if (&table == request && contract && version) {
      top = RecordContract{*contract, *version};
    }
    w.record(table, 2, top);
  };
  for (const ArgumentDoc& a : doc.arguments) {
    if (a.record != nullptr) write_record(a.record(), "`" + std::string(a.name) + "`");
  }
  if (doc.body_record != nullptr) write_record(doc.body_record(), "the body");
  if (!doc.kinds.empty()) write_kinds(w, doc);
  std::string reply = "Reply: " + reply_words(doc);
  if (operation != nullptr && !operation->response_contract.empty()) {
    reply += ", " + versioned(operation->response_contract, operation->response_contract_version);
  }
  if (!doc.reply.empty()) reply.append("; ").append(doc.reply);
  w.line(0, reply + ".");
  if (!doc.note.empty()) w.line(0, "Note: " + std::string(doc.note));
  // Must follow the records and kinds, since writing those is what fills the Writer's notes.
  for (const std::string& note : w.notes()) w.line(0, "Note: " + note);
  w.line(0, doc.kind_examples.empty() ? "Example (a `brightwake batch` line, on the walk-through's session):"
                                       : "Examples (`brightwake batch` lines, on the walk-through's session):");
  w.line(2, doc.example);
  for (const std::string& example : doc.kind_examples) w.line(2, example);
  return out;
}

std::string describe_all() {
  std::string out;
  std::vector<std::string_view> families;
  for (const CommandDoc& doc : command_docs()) {
    // A linear search keeps each family once; the sort below then orders the headings, while
    // commands inside a family keep the order of command_docs().
    if (std::find(families.begin(), families.end(), doc.family) == families.end()) families.push_back(doc.family);
  }
  std::sort(families.begin(), families.end());
  for (std::string_view family : families) {
    out.append(family).append(":\n");
    for (const CommandDoc& doc : command_docs()) {
      if (doc.family != family) continue;
      // The summary has to end its own sentence, because " Takes" follows it directly.
      out.append("  ").append(doc.name).append(" — ").append(doc.summary);
      out.append(" Takes ").append(request_form_words(doc)).append("; answers ").append(reply_words(doc)).append(".\n");
    }
  }
  out.append("\n`brightwake describe COMMAND` prints what one command takes and answers, with an example.\n");
  return out;
}

std::string describe_markdown() {
  std::string out =
      "# Commands\n\n"
      "Every command the application answers, generated by `brightwake describe --markdown` from the same\n"
      "field tables the readers use. From a terminal: `brightwake invoke COMMAND --args '{...}'` (named\n"
      "arguments), `--body-file FILE --header NAME:VALUE` (a raw body), `--body-json '{...}'` (a portable\n"
      "binary body given as JSON); or one JSON object a line to `brightwake batch`: {\"command\", \"args\"},\n"
      "{\"command\", \"bodyBase64\", \"headers\"} or {\"command\", \"bodyJson\"}. Over HTTP: POST /ipc/COMMAND\n"
      "with the named arguments as a JSON object, or any other content type for a raw body with its headers.\n"
      "The examples run on the session of the walk-through (README, `examples/walkthrough.sh`), each in a\n"
      "new `brightwake batch`: the host application loaded, the saved log `walkthrough.kf2` attached as log\n"
      "handle 1 with the id `boat`, projected, its wind from 45 degrees and its maneuvers committed. Their\n"
      "revisions and identities are that session's; a field's rule says which answer gives them.\n\n"
      "A record is given as a JSON object, or as an array of its fields in the order listed. `required`:\n"
      "the key must be there; `optional`: it may be left out or null; `default X`: left out, it is X.\n\n"
      "How to add a command handler: docs/design.md.\n\n## List\n\n```text\n" +
      describe_all() + "```\n";
  for (const CommandDoc& doc : command_docs()) {
    // The closing fence lands on its own line because describe_command ends its text with a
    // newline.
    out.append("\n## ").append(doc.name).append("\n\n```text\n").append(describe_command(doc)).append("```\n");
  }
  return out;
}

int run_describe(std::string_view command, bool markdown) {
  // The markdown flag is tested first, so a command name given with it is ignored and the whole
  // document is printed.
  if (markdown) {
    std::fputs(describe_markdown().c_str(), stdout);
    return 0;
  }
  if (command.empty()) {
    std::fputs(describe_all().c_str(), stdout);
    return 0;
  }
  const CommandDoc* doc = find_command_doc(command);
  if (doc == nullptr) {
    // The precision bounds the print to the view's length, as a string_view need not end in a null
    // byte. The message goes to stderr and the status is 2, which leaves stdout empty for a caller
    // that captures it.
    std::fprintf(stderr, "brightwake: no command %.*s; `brightwake describe` lists them\n",
                 static_cast<int>(command.size()), command.data());
    return 2;
  }
  std::fputs(describe_command(*doc).c_str(), stdout);
  return 0;
}

}  // namespace bw::app
