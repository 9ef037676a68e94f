// Sweeps over every command's example on the walk-through's session: a member given twice at every
// place of the request, and each number in the forms a reader must take or refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lib/command_docs.h"
#include "brightwake/json/record.h"
#include "command_examples.h"
#include "json_tree.h"

namespace bw::app {
namespace {

using testing::JsonEdit;
using testing::JsonNode;

// Where a value is read: from the shell's parsed call (named arguments, a portable binary body
// given as JSON), where the parsed object holds each name once and a repeated one keeps its last
// value; or from JSON text (a "...Json" argument, a record in a raw body), by the text reader.
enum class Layer : std::uint8_t { value, text };

// Which table of forms a literal is tried with: integer forms for a field of kind integer, float
// forms for a field of kind number. The choice follows the field's declared type, not how the
// example spells the literal, so `5` in a float field counts as floating. A literal whose field
// has some other type, or no known type, is not reported at all.
enum class Number : std::uint8_t { integer, floating };

// What the reader expects at one node of the request. Both pointers null means nothing is known of
// the type there, as in free JSON or under a member the record does not list: members below are
// still visited, but numbers are not, since no rule says how they would be read.
struct Place {
  // Type of a value that is not a record: a number, a list, a map and so on. It is null once
  // `unwrapped` has turned a record shape into `record`.
  const json::TypeShape* shape = nullptr;
  // Field table of a record, used to look up a member by name when the record is written as an
  // object, or by position when it is written as an array.
  const json::RecordSpec* record = nullptr;
};

// Strips the optional layers from a place and turns a record shape into a record pointer, so that
// the walk has to test only the types that matter to it. An optional of an optional of a record
// comes out as that record. Running it twice does no harm: `field_place` returns places already
// unwrapped and `walk` unwraps its argument again.
Place unwrapped(Place place) {
  while (place.shape != nullptr && place.shape->kind == json::TypeKind::optional) place.shape = place.shape->element();
  // The null test is repeated because the loop above also ends when there was no shape to begin
  // with.
  if (place.shape != nullptr && place.shape->kind == json::TypeKind::record) {
    // Keeps the address and not a copy, so the spec must live at least as long as the walk that
    // uses the place.
    place.record = &place.shape->record();
    // With the shape cleared, the later tests for integer, number, list and map fail for a record
    // without having to exclude it themselves.
    place.shape = nullptr;
  }
  // A place without a shape passes through unchanged, whatever record it already carries.
  return place;
}

// The place of one field of a record, by its index in the record's field list. The index comes
// either from a lookup by name or from a position in an array, so it may point at no field at all;
// that is an ordinary case here and yields an empty place.
Place field_place(const json::RecordSpec& record, int index) {
  // For a record of three fields, indexes 0 to 2 pass. A fourth array element (index 3) or a
  // negative index gives `{}`, and the walk goes on below it without reporting numbers.
  if (index < 0 || static_cast<std::size_t>(index) >= record.fields().size()) return {};
  // The type comes from the field's codec, the same object that describes how the field is read,
  // and is unwrapped at once so that an optional integer field counts as an integer.
  return unwrapped(Place{record.fields()[static_cast<std::size_t>(index)].codec->shape(), nullptr});
}

// The two callbacks through which a walk reports what it finds. `walk` calls both without testing
// them, and calling an empty std::function throws, so a sweep that cares for one of them must
// still supply a lambda that does nothing for the other. The nodes are passed by reference to the
// tree itself: a sweep keeps their addresses in its edits, so the tree must not be copied or moved
// between the walk and the writing of the lines.
struct Visitor {
  // An object member that can be given twice; `record` tells whether the object is a record (not a
  // map or free JSON).
  std::function<void(const JsonNode& object, std::size_t member, Layer layer, bool record, const std::string& where)>
      member;
  // Called for a number literal in a field of integer or number type. `record` receives the name
  // of the whole document being read, not that of the innermost record around the literal, because
  // the exceptions to the rules are listed by document.
  std::function<void(const JsonNode& literal, Number kind, Layer layer, const std::string& record,
                     const std::string& where)>
      number;
};

// Tells numbers from the other bare literals, which share one node kind in the tree: `-12` and
// `0.5` pass, `true`, `false` and `null` do not.
bool is_number_text(std::string_view text) {
  // JSON lets a number begin only with a minus sign or a digit, so the first character settles it.
  // The test for empty text comes first because `text[0]` on an empty view would read out of
  // bounds.
  return !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
}

// A host command: a record whose members are its header's and its kind's, the kind named by its
// "type"; `kind` is the kind's record, null for a kind without members.
bool is_host_command(const CommandDoc& doc, const JsonNode& object, const json::RecordSpec*& kind) {
  // A command that documents no kind key has no kinds to tell apart, so an object in it is never
  // taken for a host command. `kind` is left as the caller set it.
  if (doc.kind_key.empty()) return false;
  // Searches for the member that names the kind. The object may list it at any position, so a
  // member with another name, or a kind key whose value is not a string, is passed over instead of
  // ending the search.
  for (const auto& [key, value] : object.members) {
    if (key != doc.kind_key || value.kind != JsonNode::Kind::string) continue;
    // Matches the tag against the documented kinds. When none matches, `kind` keeps the caller's
    // value, which is null at the one call in `walk`; the object then still counts as a host
    // command, but its members have no known types.
    for (const KindDoc& k : doc.kinds) {
      // `record` is tested before it is called, because a kind without members has none to give.
      if (k.tag == value.text) kind = k.record != nullptr ? &k.record() : nullptr;
    }
    // The first string member under the kind key decides; later ones are not looked at.
    return true;
  }
  // No string stands under the kind key, so the object is ordinary free JSON to the walk.
  return false;
}

// `document` names the record the reader reads: its rules hold for every record within.
void walk(const CommandDoc& doc, const JsonNode& node, Place place, Layer layer, const std::string& where,
          const Visitor& visit, std::string_view document) {
  // Callers pass shapes as they find them, such as the element of a list or the documented type of
  // an argument, and those may still be optional or a record. Unwrapping here, at the single
  // entry, spares each of them the step.
  place = unwrapped(place);
  // The node's own form steers the walk, and the expected place only adds what is known of its
  // type. An example value that does not match its type, such as `null` in an optional record, is
  // therefore harmless: the literal branch finds no shape and returns.
  switch (node.kind) {
    case JsonNode::Kind::literal:
      // No shape means a record is expected here or nothing is known; in both cases there is no
      // number rule to check. The second test drops `true`, `false` and `null`, which would make
      // no sense to replace by a number form.
      if (place.shape == nullptr || !is_number_text(node.text)) return;
      // The document name is copied into a string because the callback takes one, while the walk
      // carries it as a view.
      if (place.shape->kind == json::TypeKind::integer)
        visit.number(node, Number::integer, layer, std::string(document), where);
      // At most one of the two reports is made for a literal, since a shape has one kind.
      if (place.shape->kind == json::TypeKind::number)
        visit.number(node, Number::floating, layer, std::string(document), where);
      // A literal has nothing below it, so the walk ends here whether or not it was reported.
      return;
    case JsonNode::Kind::string:
      // JSON text in a text field of its own ("...Json"), read by the text reader.
      if (node.nested && where.ends_with("Json")) walk(doc, *node.nested, {}, Layer::text, where + "~", visit, where);
      // The nested text is walked with an empty place: its members are reported for the duplicate
      // sweep, but its numbers are not, save the `contractVersion` of a host command. The place
      // gains a `~` to mark the step into text, and the place without the mark becomes the name of
      // the new document. Other strings end the walk here, even if they happen to hold JSON.
      return;
    case JsonNode::Kind::array:
      // A record's elements each, a list's first: its entries share one type.
      for (std::size_t k = 0; k < node.items.size() && (place.record != nullptr || k == 0); ++k) {
        // Type of the k-th element. It stays empty for an array inside free JSON, where the first
        // element is still walked for the members it may hold.
        Place item;
        // A record may be written as an array, its fields by position, so element 2 takes the type
        // of field 2. This is why the loop runs over all the elements when a record is expected:
        // each has a type of its own, and stopping at the first would leave the other fields
        // untested.
        if (place.record != nullptr)
          item = field_place(*place.record, static_cast<int>(k));
        else if (place.shape != nullptr && place.shape->kind == json::TypeKind::array)
          item.shape = place.shape->element();
        // The index goes into the place, so the first entry of a list `logs` is reported under
        // `...logs[0]`, followed by its member names.
        walk(doc, node.items[k], item, layer, where + "[" + std::to_string(k) + "]", visit, document);
      }
      // The elements were walked one by one above, each with its own place.
      return;
    case JsonNode::Kind::object: {
      // A copy of the pointer, not the place's own, because the next line may fill it in with the
      // record of a host command's kind.
      const json::RecordSpec* record = place.record;
      // The object is examined as a host command only when its type did not already give a record;
      // the short circuit keeps a known record from being overwritten. On success `record` may
      // still be null, for a kind without members, which is why `host_command` is kept apart from
      // it.
      const bool host_command = record == nullptr && is_host_command(doc, node, record);
      // A map has data for its keys: a repeated key is not a repeated field there, so the flag is
      // not counted into the `record` argument of the member callback. It serves to give the
      // values their shared type.
      const bool map = place.shape != nullptr && place.shape->kind == json::TypeKind::map;
      // Goes through the members in the order of the example, so the edits a sweep collects follow
      // the request from outside in and from first to last.
      for (std::size_t k = 0; k < node.members.size(); ++k) {
        const auto& [key, value] = node.members[k];
        // The place of the member, for example
        // `core_session_read_metrics.requestJson~.contractName`. The exception lists are compared
        // with this string, so its spelling is part of the contract between the walk and the
        // tests: `.` for a member, `[k]` for an element, `~` for a step into text.
        const std::string at = where + "." + key;
        // Reported before going down into the value, with the object and the index instead of the
        // value, because the edit has to name the object that will hold the member twice. A host
        // command counts as a record even when its kind has no record of its own.
        visit.member(node, k, layer, record != nullptr || host_command, at);
        // Remains empty when the object is free JSON, or when the host command's kind has no
        // record; the values below are then walked untyped.
        Place inner;
        // A key the record does not list yields an empty place by way of `field_place`. In a host
        // command this covers the header's members when the kind's record does not hold them. The
        // record is asked before the map, so it wins should a place carry both.
        if (record != nullptr)
          inner = field_place(*record, record->find(key, 0));
        else if (map)
          inner.shape = place.shape->element();
        // This one header member is reported by hand, since the kind's record need not describe it
        // and the general path would then find no type for it. The document name given here is the
        // one the list of wide integers uses, so the version number of a host command falls under
        // the exception there.
        if (host_command && key == "contractVersion" && value.kind == JsonNode::Kind::literal) {
          // Read by the envelope's own reader, not by the kind's.
          visit.number(value, Number::integer, layer, "HostApplicationCommand", at);
          // Skips the general walk for this member. Without it, a kind whose record also lists the
          // member would have the same literal reported twice, the second time under another
          // document name.
          continue;
        }
        // The document name passes down unchanged: a record inside a record is still read by the
        // reader of the whole document, so its number rules are the document's.
        walk(doc, value, inner, layer, at, visit, document);
      }
      // An empty object reports nothing, since both callbacks hang on its members.
      return;
    }
  }
}

// Raw bodies whose record travels in portable binary rather than as JSON text.
constexpr std::string_view kPortableBinaryRecords[] = {"core_session_apply_atomic_mutation_batch_packed"};

// Examples that load the session themselves: each variant runs with none loaded.
constexpr std::string_view kLoadsTheSession[] = {"core_session_load_snapshot"};

// Readers that refuse a record in words of their own rather than the reader's.
struct OwnRefusal {
  // Compared as a prefix, so one entry covers the members of a text at any depth.
  std::string_view where;  // the start of the place
  // The words looked for in the reply in place of the duplicate-field message.
  std::string_view refusal;
};
// The prefixes end in `~`, which limits them to members inside the JSON text. The argument itself,
// `diagnostics_consent_command.commandJson` without the mark, belongs to the shell's parsed call
// and is not covered.
constexpr OwnRefusal kOwnRefusals[] = {
    {"diagnostics_consent_command.commandJson~", "Diagnostics consent command schema is invalid."},
    {"diagnostics_consent_command.stateJson~", "Diagnostics consent state schema is invalid."},
};

// Chooses the words a refusal must hold: the reader's own message where the place lies under a
// listed prefix, otherwise the message passed in. A repeated `contractVersion` under
// `diagnostics_consent_command.stateJson~` is thus expected to bring "Diagnostics consent state
// schema is invalid." and not the name of the field.
std::string refusal_at(const std::string& where, std::string refusal) {
  for (const OwnRefusal& own : kOwnRefusals) {
    // The first matching prefix wins, so if two entries ever overlapped, the narrower one would
    // have to stand first.
    if (where.starts_with(own.where)) return std::string(own.refusal);
  }
  // The usual case: no listed reader owns this place and the general wording holds.
  return refusal;
}

// Each example of a command as a document, and how to walk it.
struct Example {
  // Points into what `command_docs()` returns and does not own it, so that collection has to
  // outlive the example.
  const CommandDoc* doc = nullptr;
  // The batch line as documented. The written-record test sends it unchanged; the sweeps send
  // lines written anew from `tree`.
  std::string line;
  // The parsed line. Edits refer to its nodes by address, so from the walk on it must stay where
  // it is.
  JsonNode tree;
};

// Gathers the documented examples of each command, the general one first and then one for each
// documented kind, and parses them. A line that does not parse is reported as a test failure and
// left out, so the callers can rely on `tree` being filled.
std::vector<Example> every_example() {
  std::vector<Example> out;
  // Taken by reference on purpose: the address of `doc` is stored in the examples made below.
  for (const CommandDoc& doc : command_docs()) {
    // The lines are copied into a local list so that they can be moved into the examples later
    // without touching the documentation they come from.
    std::vector<std::string> lines = {doc.example};
    // Without the kind examples, only the one kind shown in the general example would be swept.
    lines.insert(lines.end(), doc.kind_examples.begin(), doc.kind_examples.end());
    for (std::string& line : lines) {
      // Parsed while `line` still holds its text; the move into the example comes two steps later.
      auto tree = testing::parse_json_tree(line);
      // An EXPECT and not an ASSERT, because an ASSERT returns without a value and does not
      // compile in a function that returns a vector. The failure is recorded and the remaining
      // examples are still gathered.
      EXPECT_TRUE(tree.has_value()) << line;
      // The test keeps an empty result from being dereferenced after the EXPECT has let it pass.
      if (tree) out.push_back(Example{&doc, std::move(line), std::move(*tree)});
    }
  }
  // While the vector is being built its elements may move as it grows. That does not matter,
  // because node addresses are first taken by the walks the callers start on the finished vector.
  return out;
}

// Finds a member by name and returns a pointer into the object, or null when it has none. The
// search is linear and the first of two equal names is returned. The pointer is good only as long
// as the tree it points into stays in place.
const JsonNode* member_of(const JsonNode& object, std::string_view key) {
  for (const auto& [k, v] : object.members) {
    // The address of the value within the tree, not of a copy, because `v` is bound by reference.
    if (k == key) return &v;
  }
  // Callers have to test for this: `walk_example` takes a missing `args` or `bodyJson` as a sign
  // to try the next form of request.
  return nullptr;
}

// The example's request walked at every place, each place given to `visit`; `line(edit)` writes the
// batch line with that edit made.
struct Request {
  // Empty when the example has no form the walk knows, which callers must test before calling it.
  // Where it is set, it may refer to the example's own tree, so it must not be used after the
  // example is gone.
  std::function<std::string(const JsonEdit&)> line;
};

// Finds out in which form an example carries its data and walks it accordingly. The forms are
// tried in order: named arguments, a body given as JSON, then a raw body whose record is
// documented apart from the line. The visitor is called during this function, and the returned
// writer is for later use with the edits the visitor collected. An example that fits none of the
// forms gives an empty writer.
Request walk_example(const Example& example, const Visitor& visit) {
  const CommandDoc& doc = *example.doc;
  // A reference and not a copy: the edits hold addresses of nodes in this very tree, and a writer
  // working on a copy would not find them.
  const JsonNode& tree = example.tree;
  // Both conditions are needed, because arguments can only be walked by name when they form an
  // object; anything else falls through to the body forms.
  if (const JsonNode* args = member_of(tree, "args"); args != nullptr && args->kind == JsonNode::Kind::object) {
    // By index, because the member callback wants the position of the member in the object.
    for (std::size_t k = 0; k < args->members.size(); ++k) {
      const auto& [name, value] = args->members[k];
      // Command and argument name joined by a dot, such as `list_kf2_cache_entry_meta.limit`. The
      // tests' lists name single arguments in just this spelling.
      const std::string where = std::string(doc.name) + "." + name;
      // The argument as such belongs to the shell's parsed call whatever its value is, hence the
      // value layer even for an argument that holds JSON text. The duplicate sweep therefore
      // expects a repeated argument not to be refused as a duplicate field.
      visit.member(*args, k, Layer::value, true, where);
      // Stays null when the documentation has no argument of this name.
      const ArgumentDoc* argument = nullptr;
      for (const ArgumentDoc& a : doc.arguments) {
        // No early exit: should a name be documented twice, the last entry is used.
        if (a.name == name) argument = &a;
      }
      // Without documentation or without a type there is nothing to say about the inside of the
      // value. The argument itself has already been reported above, so the duplicate sweep still
      // covers it.
      if (argument == nullptr || argument->shape == nullptr) continue;
      // A string with a parsed tree inside means the argument carries JSON text, which the text
      // reader takes apart, so the layer changes from here down. Other values were already parsed
      // by the shell and stay on the value layer.
      if (value.kind == JsonNode::Kind::string && value.nested) {
        // Starts from the argument's record and not from its shape, which describes the string
        // that carries the text and not what is in it.
        Place text;
        // Left empty when no record is documented; the text is then walked as free JSON.
        if (argument->record != nullptr) text.record = &argument->record();
        // The document is named after its record, which is how the exception lists refer to it, or
        // after the argument when there is no record.
        walk(doc, *value.nested, text, Layer::text, where + "~", visit,
             text.record != nullptr ? text.record->name() : name);
      } else {
        // The record may be absent here, for a plain number or a list; the shape then tells the
        // type alone.
        const json::RecordSpec* record = argument->record != nullptr ? &argument->record() : nullptr;
        // Shape and record are both passed. If the shape is itself a record, unwrapping replaces
        // the second by the first; if it is something else, such as a list, both stay.
        walk(doc, value, Place{argument->shape, record}, Layer::value, where, visit,
             record != nullptr ? record->name() : name);
      }
    }
    // Captures the tree by reference, so the writer can be called once for each edit and starts
    // from the unedited example each time. The edits do not pile up, since each call writes with a
    // single one.
    return {[&tree](const JsonEdit& edit) { return testing::write_json_tree(tree, edit); }};
  }
  // A body given as JSON is walked only when its record is documented, because the places and the
  // number rules below start from that record.
  if (const JsonNode* body = member_of(tree, "bodyJson"); body != nullptr && doc.body_record != nullptr) {
    // The body is part of the parsed call, hence the value layer. The place starts with the bare
    // command name, without an argument and without `~`, so its members read `command.member`.
    walk(doc, *body, Place{nullptr, &doc.body_record()}, Layer::value, std::string(doc.name), visit,
         doc.body_record().name());
    // The body is a part of the same tree, so writing the whole line anew also carries an edit
    // made inside it.
    return {[&tree](const JsonEdit& edit) { return testing::write_json_tree(tree, edit); }};
  }
  // The last form: the line itself holds only encoded bytes, which cannot be edited in place, so
  // the record behind them is fetched as text and edited before it is encoded.
  const std::string record = raw_body_example_record(doc.name);
  // The empty Request tells `run_variants` to pass over the example without starting a session for
  // it.
  if (record.empty() || doc.body_record == nullptr) return {};
  // Held by a shared pointer for two reasons: the writer returned below outlives this function and
  // needs the tree, and std::function requires its closure to be copyable, which copies of the
  // pointer are. All copies share one tree, so the node addresses kept in the edits stay valid.
  auto parsed = std::make_shared<JsonNode>();
  // The parsed record is moved into its final home before the walk starts. Moving it afterwards
  // would leave the collected edits pointing at the old nodes.
  if (auto body = testing::parse_json_tree(record)) *parsed = std::move(*body);
  // A directory in portable binary is encoded from a parsed value, each name once.
  const bool binary = std::find(std::begin(kPortableBinaryRecords), std::end(kPortableBinaryRecords), doc.name) !=
                      std::end(kPortableBinaryRecords);
  // The layer decides what the duplicate sweep expects: a record sent as JSON text must refuse a
  // repeated field, one sent in portable binary must not complain of it. The `~` is added in both
  // cases, so the place does not show which of the two applies.
  walk(doc, *parsed, Place{nullptr, &doc.body_record()}, binary ? Layer::value : Layer::text,
       std::string(doc.name) + "~", visit, doc.body_record().name());
  // A copy that the closure below can own, since the documented name is only a view or text held
  // elsewhere.
  const std::string command(doc.name);
  // Both captures are by value, which makes the writer independent of this function's locals.
  return {[parsed, command](const JsonEdit& edit) {
    // Builds the batch line by hand around the encoded body. For each edit the record is written
    // with the change, encoded again as the command's raw body, and set into the line as base64,
    // whose alphabet needs no escaping inside a JSON string.
    return R"({"command":")" + command + R"(","bodyBase64":")" +
           raw_body_base64(command, testing::write_json_tree(*parsed, edit)) + R"(","headers":{}})";
  }};
}

// One variant of an example and what its reader must do with it.
struct Variant {
  // The place and the kind of change, for the trace of a failing check. The rules have been
  // applied by then, so nothing is decided by this text.
  std::string where;
  // Left empty by the visitors and filled in by `run_variants`, because the writer of the lines
  // exists only once the walk is over.
  std::string line;
  // Selects which of the two texts below is checked: `refusal` must appear when this is true,
  // `read_fault` must be absent when it is false. The other one is ignored.
  bool refused = false;
  std::string refusal;     // a text the refusal holds
  std::string read_fault;  // a text a reply that read the variant must not hold
};

// The part of a reply to search for an error: empty for a success, otherwise the whole reply.
// Thanks to this, a successful reply whose data happens to contain the words of an error is not
// mistaken for a refusal. A reply that starts in any other way than `{"ok":true`, be it only by a
// space, counts as an error.
std::string error_text(const std::string& reply) { return reply.starts_with("{\"ok\":true") ? std::string() : reply; }

// The recording the session is built from. The directory comes from the build as a macro; where
// the file is absent, the tests skip instead of failing.
const std::filesystem::path kLog = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";

// Tells whether the session must be released before the example runs. The test is by command name,
// so it holds for all the examples of that command.
bool loads_the_session(const Example& example) {
  // An exact match, unlike the prefix lists used for places further down.
  return std::find(std::begin(kLoadsTheSession), std::end(kLoadsTheSession), example.doc->name) !=
         std::end(kLoadsTheSession);
}

// The edits a sweep makes to an example's request, each with what its reader must do with it.
using Edits = std::vector<std::pair<JsonEdit, Variant>>;

// The variants of each example, each an edit `visitor_for` adds at a place of its request, run on
// a fresh session and checked against its reader's rule.
void run_variants(const std::function<Visitor(Edits&)>& visitor_for) {
  // GTEST_SKIP returns from this function only, not from the test that called it. The tests have
  // no statements after the call, so they end as skipped.
  if (!std::filesystem::exists(kLog)) GTEST_SKIP() << "test data absent: " << kLog;
  // One runtime serves all the examples; what is renewed for each example is its session.
  testing::WalkthroughRuntime app(kLog);
  // Like the skip above, a failed ASSERT leaves this function at once, and the examples below are
  // not run on a runtime that was not set up.
  ASSERT_TRUE(app.saved());
  // The temporary vector lives until the loop ends, which keeps the trees in place for the edits
  // that point into them.
  for (const Example& example : every_example()) {
    // Declared inside the loop, so the edits of one example cannot reach into the tree of another.
    Edits edits;
    // The visitor made by `visitor_for` writes into `edits` by reference and is used up within
    // this statement; afterwards the list is complete. Walking first and running later also means
    // that no command is answered while the tree is still being explored.
    const Request request = walk_example(example, visitor_for(edits));
    // Covers both an example with no known form and one where the sweep found nothing to change.
    // Testing before the session starts saves the cost of starting one for nothing.
    if (!request.line || edits.empty()) continue;
    // Once for each example and not for each edit: the variants of an example share this session
    // and run one after another, so a variant that is accepted may leave its effect for the next.
    ASSERT_TRUE(app.start_session());
    const bool loads = loads_the_session(example);
    // The variant is taken by mutable reference because its line is filled in below.
    for (auto& [edit, variant] : edits) {
      // Written from the unedited tree plus this one edit, so a variant differs from the
      // documented example in a single respect.
      variant.line = request.line(edit);
      // Repeated before each variant, because a variant that is accepted loads a session, and the
      // next one has to find none again.
      if (loads) app.release_session();
      // The place and the start of the line go into the message of a failing check below. The cut
      // at 400 characters keeps a large encoded body out of the log; `substr` simply stops at the
      // end of a shorter line.
      SCOPED_TRACE(variant.where + "\n" + variant.line.substr(0, 400));
      const std::string reply = app.answer(variant.line);
      // The search below runs on this and not on the raw reply, so only the text of a failure can
      // match.
      const std::string error = error_text(reply);
      if (variant.refused) {
        // An accepted variant gives an empty error text, in which the refusal cannot be found, so
        // this fails as well when the reader took what it had to refuse.
        EXPECT_NE(error.find(variant.refusal), std::string::npos) << reply.substr(0, 400);
        // Says outright that the request must fail. It matters should a refusal text ever be
        // empty: searching for an empty string succeeds at position 0 even in an empty error, and
        // the check above would pass on its own.
        EXPECT_FALSE(error.empty()) << reply.substr(0, 400);
      } else {
        // Does not demand success, only that the reply does not complain in the words of
        // `read_fault`. A variant may be read correctly and then be refused for its meaning, for
        // instance because a bound of 0 makes no sense, and that passes. `read_fault` must not be
        // empty for such a variant, since an empty string is found at position 0 and the check
        // would fail each time.
        EXPECT_EQ(error.find(variant.read_fault), std::string::npos) << reply.substr(0, 400);
      }
    }
  }
}

// A member given twice: refused by the text reader as a duplicate field of its record; in the
// shell's parsed call, and in maps and free JSON, the last value stands.
TEST(CommandSweeps, a_member_given_twice_is_refused_where_text_is_read) {
  // The only sweep whose edits come from each member of each object that is walked, on both
  // layers.
  run_variants([](Edits& edits) {
    // The callbacks are given by position, the one for members first. The second does nothing,
    // because numbers play no part here, but it must be there for the walk to call.
    return Visitor{
      [&edits](const JsonNode& object, std::size_t member, Layer layer, bool record, const std::string& where) {
        // The name is taken from the object by index and goes into the expected message. The
        // reference stays valid, as the tree is not changed.
        const std::string& key = object.members[member].first;
        // The same words serve both ways: they must appear where the field is refused and must not
        // where the last value stands. A second `contractName` under
        // `core_session_read_metrics.requestJson~` sits in a record read from text, so `refused`
        // is true and the reply must hold "duplicate field `contractName`". A second `requestJson`
        // argument lies on the value layer, so `refused` is false and those words must be absent.
        Variant v{where + " twice",
                  {},
                  layer == Layer::text && record,
                  refusal_at(where, "duplicate field `" + key + "`"),
                  "duplicate field `" + key + "`"};
        // Names the object and the index of the member and leaves both text fields of the edit
        // empty: nothing is replaced and no other member is added, the member itself is written
        // twice. The variant is moved, since it is not needed again here.
        edits.emplace_back(JsonEdit{&object, member, {}, {}}, std::move(v));
      },
      [](const JsonNode&, Number, Layer, const std::string&, const std::string&) {},
    };
  });
}

// Numbers in other forms: an integer field takes an integer without fraction or exponent (`-0`
// among them, as 0) and refuses every other form and what passes 64 bits; a float field takes any
// number a double holds (an underflow as zero) and refuses one beyond its range.
TEST(CommandSweeps, each_number_form_is_read_or_refused_by_its_field_type) {
  // One spelling of a number with the outcome expected by default. The lists below alter that
  // outcome for certain documents and places, so a row states the general rule and not the last
  // word.
  struct Form {
    // Set into the request exactly as it stands; it is never turned into a number on the test's
    // side, which would lose the very spelling under test.
    std::string_view text;
    // Whether a field of the table's type refuses this form, unless a list below says otherwise.
    bool refused;
    // Part of the expected message, empty for a form that is accepted, where it is not looked at.
    std::string_view refusal;
    bool whole = false;  // a whole number written as a float
  };
  // Forms tried in integer fields. The messages show the value as the reader holds it and not as
  // it was written, which is why `1e0` is reported as `1.0`. The two long rows lie just outside
  // the 64-bit ranges: the first is one more than the largest unsigned value,
  // 18446744073709551615, the second one less than the smallest signed value,
  // -9223372036854775808. By default the reader turns both into floats, hence the rounded figures
  // in their messages.
  static constexpr Form kIntegerForms[] = {
      {"-0", false, ""},
      {"-0.0", true, "invalid type: floating point `-0.0`", true},
      {"1.0", true, "invalid type: floating point `1.0`", true},
      {"1e0", true, "invalid type: floating point `1.0`", true},
      {"18446744073709551616", true, "invalid type: floating point `1.8446744073709552e+19`"},
      {"-9223372036854775809", true, "invalid type: floating point `-9.223372036854776e+18`"},
  };
  // Forms tried in float fields. A double reaches down to about 4.9e-324 and up to about 1.8e308,
  // so an exponent of -400 falls to zero, with either sign, and is accepted, while an exponent of
  // 400 has no finite value and is refused.
  static constexpr Form kFloatForms[] = {
      {"1e-400", false, ""},
      {"-1e-400", false, ""},
      {"1e400", true, "number out of range"},
  };
  // The track and maneuver visual requests read a negative zero as a float, refused in an integer field.
  static constexpr std::string_view kMinusZeroIsFloat[] = {
      "BoatWindowRequest",          "CrossLogDetachedRequest",
      "GraphWindowRequest",         "ManeuverGraphWindowRequest", "ManeuverTrackWindowRequest",
      "PolarWindowRequest",         "RaceWindowRequest",
      "SelectionRequest",           "StartWindowRequest",
      "TableExportDocumentRequest", "TableWindowRequest",
      "TrackWindowRequest",         "XyWindowRequest",
  };
  // The analysis requests and the host application's own records keep an integer past 64 bits an
  // integer, refused by value.
  static constexpr std::string_view kWideIntegersAreIntegers[] = {
      "DiagnosticsConsentCommand",     "DiagnosticsConsentState", "HostApplicationCommand",
      "HostApplicationSnapshot",       "LegCalculationRequest",   "LinesRequest",
      "RaceCutPlanRequest",            "ValueRegistryBatchReadRequest", "WorkspaceRegistry",
  };
  // The cache listing's bounds take a whole number however it is written.
  static constexpr std::string_view kWholeNumberArguments[] = {
      "list_kf2_cache_entry_meta.limit",
      "list_kf2_cache_entry_meta.deadlineMs",
  };
  // The outer lambda needs no captures although it uses the tables above, because they are static
  // constants.
  run_variants([](Edits& edits) {
    // The first callback is empty: members as such are not changed in this sweep.
    return Visitor{
      [](const JsonNode&, std::size_t, Layer, bool, const std::string&) {},
      [&edits](const JsonNode& literal, Number kind, Layer, const std::string& document, const std::string& where) {
        // Runs through the table for the field's type, so an integer field gets six variants and a
        // float field three. The tables are arrays of different lengths and thus of different
        // types; turning both into spans gives the two branches of the conditional one type.
        for (const Form& form : kind == Number::integer ? std::span<const Form>(kIntegerForms)
                                                        : std::span<const Form>(kFloatForms)) {
          // Starts from the row of the table; the tests that follow adjust it. The last text is
          // what an accepted form must not bring about: for `-0` in an integer field, a complaint
          // that it was read as a floating point number.
          Variant v{where + " = " + std::string(form.text),
                    {},
                    form.refused,
                    std::string(form.refusal),
                    "invalid type: floating point"};
          // The list is searched by document name, so it applies to the integer fields at any
          // depth of a listed request. The form `-0` stands in the integer table only, so float
          // fields are not touched.
          if (form.text == "-0" && std::find(std::begin(kMinusZeroIsFloat), std::end(kMinusZeroIsFloat),
                                             document) != std::end(kMinusZeroIsFloat)) {
            // Turns an accepted form into a refused one. Both fields have to change together,
            // because the row of the table has an empty refusal text.
            v.refused = true;
            // The message shows `-0.0` and not `-0`, as the value has become a float by the time
            // it is refused.
            v.refusal = "invalid type: floating point `-0.0`";
          }
          // The length singles out the two forms past 64 bits: each has 20 characters, while the
          // longest of the others, `-1e-400`, has 7. A new row longer than 19 characters would
          // fall under this rule too.
          if (form.text.size() > 19 && std::find(std::begin(kWideIntegersAreIntegers), std::end(kWideIntegersAreIntegers),
                                                 document) != std::end(kWideIntegersAreIntegers)) {
            // Only the wording changes; the form is refused in any case. Here the message repeats
            // the digits as written, `18446744073709551616`, since the number was not rounded to a
            // float on the way.
            v.refusal = "invalid value: integer `" + std::string(form.text) + "`";
          }
          // Compared with the whole place and not with the document, because the exception belongs
          // to single arguments. Only the rows marked `whole` are meant: `-0.0`, `1.0` and `1e0`.
          // The two long forms are still refused for these arguments.
          if (form.whole && std::find(std::begin(kWholeNumberArguments), std::end(kWholeNumberArguments), where) !=
                                std::end(kWholeNumberArguments)) {
            // The refusal text stays behind but is no longer looked at; what counts now is that
            // the reply does not speak of an invalid floating point type.
            v.refused = false;
          }
          // An accepted float form is one that underflows, so the complaint to rule out is about
          // range and not about type.
          if (kind == Number::floating) v.read_fault = "number out of range";
          // The edit names the literal by its address and carries the new text, which takes the
          // place of the old one in the line.
          edits.emplace_back(JsonEdit{&literal, 0, std::string(form.text), {}}, std::move(v));
        }
      },
    };
  });
}

// A member no record knows, nested far past the budget, in every record a session request reads
// from text: skipped at any depth, and still checked to be well-formed JSON there. The readers that
// bound the request's whole text count its levels (the analysis, selection and statistics, video,
// export and maneuvers window requests, and the maneuver visual requests, which hold every member
// not their own as a value until their common part is read); the
// sailing class request refuses a member it does not know. The host application's readers follow
// their own subsystem's rules and are left to its tests.
TEST(CommandSweeps, an_unknown_member_is_skipped_at_any_depth_where_a_session_request_is_read) {
  // Number of lists put one inside another. It has to stay above the depth at which the bounded
  // readers stop, or the refusals expected of them would not come.
  static constexpr std::size_t kLevels = 200;
  // Places whose reader counts the levels of an unknown member as well and therefore refuses it.
  // The entries are prefixes of a place. Most of them end in `~` and stand for one JSON text; the
  // two that end in a dot cover all the arguments of their command. A session request missing from
  // this list is expected to skip the member without complaint.
  static constexpr std::string_view kWholeTextBounded[] = {
      "core_session_aggregate_metrics.requestJson~",
      "core_session_analyze_log_integrity.requestJson~",
      "core_session_apply_analysis_control_intent.requestJson~",
      "core_session_apply_lines_request.requestJson~",
      "core_session_build_boxplot_window_payload.requestJson~",
      "core_session_build_distribution_window_payload.requestJson~",
      "core_session_build_export_document.requestJson~",
      "core_session_build_maneuvers_window_payload.requestJson~",
      "core_session_build_segments_window_payload.requestJson~",
      "core_session_build_values_window_payload.requestJson~",
      "core_session_build_video_window_payload.requestJson~",
      "core_session_calculate_legs.requestJson~",
      "core_session_detect_offset_marks.requestJson~",
      "core_session_get_selection_result.requestJson~",
      "core_session_inspect_graph_times.requestJson~",
      "core_session_plan_location_cleanup.requestJson~",
      "core_session_plan_race_cut.requestJson~",
      "core_session_plan_vkx_race_cut.requestJson~",
      "core_session_prepare_compass_window.requestJson~",
      "core_session_prepare_maneuver_graph_window_payload_packed.requestJson~",
      "core_session_prepare_maneuver_track_window_payload_packed.requestJson~",
      "core_session_read_metrics.requestJson~",
      "core_session_read_value_registry.requestJson~",
      "core_session_recompute_maneuvers_v1_json.requestJson~",
      "core_session_reduce_maneuver_selection.",
      "core_session_reduce_polar_filter_state.",
  };
  // Readers that reject the unknown name itself. They stop at the name, so neither the depth nor
  // the malformed text behind it comes into play.
  static constexpr std::string_view kUnknownKeysRefused[] = {"core_session_resolve_sailing_classes.requestJson~"};
  // Whether a place lies under one of the given prefixes. It takes a span, so that the two lists,
  // which differ in length, can share it.
  const auto listed = [](std::span<const std::string_view> places, const std::string& where) {
    // Passes an entry on the first match, so the order of a list and entries that overlap do not
    // matter.
    return std::any_of(places.begin(), places.end(), [&](std::string_view prefix) { return where.starts_with(prefix); });
  };
  // The brackets of the nest, written once and used in both edits. Together they form 200 empty
  // lists inside one another, which is well-formed JSON.
  const std::string opened(kLevels, '['), closed(kLevels, ']');
  // Added to the place in the trace, to tell these variants from those of the other sweeps.
  const std::string deep = " + unknown member " + std::to_string(kLevels) + " deep";
  // Captures the strings and the helper by reference. They are locals of the test, and
  // `run_variants` has finished with the lambdas before it returns.
  run_variants([&](Edits& edits) {
    return Visitor{
      [&](const JsonNode& object, std::size_t member, Layer layer, bool record, const std::string& where) {
        // Limits the sweep to records of session requests read from text, as free JSON and maps
        // have no unknown members. The walk reports an object once for each of its members;
        // keeping only index 0 gives one pair of variants for each object. An object without
        // members is not reported by the walk and so is not tried.
        if (layer != Layer::text || !record || member != 0 || !where.starts_with("core_session_")) return;
        // Looked up by the place of the object's first member, which begins with the prefix of the
        // text that holds it.
        const bool counted = listed(kWholeTextBounded, where);
        const bool refused = listed(kUnknownKeysRefused, where);
        // The words expected from a reader that does refuse. The unknown name is tested first: a
        // reader that rejects names does so before it goes down into the value, so it has no
        // chance to complain of the depth.
        const std::string own_refusal = refused ? "unknown field `zz`" : "recursion limit exceeded";
        // The edit adds a member to the object through its last field and leaves the others as
        // they are. For a reader in neither list the variant must be accepted as far as depth
        // goes, so the reply must not speak of the recursion limit.
        edits.emplace_back(JsonEdit{&object, 0, {}, "\"zz\":" + opened + closed},
                           Variant{where + deep, {}, counted || refused, own_refusal, "recursion limit exceeded"});
        // The same nest with `tru` at its bottom, a literal cut short. It shows that skipping is
        // not the same as ignoring: a reader that skips the member must still go down all 200
        // levels and find the fault there, with "expected ident". Readers that refuse earlier
        // never get that far and give the same refusal as before. All these variants are refused,
        // so the empty last text is not used.
        edits.emplace_back(JsonEdit{&object, 0, {}, "\"zz\":" + opened + "tru" + closed},
                           Variant{where + " malformed" + deep,
                                   {},
                                   true,
                                   counted || refused ? own_refusal : "expected ident",
                                   {}});
      },
      [](const JsonNode&, Number, Layer, const std::string&, const std::string&) {},
    };
  });
}

// The records the examples' replies write, by name, with their members in the order written: every
// member named, none more. Objects whose members are data (maps, metadata, JSON held in byte order)
// and portable binary replies (an object's keys in byte order there) are not listed.
struct WrittenRecord {
  // The key by which a place refers to the record. For most entries it is the record's name, with
  // a path added for an unnamed record inside it, but the test only compares it for equality and
  // does not take it apart. A suffix such as `#2` marks a second form of one record, here a
  // thumbnail written without `emptyReason`.
  std::string_view name;
  // Compared as one string with what `member_names` builds, so there must be exactly one space
  // between names and none at either end. Where a list is split over several literals, the space
  // at the end of each piece is needed: the compiler joins the pieces as they are, and without it
  // two names would run together.
  std::string_view keys;  // in order, separated by spaces
};
// The saved-log metadata record, as the scan and the rewrite answer it.
constexpr std::string_view kKf2MetaOnlyKeys =
    "logKind bwlVersion rowsCount headerSize valueCount candidateCount candidateKeys schemaColumns timestampColumn "
    "timestampIdx changeBasedCount payloadMode payloadStoredLength payloadRawLength teamName fileSource csvProviderId "
    "eventName season headerTitle headerComments venueName raceNumber sailingClass gpsDeviceOffsetFromBowM timeZone "
    "raceType raceStartTime portStartLat portStartLon stbdStartLat stbdStartLon raceLines vakarosRaceIdentity "
    "importedStartEvents bearingSourceMetadata vkxStartEvents headerTwd boatNo boatNumber firstTs lastTs firstLat "
    "firstLon metadataSchemaVersion thumbnailSchemaVersion thumbnailAlgorithm thumbnailMaxPoints thumbnailPointCount "
    "thumbnailLatLon thumbnailPoints thumbnailMinLat thumbnailMaxLat thumbnailMinLon thumbnailMaxLon originalFileName "
    "sailGpSessionId sailGpConfigId sailGpVenue sailGpSessionType sailGpPerformancePolarId sailGpPolarNumber "
    "sailGpWingType sailGpBoardType sailGpRudderType sailGpWingConfigNumber sailGpBoardSelectionNumber "
    "sailGpRudderSelectionNumber sailGpTwsKmhMedian sailGpTwsKmhP125 sailGpTwsKmhP875 sailGpTwsKmhBuckets "
    "sailGpTwsKmhBucketSummary sailGpFrequency vtkImportSchemaVersion vtkTimeOriginSeconds vtkCoordinateOriginLatE7 "
    "vtkCoordinateOriginLonE7 vtkIntegerCodebooks vtkFieldCatalog isVtkRtkMarkProjection unknownMetadataEntries "
     "isSailGpCsv";

// The expected member lists. An entry can serve several places: `BrightwakeLogIntegrityResult` is
// checked in the answer of its own command, within the batch result and within the import's
// report. A member that is added, dropped or moved in a reply has to be changed here in the same
// position. Names should be unique, as the search stops at the first match, and an entry that no
// place refers to is not checked.
constexpr WrittenRecord kWrittenRecords[] = {
    {"BrightwakeLogIntegrityResult",
     "contractName contractVersion profile profileVersion checkedPoints baselineCadenceMs issueCounts maxSeverity "
     "issues omittedIssueCount checkFailed failureReason"},
    {"BrightwakeLogIntegrityResult.issues[]",
     "code severity confidence startIndex endIndex startTs endTs count evidence"},
    {"CrossLogDerivedPackedResponse", "transportMode parseMode outputs packedBytes profile"},
    {"CrossLogDerivedPackedResponse.profile",
     "timelineCacheHit timelineCacheRetainedBytes profileSchemaVersion profilingMode kernelRevision native runMs "
     "decodeEntriesMs requestSetupMs alignFleetMs currentLegMs fleetLegLengthsMs outputInitMs overlapCheckMs "
     "sampleCacheMs driverSelectMs driverLoopMs driverResolveMs driverSortMs driverRankMs driverLeaderMs "
     "driverOutputWriteMs driverLoopAccountedMs driverLoopUnattributedMs ttlSortMs ttlFillMs outputPackMs "
     "runAccountedMs runUnattributedMs openLogs totalSamples driverSamples terminalHeldSamples ttlPendingSamples "
     "ttlReferenceLegs ttlLeaderSamples ttlWritten cacheSamples temporalRangeSkips temporalGapSkips "
     "singleResolvedSamples multiResolvedSamples hasTemporalOverlap skipReason inputBytes returnedBytes"},
    {"ManeuverRoundingPackedResponse", "transportMode parseMode rowCount events profile"},
    {"ManeuverRoundingPackedResponse.profile", "native rowCount legCount count inputBytes"},
    {"SailGpInvertTimingPackedResponse",
     "transportMode parseMode rowCount eventCount invertTwaSource ca1Source rows profile"},
    {"SailGpInvertTimingPackedResponse.profile", "native coreMs scanMs count rowCount eventCount inputBytes stats"},
    {"SailGpTransitionPackedResponse", "transportMode parseMode rowCount rows diagnostics profile"},
    {"SailGpTransitionPackedResponse.diagnostics[]",
     "typeCode statusCode reasonCode sourceIndex eventTs candidateTs modeFrom modeTo boundaryCode windowStartTs "
     "windowEndTs synthesized preUnstableMs firstViolationTs"},
    {"SailGpTransitionPackedResponse.profile",
     "native coreMs scanMs synthesizeMs count rowCount inputBytes minChangeDurationMs diagnosticsReturned "
     "diagnosticsTruncated stats"},
    {"ManeuverPackedResponse", "transportMode parseMode rowCount windCrosses kept diagnostics profile"},
    {"ManeuverPackedResponse.profile",
     "native coreMs crossingMs candidateLoopMs rawCount tackRawCount gybeRawCount candidateCount diagnosticCount "
     "rowCount inputBytes"},
    {"BrightwakeMetricAggregateBatchResult", "contractName contractVersion results diagnostics"},
    {"BrightwakeMetricAggregateBatchResult.results[]", "queryId logHandle requestedKey source value"},
    {"BrightwakeMetricAggregateBatchResult.results[].source", "key sourceKind storageMode"},
    {"BrightwakeLogIntegrityBatchResult", "contractName contractVersion modelRevision results diagnostics"},
    {"BrightwakeLogIntegrityBatchResult.results[]", "queryId logHandle logId integrity"},
    {"BrightwakeAnalysisControlResult",
     "contractName contractVersion reason windDeg windCommitted windAppliedLogCount revisions selection operations "
     "swdSeries swdSeriesStats swdSeriesDiagnostics"},
    {"BrightwakeAnalysisControlResult.revisions",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeSelectionResult",
     "contractName contractVersion changed requestReason windAngleDeg timeRange revisions selectedKey filterKey "
     "selectedCount logCount intervalsByLog overallRoundingCutPositions diagnostics effects"},
    {"BrightwakeSelectionResult.timeRange", "fromTsMs toTsMs key"},
    {"BrightwakeSelectionResult.intervalsByLog[]", "logId intervals"},
    {"BrightwakeSelectionResult.intervalsByLog[].intervals[]", "startIndex endIndexExclusive count"},
    {"BrightwakeSelectionResult.diagnostics[]", "level code message logId"},
    {"BrightwakeSelectionResult.effects[]", "type logIds reason"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult",
     "contractName contractVersion transactionId committed changed attemptedCount mutationResults changedLogIds "
     "changedKeys revisions diagnostics effects failure"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.changedKeys",
     "columns metadata values derived subsets multiscale maneuvers"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.revisions", "before after changed"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.revisions.before",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.revisions.after",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.diagnostics[]", "level code message logId key"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.failure", "mutationIndex command code"},
    {"BrightwakeLinesResult",
     "contractName contractVersion action contextId upserts persistedSelection projection migration raceLines summary "
     "diagnostics"},
    {"BrightwakeLineSelection",
     "contractName contractVersion startPort startStarboard startTime finishPort finishStarboard revision savedAtMs"},
    {"BrightwakeLinesProjection",
     "contractName contractVersion rows nextPageToken candidateCount flattenedCount effectiveSelection selectionSource "
     "selectionConflict startComplete finishComplete statuses warnings"},
    {"BrightwakeMutationResult",
     "contractName contractVersion command changed changedLogIds changedKeys revisions diagnostics effects"},
    {"BrightwakeMutationResult.changedKeys", "columns metadata values derived subsets multiscale maneuvers"},
    {"BrightwakeMutationResult.revisions", "before after changed"},
    {"BrightwakeMutationResult.revisions.before",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeMutationResult.revisions.after",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeMutationResult.effects[]", "type logIds keys reason"},
    {"BrightwakeBoatWindowPayload",
     "contractName contractVersion modelRevision selectionRevision fleetRoleRevision windAngleDeg speedUnits rows "
     "chartPreparation diagnostics"},
    {"BrightwakeBoatWindowPayload.rows[]",
     "logId logHandle title teamName boatNumber sailingClass fleetRole fleetRoleOrder avgHeelDeg avgPitchDeg avgAtwDeg "
     "avgSogKn avgVmgKn"},
    {"BrightwakeBoatWindowPayload.chartPreparation",
     "pitchBounds heelBounds pitchTicks heelMinimumDeg heelMaximumDeg heelGuideStepDeg"},
    {"BrightwakeBoxplotWindowPayload",
     "contractName contractVersion modelRevision selectionRevision fleetRoleRevision metricKeys boxLowPct boxHighPct "
     "whiskerLowPct whiskerHighPct medianPct sort availableMetricKeys metrics rows selectedSampleCount openLogCount "
     "visibleLogCount unavailableMetricCount emptyReason diagnostics"},
    {"BrightwakeBoxplotWindowPayload.sort", "enabled mode metricKey statistic direction"},
    {"BrightwakeBoxplotWindowPayload.metrics[]",
     "key displayKey label abbreviation units digits pointMode absolute isBearing circularOriginDeg orderedLogIds"},
    {"BrightwakeBoxplotWindowPayload.rows[]",
     "logId logHandle title teamName shortLabel boatNumber sailingClass fleetRole metrics"},
    {"BrightwakeBoxplotWindowPayload.rows[].metrics[]",
     "metricKey displayKey count minimum maximum boxMinimum boxMaximum median average whiskerMinimum whiskerMaximum"},
    {"BrightwakeDistributionWindowPayload",
     "contractName contractVersion modelRevision selectionRevision fleetRoleRevision metric availableMetricKeys "
     "cropLowPct cropHighPct bandwidthMultiplier resolutionMode manualGridPoints gridPoints domainMinimum "
     "domainMaximum maximumDensity selectedSampleCount openLogCount visibleLogCount unavailableMetricLogCount "
     "emptyReason gridValues series diagnostics"},
    {"BrightwakeDistributionWindowPayload.metric",
     "key displayKey label abbreviation units digits pointMode absolute isBearing circularOriginDeg"},
    {"BrightwakeDistributionWindowPayload.series[]",
     "logId logHandle title teamName boatNumber fleetRole fleetRoleOrder sampleCount croppedSampleCount minimum "
     "maximum median bandwidth peakValue maximumDensity densityValues"},
    {"BrightwakeExportDocument",
     "contractName contractVersion windowId title modelRevision selectionRevision fleetRoleRevision headerLines "
     "sections csv html"},
    {"BrightwakeExportDocument.sections[]", "id title columns rows"},
    {"BrightwakeExportDocument.sections[].columns[]", "key label units"},
    {"BrightwakeExportDocument.sections[].rows[]", "kind cells"},
    {"BrightwakeExportDocument.sections[].rows[].cells[]", "text sortValue token"},
    {"BrightwakeManeuversWindowPayload",
     "contractName contractVersion modelRevision selectionRevision windRevision maneuverRevision fleetRoleRevision "
     "activeType viewMode aggregateMode sortKey sortDirection speedUnit activeTypePresentation typeOptions "
     "detailColumns overallColumns detailRows overallRows totalCount visibleCount selectedCount alternateColorCount "
     "boatCount filterContextLabel emptyReason diagnostics"},
    {"core_session_build_maneuvers_window_payload.defaultWindowSec", "start end focusStart focusEnd"},
    {"BrightwakeManeuversWindowPayload.typeOptions[]", "type family label shortLabel crossLabel eventCount"},
    {"BrightwakeManeuversWindowPayload.detailColumns[]", "key label kind metricKey units alignment sortable"},
    {"BrightwakeManeuversWindowPayload.overallColumns[]", "key label kind metricKey units alignment sortable"},
    {"BrightwakeManeuversWindowPayload.detailRows[]",
     "eventId maneuverType family logId logHandle logName boatIdentityKey teamName boatNumber timeZone eventTs "
     "sourceIndex selected alternateColor fleetRole cells"},
    {"BrightwakeManeuversWindowPayload.detailRows[].cells[]", "key numericValue textValue displayValue"},
    {"BrightwakeRaceWindowPayload",
     "contractName contractVersion modelRevision selectionRevision fleetRoleRevision raceFilter raceStartTs logs "
     "sections selectedMetricKeys summaryText emptyReason raceDiagnostics raceProgress diagnostics"},
    {"BrightwakeRaceWindowPayload.logs[]", "logId logHandle name shortName teamName boatNumber timeZone fleetRole"},
    {"BrightwakeRaceWindowPayload.sections[]", "id kind title legValue kindLabel logIds rows"},
    {"BrightwakeRaceWindowPayload.sections[].rows[]", "key label format compare metricKey unit cells"},
    {"BrightwakeRaceWindowPayload.sections[].rows[].cells[]", "logId value delta baseline displayValue sign"},
    {"BrightwakeRaceWindowPayload.raceDiagnostics",
     "logCount sectionCount legCount hasPrestart nextMarkTargetCount missingNextMarkTargetCount"},
    {"BrightwakeRaceProgressResult", "contractName contractVersion checkpointLabelBasis finishBasis reportLogs"},
    {"BrightwakeRaceProgressResult.reportLogs",
     "fleetCount checkpoints boats legs biggestGains biggestLosses coverageText diagnostics"},
    {"BrightwakeSegmentsWindowPayload",
     "contractName contractVersion modelRevision selectionRevision fleetRoleRevision metric availableMetricKeys mode "
     "durations sort rows selectedSegmentCount openLogCount unavailableMetricLogCount emptyReason diagnostics"},
    {"BrightwakeSegmentsWindowPayload.metric", "key displayKey label abbreviation units digits pointMode absolute"},
    {"BrightwakeSegmentsWindowPayload.durations[]", "durationMs label"},
    {"BrightwakeSegmentsWindowPayload.sort", "kind durationMs direction"},
    {"BrightwakeSegmentsWindowPayload.rows[]", "logId logHandle title teamName boatNumber fleetRole cells"},
    {"BrightwakeSegmentsWindowPayload.rows[].cells[]", "durationMs segment"},
    {"BrightwakeSegmentsWindowPayload.rows[].cells[].segment",
     "startTs endTs durationMs value displayValue startIndex endIndex sampleCount"},
    {"BrightwakeTableExportDocument",
     "contractName contractVersion tablePayload headerLines boatHeaders matrixRows aggregationSummary csv html "
     "showFleetRank colorBestWorst monochromeText"},
    {"BrightwakeTableWindowPayload",
     "contractName contractVersion modelRevision fleetRoleRevision selectionRevision aggregateMode availableMetricKeys "
     "comparisonModes columns rows progressDiagnostics diagnostics"},
    {"BrightwakeTableWindowPayload.columns[]",
     "key label abbreviation units digits pointMode supportsPortStarboardSplit"},
    {"BrightwakeTableWindowPayload.rows[]",
     "logId logHandle title teamName boatNumber fleetRole selectedSampleCount values"},
    {"BrightwakeTableWindowPayload.rows[]s[]", "key value displayValue source fleetRank comparisonKind"},
    {"BrightwakeTableWindowPayload.rows[]s[].source", "key sourceKind storageMode"},
    {"BrightwakeTableWindowPayload.progressDiagnostics[]",
     "logId source eligibleFragmentCount eligibleSeconds exactTargetFragmentCount windAxisFragmentCount "
     "rejectedFragmentCount"},
    {"BrightwakeTableExportDocument.matrixRows[]", "kind key label units cells"},
    {"BrightwakeTableExportDocument.matrixRows[].cells[]", "text sortValue comparisonKind fleetRank"},
    {"BrightwakeValuesWindowPayload", "contractName contractVersion modelRevision rows logOptions diagnostics"},
    {"BrightwakeValuesWindowPayload.rows[]",
     "logIds logCount key displayName units storage derived points storedCount memoryBytes residency pointMode flags "
     "defined"},
    {"BrightwakeValuesWindowPayload.logOptions[]", "logId label"},
    {"BrightwakeVideoWindowPayload",
     "contractName contractVersion requestId modelRevision selectionRevision fleetRoleRevision timeline associations "
     "events diagnostics mediaWorkspace"},
    {"BrightwakeVideoWindowPayload.timeline", "fromTsMs toTsMs"},
    {"BrightwakeVideoWindowPayload.events[]", "id category subtype timestampMs logId label"},
    {"BrightwakeLegCalculationResult",
     "contractName contractVersion reason outputs offsetDecisions gateDetection mutationBatch revisions diagnostics"},
    {"BrightwakeLegCalculationResult.outputs[]", "logHandle logId sourceMode legCount changeCount legs"},
    {"BrightwakeLegCalculationResult.outputs[].legs[]",
     "legNo kind startIndex endIndex startTsMs endTsMs startLocation endLocation"},
    {"BrightwakeLegCalculationResult.outputs[].legs[].startLocation", "lat lon x y"},
    {"BrightwakeLegCalculationResult.outputs[].legs[].endLocation", "lat lon x y"},
    {"BrightwakeLegCalculationResult.gateDetection", "events profile"},
    {"BrightwakeCoreSessionAtomicMutationBatchResult.effects[]", "type logIds keys reason"},
    {"BrightwakeLegCalculationResult.revisions", "before after changed"},
    {"BrightwakeLegCalculationResult.revisions.before",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeLegCalculationResult.revisions.after",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeLegCalculationResult.diagnostics[]", "level code message queryId"},
    {"BrightwakeAutoDerivedResult",
     "contractName contractVersion scope reason outputs registryKeysAdded revisions diagnostics"},
    {"BrightwakeAutoDerivedResult.revisions", "before after changed"},
    {"BrightwakeAutoDerivedResult.revisions.before",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeAutoDerivedResult.revisions.after",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeAutoDerivedResult.diagnostics[]", "level code message queryId"},
    {"BrightwakeOffsetDetectionResult", "contractName contractVersion revision modelRevision episodes diagnostics"},
    {"BrightwakeCoreHostSessionBinding",
     "contractName contractVersion sessionInfoContract lifecycleResultContract errorContract portableStateContract "
     "sailingClassRegistryContract sailingClassResolveBatchRequestContract sailingClassResolveBatchResultContract "
     "sessionReadProjectionContract projectionSourceReadRequestContract projectionSourceReadResultContract "
     "metricReadRequestContract metricReadResultContract metricAggregateRequestContract metricAggregateResultContract "
     "tableWindowRequestContract tableWindowPayloadContract xyWindowRequestContract xyWindowPayloadContract "
     "polarWindowRequestContract polarWindowPayloadContract startWindowRequestContract startWindowPayloadContract "
     "graphWindowRequestContract graphWindowPayloadContract videoWindowRequestContract videoWindowPayloadContract "
     "maneuverTrackWindowRequestContract maneuverTrackWindowPayloadContract maneuverGraphWindowRequestContract "
     "maneuverGraphWindowPayloadContract boatWindowRequestContract boatWindowPayloadContract "
     "boxplotWindowRequestContract boxplotWindowPayloadContract distributionWindowRequestContract "
     "distributionWindowPayloadContract valuesWindowRequestContract valuesWindowPayloadContract "
     "maneuversPresentationContract maneuversWindowRequestContract maneuversWindowPayloadContract "
     "maneuverSelectionStateContract maneuverSelectionActionContract maneuverSelectionResultContract "
     "polarFilterStateContract polarFilterActionContract polarFilterResultContract segmentsWindowRequestContract "
     "segmentsWindowPayloadContract raceWindowRequestContract raceWindowPayloadContract selectionRequestContract "
     "selectionResultContract analysisControlIntentContract analysisControlResultContract autoDerivedRequestContract "
     "autoDerivedResultContract legCalculationRequestContract legCalculationResultContract "
     "crossLogRecomputeResultContract linesRequestContract linesResultContract lineObservationContract "
     "lineSelectionContract linesQueryContract linesProjectionContract raceLinesContract raceCutPlanRequestContract "
     "raceCutPlanResultContract vkxRaceCutPlanRequestContract vkxRaceCutPlanResultContract swdRecommendationContract "
     "windRecomputeRequestContract windRecomputeResultContract mutationRequestContract mutationResultContract "
     "atomicMutationRequestContract atomicMutationResultContract valueRegistryRequestContract "
     "valueRegistryResultContract locationCleanupRequestContract locationCleanupResultContract "
     "logIntegrityRequestContract logIntegrityResultContract trackPreparedSourceContract trackWindowRequestContract "
     "trackWindowPayloadContract trackWindowSceneSourceContract trackWindowViewStateContract "
     "trackWindowFeatureSettingsContract handleScope transport operationRegistryContract "
     "operationRegistryContractVersion operationRegistryFingerprint operations"},
    {"BrightwakeCoreHostSessionBinding.operations[]",
     "id methodName callShape requestContract requestContractVersion responseContract responseContractVersion "
     "transport supportedBindings bindingMethods bindingClientMethods bindingAliases optionalBindings version "
     "lifecycle deprecation"},
    {"BrightwakeCoreSessionInfo", "contractName contractVersion openLogHandles revisions"},
    {"BrightwakeCoreSessionInfo.revisions",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeGraphInspectionResult",
     "contractName contractVersion requestId modelRevision selectionRevision fleetRoleRevision timestamps diagnostics"},
    {"BrightwakeGraphInspectionResult.timestamps[]",
     "timestampMs logs navigationLogId previousValidTimestampMs nextValidTimestampMs summaries"},
    {"BrightwakeGraphInspectionResult.timestamps[].logs[]", "logId values position"},
    {"BrightwakeGraphInspectionResult.timestamps[].logs[]s[]", "metricKey value formattedValue label unit"},
    {"BrightwakeGraphInspectionResult.timestamps[].logs[].position", "x y latitude longitude"},
    {"BrightwakeCoreSessionLifecycleResult", "contractName contractVersion action loaded sessionInfo"},
    {"BrightwakeLocationCleanupPlanBatchResult", "contractName contractVersion modelRevision results diagnostics"},
    {"BrightwakeLocationCleanupPlanBatchResult.results[]",
     "queryId logHandle logId changed reason expectedLength removedIndexes removedCount checkedCount keptCount "
     "validCount center thresholdKm"},
    {"BrightwakeLocationCleanupPlanBatchResult.results[].center", "lat lon"},
    {"BrightwakeRaceCutPlanResult",
     "contractName contractVersion reason startTsSelected cutStartTs anchorEndTs nearestStartEventTs targetUpdistAbs "
     "resolvedStartLine resolvedFinishLine raceLines perLog skipped diagnostics"},
    {"BrightwakeRaceLines",
     "contractName contractVersion raceStartTime startPort startStarboard startTime finishPort finishStarboard "
     "startComplete finishComplete savedAtMs"},
    {"BrightwakeRaceCutPlanResult.perLog[]", "logHandle logId label startTs endTs endSource crossingCount finishGap"},
    {"BrightwakeRaceCutPlanResult.diagnostics[]", "level code message queryId"},
    {"BrightwakeVkxRaceCutPlanResult", "contractName contractVersion reason datasets explicitCuts counts diagnostics"},
    {"BrightwakeVkxRaceCutPlanResult.counts", "boats pins rcs completeRaceClusters"},
    {"BrightwakeCompassWindowPayload",
     "contractName contractVersion revisions logRevisions residentIdentity modelRevision selectionRevision logId title "
     "rangeScope sailingMode minimumSpeedKn headingKey windAngleDeg windSource windIndependent assessment "
     "assessmentText reasons acceptedMinutes runCount matchedPairCount directionalCoverageDeg sectors runs points "
     "symmetry chartPreparation diagnostics"},
    {"BrightwakeCompassWindowPayload.revisions",
     "modelRevision metadataRevision valueRevision derivedRevision subsetRevision multiscaleRevision maneuverRevision "
     "selectionRevision projectionRevision"},
    {"BrightwakeCompassWindowPayload.logRevisions", "derivedRevision projectionRevision"},
    {"BrightwakeCompassWindowPayload.sectors[]",
     "index startDeg endDeg medianDifferenceDeg spreadDeg acceptedMinutes runCount"},
    {"BrightwakeCompassWindowPayload.symmetry", "commonComponentDeg signAgreement pairCount"},
    {"BrightwakeCompassWindowPayload.chartPreparation", "topScaleKn ringStepKn ringValuesKn"},
    {"BrightwakeCompassWindowPayload.diagnostics[]", "level code message queryId"},
    {"BrightwakeCoreSessionHostError", "contractName contractVersion operation code detail diagnostics"},
    {"BrightwakeCoreSessionHostError.diagnostics[]", "level code message queryId"},
    {"BrightwakeMetricBatchReadResult", "contractName contractVersion results diagnostics"},
    {"BrightwakeMetricBatchReadResult.results[]", "queryId logHandle requestedKey source values validity"},
    {"BrightwakeMetricBatchReadResult.results[].source", "key sourceKind storageMode"},
    {"BrightwakeValueRegistryBatchReadResult", "contractName contractVersion results diagnostics"},
    {"BrightwakeValueRegistryBatchReadResult.results[]", "queryId requestedKey source definition"},
    {"BrightwakeValueRegistryBatchReadResult.results[].definition",
     "key showName abbreviation units pointMode compareMode digitsShow addGain changeMinPeak changeMinTimeMs "
     "calcTravel calcChanges calcRate windRecalc is360Degrees absolute changeOnly windward legwise fastTreeBase "
     "extensionFields"},
    {"BrightwakeManeuverRecomputeCommitReceipt", "contractName contractVersion windDeg mutation summaries diagnostics"},
    {"BrightwakeManeuverRecomputeCommitReceipt.summaries[]",
     "logHandle logId residentIdentity maneuverRevision datasetKey windKey generation updatedAtMs eventCounts "
     "typeSpecs candidateDiagnosticCount candidateRejectionCounts"},
    {"BrightwakeManeuverRecomputeCommitReceipt.diagnostics[]", "level code message queryId"},
    {"BrightwakeWindRecomputeResult", "contractName contractVersion windDeg mutation logs diagnostics"},
    {"BrightwakeWindRecomputeResult.logs[]", "logHandle logId outputKeys"},
    {"BrightwakeWindRecomputeResult.diagnostics[]", "level code message queryId"},
    {"BrightwakeManeuverSelectionResult", "contractName contractVersion state changed diagnostics"},
    {"BrightwakeManeuverSelectionState",
     "contractName contractVersion selectedEventIds alternateColorEventIds selectedDrawMode"},
    {"BrightwakeManeuverSelectionResult.diagnostics[]", "level code message queryId"},
    {"BrightwakePolarFilterResult", "contractName contractVersion state stateKey changed diagnostics"},
    {"BrightwakePolarFilterState", "contractName contractVersion filters"},
    {"BrightwakePolarFilterResult.diagnostics[]", "level code message queryId"},
    {"BrightwakeSailingClassResolveBatchResult", "contractName contractVersion registryHash rows"},
    {"BrightwakeSailingClassResolveBatchResult.rows[]",
     "requestId sourceText canonicalClassId displayName known lengthM beamM hullFamily topViewShapeId "
     "sideViewProfileId sternViewProfileId gpsDevicePoint effectiveGpsDeviceLocation gpsDeviceOffsetFromBowM gpsSource "
     "invalidOverride maneuverReferenceLengthM hullPolygonsMeters appendagePolygonsMeters"},
    {"BrightwakeSailingClassResolveBatchResult.rows[].effectiveGpsDeviceLocation", "x y"},
    {"BrightwakeSailingClassResolveBatchResult.rows[].hullPolygonsMeters[][]", "x y"},
    {"BrightwakeSailingClassRegistry", "contractName contractVersion unknownClassId registryHash aliases classes"},
    {"BrightwakeSailingClassRegistry.classes[]",
     "id displayName displayOrder lengthM beamM maxWidthPosition hullFamily swdHeelPolicy topViewShapeId "
     "sideViewProfileId sternViewProfileId defaultGpsDeviceLocation hasClassGpsDeviceLocation maneuverReferenceLengthM "
     "hullPolygonsMeters appendagePolygonsMeters"},
    {"BrightwakeSailingClassRegistry.classes[].defaultGpsDeviceLocation", "x y"},
    {"BrightwakeSailingClassRegistry.classes[].hullPolygonsMeters[][]", "x y"},
    {"BrightwakeDiagnosticsConsentTransition", "contractName contractVersion state changed categoriesToPurge"},
    {"BrightwakeDiagnosticsConsent",
     "contractName contractVersion errorReports usageSummaries invitationSeen revision"},
    // The encode report is a JSON value built from its record: its objects list their keys sorted.
    {"Kf2EncodeColumnarResponse", "bytes diagnostics formatVersion thumbnail"},
    {"Kf2EncodeColumnarResponse.diagnostics",
     "blockCount blocks changeBasedCount changeBasedKeys fileBytes formatVersion logicalContentBlake3 "
     "paddingBytes policy rawLogicalBytes rowCount schema sourceCount sources storageModeByKey "
     "storedBlockBytes valueCount"},
    {"Kf2EncodeColumnarResponse.diagnostics.blocks[]",
     "alignment blockId checksumCrc32c codec codecVersion flags key logicalCount offset rawBytes reason "
     "role scalarType storageMode storedBytes"},
    {"Kf2EncodeColumnarResponse.diagnostics.policy",
     "adaptiveDenseChange compressedCodec decodedCacheBudgetBytes id minimumBlockBytes "
     "minimumSavingsPercent schema smallChangeRawBytes startupRawKeys"},
    {"Kf2EncodeColumnarResponse.diagnostics.sources[]",
     "adaptiveConversion indexesBlockId key rowCount sourceId storageMode storedCount valuesBlockId"},
    {"BrightwakeLibraryThumbnailPayload",
     "contractName contractVersion schemaVersion algorithm maxPoints pointCount viewBoxWidth viewBoxHeight points "
     "emptyReason source"},
    {"Kf2V4EncodeColumnarResponse", "bytes report thumbnail"},
    {"Kf2V4EncodeColumnarResponse.report",
     "blockCount blocks changeBasedCount changeBasedKeys fileBytes formatVersion logicalContentBlake3 "
     "paddingBytes policy rawLogicalBytes rowCount schema sourceCount sources storageModeByKey "
     "storedBlockBytes valueCount"},
    {"Kf2V4EncodeColumnarResponse.report.blocks[]",
     "alignment blockId checksumCrc32c codec codecVersion flags key logicalCount offset rawBytes reason "
     "role scalarType storageMode storedBytes"},
    {"Kf2V4EncodeColumnarResponse.report.policy",
     "adaptiveDenseChange compressedCodec decodedCacheBudgetBytes id minimumBlockBytes "
     "minimumSavingsPercent schema smallChangeRawBytes startupRawKeys"},
    {"Kf2V4EncodeColumnarResponse.report.sources[]",
     "adaptiveConversion indexesBlockId key rowCount sourceId storageMode storedCount valuesBlockId"},
    {"Kf2CacheDirState", "name boatNumberRepairError"},
    {"Kf2CacheManifestStats",
     "native version updatedAt kf2EntryCount manifestEntryCount validEntryCount staleEntryCount missingEntryCount "
     "needsRepair"},
    {"BrightwakeHostTransition", "contractName contractVersion state runtimeState changedSurfaceIds effects"},
    {"BrightwakeHostSnapshot",
     "contractName contractVersion activeProfile workspace featureSettings pickerState applicationSession"},
    {"BrightwakeWorkspaceState", "contractName contractVersion profiles analysisControlDock phoneTwoView"},
    {"host_application_dispatch.frame", "x y width height"},
    {"BrightwakeWorkspaceState.phoneTwoView", "mode panes focusedPane portraitRatio landscapeRatio"},
    {"BrightwakeApplicationSession", "contractName contractVersion openLogIds selectedLogIds"},
    {"BrightwakeHostRuntimeState", "contractName contractVersion fleetRoles phoneViewsDraft phoneTwoViewPresentation"},
    {"BrightwakeFleetRoleSession", "contractName contractVersion revision assignments watchOrder focusOrder"},
    {"list_kf2_cache_entry_meta", "entries scanned parsed skipped truncated native"},
    {"merge_import_sources_native", "native providerId bytes meta summary diagnostics"},
    {"observability_get_diagnostics_state", "enabled sentryConfigured sentryActive environment release pendingStall"},
    {"observability_get_system_info", "architecture os"},
    {"DiagnosticsReportingState", "enabled sentryActive sentryConfigured"},
    {"parse_import_source_native", "native providerId bytes meta summary diagnostics"},
    {"prepare_kf2_cache_entry_open_columnar_packed",
     "transportMode parseMode rowCount schemaColumns storageModeByKey candidateKeys changeBasedKeys meta coreColumns "
     "valueColumns changeSeries packedBytes timings bytes openPrep"},
    {"prepare_kf2_cache_entry_open_columnar_packed.coreColumns", "ts lat lon"},
    {"prepare_kf2_cache_entry_open_columnar_packed.coreColumns.ts", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.coreColumns.lat", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.coreColumns.lon", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packedColumns[]", "key type bytes length"},
    {"prepare_kf2_cache_entry_open_columnar_packedColumns[].bytes", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.changeSeries[]", "key idxBytes tsBytes valBytes length"},
    {"prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].idxBytes", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].tsBytes", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].valBytes", "offset byteLength"},
    {"prepare_kf2_cache_entry_open_columnar_packed.timings", "readMs parseMs decodeMs totalMs"},
    {"prepare_kf2_cache_entry_open_columnar_packed.bytes", "fileBytes payloadBytes returnedBytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed.openPrep",
     "openShape parseMode runtimeAvailableKeys openSummary columnarMemory thumbnail timezoneAnchor projectionRef "
     "timings"},
    {"prepare_kf2_cache_entry_open_columnar_packed.openPrep.openSummary",
     "openPointCount rowCount startTs endTs firstLat firstLon hasUsableCore"},
    {"prepare_kf2_cache_entry_open_columnar_packed.openPrep.columnarMemory",
     "rowCount valueColumns changeSeries coreBytes denseValueBytes denseChangeValueBytes subsetBytes "
     "totalTrackedBytes"},
    {"BrightwakeLibraryThumbnailPayload#2",
     "contractName contractVersion schemaVersion algorithm maxPoints pointCount viewBoxWidth viewBoxHeight points "
     "source"},
    {"prepare_kf2_cache_entry_open_columnar_packed.openPrep.timezoneAnchor", "lat lon"},
    {"prepare_kf2_cache_entry_open_columnar_packed.openPrep.projectionRef", "lat lon"},
    {"rewrite_kf2_cache_entry_metadata", kKf2MetaOnlyKeys},
    {"scan_kf2_cache_entry_meta", kKf2MetaOnlyKeys},
    {"stage_kf2_v4_import",
     "stageId sourceFormatVersion formatVersion sourceBytes stagedBytes prepareMs writeMs totalMs diagnostics meta "
     "summary logIntegrity"},
    {"stat_kf2_cache_entry", "name size last_modified"},
    {"write_kf2_cache_entry_binary", "name size last_modified"},
};

// Where each record stands in the reply of a command's example: members by name, "~" into JSON text
// a string holds, "[]" the first element of a list.
struct RecordPlace {
  // Compared with the name of the example's command, so a misspelt name matches no example and
  // shows up at the end as a place that was not met.
  std::string_view command;
  // Read step by step by `node_at`. A reply that gives its result as an object starts with
  // `.value`, one that gives it as JSON text in a string with `.value~`, and one whose example is
  // answered by an error with `.error`.
  std::string_view path;
  // Must be the name of an entry in `kWrittenRecords`; a name without an entry stops the test.
  std::string_view record;
};
// Each row has to be met by at least one example of its command, or the test fails, so a row
// cannot silently go stale when a reply changes. A command with several examples may meet a row in
// just one of them. To cover a new record, add a row here and, unless its members are already
// listed under some name, an entry in the table above.
constexpr RecordPlace kRecordPlaces[] = {
    {"analyze_kf2_log_integrity_native", ".value", "BrightwakeLogIntegrityResult"},
    {"analyze_kf2_log_integrity_native", ".value.issues[]", "BrightwakeLogIntegrityResult.issues[]"},
    {"compute_crosslog_derived_packed", ".value", "CrossLogDerivedPackedResponse"},
    {"compute_crosslog_derived_packed", ".value.profile", "CrossLogDerivedPackedResponse.profile"},
    {"compute_maneuver_roundings_packed", ".value", "ManeuverRoundingPackedResponse"},
    {"compute_maneuver_roundings_packed", ".value.profile", "ManeuverRoundingPackedResponse.profile"},
    {"compute_maneuver_sailgp_invert_timing_packed", ".value", "SailGpInvertTimingPackedResponse"},
    {"compute_maneuver_sailgp_invert_timing_packed", ".value.profile", "SailGpInvertTimingPackedResponse.profile"},
    {"compute_maneuver_sailgp_transitions_packed", ".value", "SailGpTransitionPackedResponse"},
    {"compute_maneuver_sailgp_transitions_packed", ".value.diagnostics[]",
     "SailGpTransitionPackedResponse.diagnostics[]"},
    {"compute_maneuver_sailgp_transitions_packed", ".value.profile", "SailGpTransitionPackedResponse.profile"},
    {"compute_maneuver_side_change_candidates_packed", ".value", "ManeuverPackedResponse"},
    {"compute_maneuver_side_change_candidates_packed", ".value.profile", "ManeuverPackedResponse.profile"},
    {"core_session_aggregate_metrics", ".value~", "BrightwakeMetricAggregateBatchResult"},
    {"core_session_aggregate_metrics", ".value~.results[]", "BrightwakeMetricAggregateBatchResult.results[]"},
    {"core_session_aggregate_metrics", ".value~.results[].source",
     "BrightwakeMetricAggregateBatchResult.results[].source"},
    {"core_session_analyze_log_integrity", ".value~", "BrightwakeLogIntegrityBatchResult"},
    {"core_session_analyze_log_integrity", ".value~.results[]", "BrightwakeLogIntegrityBatchResult.results[]"},
    {"core_session_analyze_log_integrity", ".value~.results[].integrity", "BrightwakeLogIntegrityResult"},
    {"core_session_apply_analysis_control_intent", ".value~", "BrightwakeAnalysisControlResult"},
    {"core_session_apply_analysis_control_intent", ".value~.revisions", "BrightwakeAnalysisControlResult.revisions"},
    {"core_session_apply_analysis_control_intent", ".value~.selection", "BrightwakeSelectionResult"},
    {"core_session_apply_analysis_control_intent", ".value~.selection.timeRange",
     "BrightwakeSelectionResult.timeRange"},
    {"core_session_apply_analysis_control_intent", ".value~.selection.intervalsByLog[]",
     "BrightwakeSelectionResult.intervalsByLog[]"},
    {"core_session_apply_analysis_control_intent", ".value~.selection.intervalsByLog[].intervals[]",
     "BrightwakeSelectionResult.intervalsByLog[].intervals[]"},
    {"core_session_apply_analysis_control_intent", ".value~.selection.diagnostics[]",
     "BrightwakeSelectionResult.diagnostics[]"},
    {"core_session_apply_analysis_control_intent", ".value~.selection.effects[]",
     "BrightwakeSelectionResult.effects[]"},
    {"core_session_apply_atomic_mutation_batch", ".value~", "BrightwakeCoreSessionAtomicMutationBatchResult"},
    {"core_session_apply_atomic_mutation_batch", ".value~.changedKeys",
     "BrightwakeCoreSessionAtomicMutationBatchResult.changedKeys"},
    {"core_session_apply_atomic_mutation_batch", ".value~.revisions",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions"},
    {"core_session_apply_atomic_mutation_batch", ".value~.revisions.before",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.before"},
    {"core_session_apply_atomic_mutation_batch", ".value~.revisions.after",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.after"},
    {"core_session_apply_atomic_mutation_batch", ".value~.diagnostics[]",
     "BrightwakeCoreSessionAtomicMutationBatchResult.diagnostics[]"},
    {"core_session_apply_atomic_mutation_batch", ".value~.failure",
     "BrightwakeCoreSessionAtomicMutationBatchResult.failure"},
    {"core_session_apply_lines_request", ".value~", "BrightwakeLinesResult"},
    {"core_session_apply_lines_request", ".value~.persistedSelection", "BrightwakeLineSelection"},
    {"core_session_apply_lines_request", ".value~.projection", "BrightwakeLinesProjection"},
    {"core_session_apply_lines_request", ".value~.projection.effectiveSelection", "BrightwakeLineSelection"},
    {"core_session_apply_mutation", ".value~", "BrightwakeMutationResult"},
    {"core_session_apply_mutation", ".value~.changedKeys", "BrightwakeMutationResult.changedKeys"},
    {"core_session_apply_mutation", ".value~.revisions", "BrightwakeMutationResult.revisions"},
    {"core_session_apply_mutation", ".value~.revisions.before", "BrightwakeMutationResult.revisions.before"},
    {"core_session_apply_mutation", ".value~.revisions.after", "BrightwakeMutationResult.revisions.after"},
    {"core_session_apply_mutation", ".value~.effects[]", "BrightwakeMutationResult.effects[]"},
    {"core_session_build_boat_window_payload", ".value~", "BrightwakeBoatWindowPayload"},
    {"core_session_build_boat_window_payload", ".value~.rows[]", "BrightwakeBoatWindowPayload.rows[]"},
    {"core_session_build_boat_window_payload", ".value~.chartPreparation",
     "BrightwakeBoatWindowPayload.chartPreparation"},
    {"core_session_build_boxplot_window_payload", ".value~", "BrightwakeBoxplotWindowPayload"},
    {"core_session_build_boxplot_window_payload", ".value~.sort", "BrightwakeBoxplotWindowPayload.sort"},
    {"core_session_build_boxplot_window_payload", ".value~.metrics[]", "BrightwakeBoxplotWindowPayload.metrics[]"},
    {"core_session_build_boxplot_window_payload", ".value~.rows[]", "BrightwakeBoxplotWindowPayload.rows[]"},
    {"core_session_build_boxplot_window_payload", ".value~.rows[].metrics[]",
     "BrightwakeBoxplotWindowPayload.rows[].metrics[]"},
    {"core_session_build_distribution_window_payload", ".value~", "BrightwakeDistributionWindowPayload"},
    {"core_session_build_distribution_window_payload", ".value~.metric", "BrightwakeDistributionWindowPayload.metric"},
    {"core_session_build_distribution_window_payload", ".value~.series[]",
     "BrightwakeDistributionWindowPayload.series[]"},
    {"core_session_build_export_document", ".value~", "BrightwakeExportDocument"},
    {"core_session_build_export_document", ".value~.sections[]", "BrightwakeExportDocument.sections[]"},
    {"core_session_build_export_document", ".value~.sections[].columns[]",
     "BrightwakeExportDocument.sections[].columns[]"},
    {"core_session_build_export_document", ".value~.sections[].rows[]", "BrightwakeExportDocument.sections[].rows[]"},
    {"core_session_build_export_document", ".value~.sections[].rows[].cells[]",
     "BrightwakeExportDocument.sections[].rows[].cells[]"},
    {"core_session_build_maneuvers_window_payload", ".value~", "BrightwakeManeuversWindowPayload"},
    {"core_session_build_maneuvers_window_payload", ".value~.activeTypePresentation.defaultWindowSec",
     "core_session_build_maneuvers_window_payload.defaultWindowSec"},
    {"core_session_build_maneuvers_window_payload", ".value~.typeOptions[]",
     "BrightwakeManeuversWindowPayload.typeOptions[]"},
    {"core_session_build_maneuvers_window_payload", ".value~.detailColumns[]",
     "BrightwakeManeuversWindowPayload.detailColumns[]"},
    {"core_session_build_maneuvers_window_payload", ".value~.overallColumns[]",
     "BrightwakeManeuversWindowPayload.overallColumns[]"},
    {"core_session_build_maneuvers_window_payload", ".value~.detailRows[]",
     "BrightwakeManeuversWindowPayload.detailRows[]"},
    {"core_session_build_maneuvers_window_payload", ".value~.detailRows[].cells[]",
     "BrightwakeManeuversWindowPayload.detailRows[].cells[]"},
    {"core_session_build_race_window_payload", ".value~", "BrightwakeRaceWindowPayload"},
    {"core_session_build_race_window_payload", ".value~.logs[]", "BrightwakeRaceWindowPayload.logs[]"},
    {"core_session_build_race_window_payload", ".value~.sections[]", "BrightwakeRaceWindowPayload.sections[]"},
    {"core_session_build_race_window_payload", ".value~.sections[].rows[]",
     "BrightwakeRaceWindowPayload.sections[].rows[]"},
    {"core_session_build_race_window_payload", ".value~.sections[].rows[].cells[]",
     "BrightwakeRaceWindowPayload.sections[].rows[].cells[]"},
    {"core_session_build_race_window_payload", ".value~.raceDiagnostics",
     "BrightwakeRaceWindowPayload.raceDiagnostics"},
    {"core_session_build_race_window_payload", ".value~.raceProgress", "BrightwakeRaceProgressResult"},
    {"core_session_build_race_window_payload", ".value~.raceProgress.reportLogs",
     "BrightwakeRaceProgressResult.reportLogs"},
    {"core_session_build_segments_window_payload", ".value~", "BrightwakeSegmentsWindowPayload"},
    {"core_session_build_segments_window_payload", ".value~.metric", "BrightwakeSegmentsWindowPayload.metric"},
    {"core_session_build_segments_window_payload", ".value~.durations[]",
     "BrightwakeSegmentsWindowPayload.durations[]"},
    {"core_session_build_segments_window_payload", ".value~.sort", "BrightwakeSegmentsWindowPayload.sort"},
    {"core_session_build_segments_window_payload", ".value~.rows[]", "BrightwakeSegmentsWindowPayload.rows[]"},
    {"core_session_build_segments_window_payload", ".value~.rows[].cells[]",
     "BrightwakeSegmentsWindowPayload.rows[].cells[]"},
    {"core_session_build_segments_window_payload", ".value~.rows[].cells[].segment",
     "BrightwakeSegmentsWindowPayload.rows[].cells[].segment"},
    {"core_session_build_table_export_document", ".value~", "BrightwakeTableExportDocument"},
    {"core_session_build_table_export_document", ".value~.tablePayload", "BrightwakeTableWindowPayload"},
    {"core_session_build_table_export_document", ".value~.tablePayload.columns[]",
     "BrightwakeTableWindowPayload.columns[]"},
    {"core_session_build_table_export_document", ".value~.tablePayload.rows[]", "BrightwakeTableWindowPayload.rows[]"},
    {"core_session_build_table_export_document", ".value~.tablePayload.rows[].values[]",
     "BrightwakeTableWindowPayload.rows[]s[]"},
    {"core_session_build_table_export_document", ".value~.tablePayload.rows[].values[].source",
     "BrightwakeTableWindowPayload.rows[]s[].source"},
    {"core_session_build_table_export_document", ".value~.tablePayload.progressDiagnostics[]",
     "BrightwakeTableWindowPayload.progressDiagnostics[]"},
    {"core_session_build_table_export_document", ".value~.matrixRows[]", "BrightwakeTableExportDocument.matrixRows[]"},
    {"core_session_build_table_export_document", ".value~.matrixRows[].cells[]",
     "BrightwakeTableExportDocument.matrixRows[].cells[]"},
    {"core_session_build_table_window_payload", ".value~", "BrightwakeTableWindowPayload"},
    {"core_session_build_table_window_payload", ".value~.columns[]", "BrightwakeTableWindowPayload.columns[]"},
    {"core_session_build_table_window_payload", ".value~.rows[]", "BrightwakeTableWindowPayload.rows[]"},
    {"core_session_build_table_window_payload", ".value~.rows[].values[]", "BrightwakeTableWindowPayload.rows[]s[]"},
    {"core_session_build_table_window_payload", ".value~.rows[].values[].source",
     "BrightwakeTableWindowPayload.rows[]s[].source"},
    {"core_session_build_table_window_payload", ".value~.progressDiagnostics[]",
     "BrightwakeTableWindowPayload.progressDiagnostics[]"},
    {"core_session_build_values_window_payload", ".value~", "BrightwakeValuesWindowPayload"},
    {"core_session_build_values_window_payload", ".value~.rows[]", "BrightwakeValuesWindowPayload.rows[]"},
    {"core_session_build_values_window_payload", ".value~.logOptions[]", "BrightwakeValuesWindowPayload.logOptions[]"},
    {"core_session_build_video_window_payload", ".value~", "BrightwakeVideoWindowPayload"},
    {"core_session_build_video_window_payload", ".value~.timeline", "BrightwakeVideoWindowPayload.timeline"},
    {"core_session_build_video_window_payload", ".value~.events[]", "BrightwakeVideoWindowPayload.events[]"},
    {"core_session_calculate_legs", ".value~", "BrightwakeLegCalculationResult"},
    {"core_session_calculate_legs", ".value~.outputs[]", "BrightwakeLegCalculationResult.outputs[]"},
    {"core_session_calculate_legs", ".value~.outputs[].legs[]", "BrightwakeLegCalculationResult.outputs[].legs[]"},
    {"core_session_calculate_legs", ".value~.outputs[].legs[].startLocation",
     "BrightwakeLegCalculationResult.outputs[].legs[].startLocation"},
    {"core_session_calculate_legs", ".value~.outputs[].legs[].endLocation",
     "BrightwakeLegCalculationResult.outputs[].legs[].endLocation"},
    {"core_session_calculate_legs", ".value~.gateDetection", "BrightwakeLegCalculationResult.gateDetection"},
    {"core_session_calculate_legs", ".value~.mutationBatch", "BrightwakeCoreSessionAtomicMutationBatchResult"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[]", "BrightwakeMutationResult"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[].changedKeys",
     "BrightwakeMutationResult.changedKeys"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[].revisions",
     "BrightwakeMutationResult.revisions"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[].revisions.before",
     "BrightwakeMutationResult.revisions.before"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[].revisions.after",
     "BrightwakeMutationResult.revisions.after"},
    {"core_session_calculate_legs", ".value~.mutationBatch.mutationResults[].effects[]",
     "BrightwakeMutationResult.effects[]"},
    {"core_session_calculate_legs", ".value~.mutationBatch.changedKeys",
     "BrightwakeCoreSessionAtomicMutationBatchResult.changedKeys"},
    {"core_session_calculate_legs", ".value~.mutationBatch.revisions",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions"},
    {"core_session_calculate_legs", ".value~.mutationBatch.revisions.before",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.before"},
    {"core_session_calculate_legs", ".value~.mutationBatch.revisions.after",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.after"},
    {"core_session_calculate_legs", ".value~.mutationBatch.effects[]",
     "BrightwakeCoreSessionAtomicMutationBatchResult.effects[]"},
    {"core_session_calculate_legs", ".value~.revisions", "BrightwakeLegCalculationResult.revisions"},
    {"core_session_calculate_legs", ".value~.revisions.before", "BrightwakeLegCalculationResult.revisions.before"},
    {"core_session_calculate_legs", ".value~.revisions.after", "BrightwakeLegCalculationResult.revisions.after"},
    {"core_session_calculate_legs", ".value~.diagnostics[]", "BrightwakeLegCalculationResult.diagnostics[]"},
    {"core_session_compute_auto_derived", ".value~", "BrightwakeAutoDerivedResult"},
    {"core_session_compute_auto_derived", ".value~.revisions", "BrightwakeAutoDerivedResult.revisions"},
    {"core_session_compute_auto_derived", ".value~.revisions.before", "BrightwakeAutoDerivedResult.revisions.before"},
    {"core_session_compute_auto_derived", ".value~.revisions.after", "BrightwakeAutoDerivedResult.revisions.after"},
    {"core_session_compute_auto_derived", ".value~.diagnostics[]", "BrightwakeAutoDerivedResult.diagnostics[]"},
    {"core_session_detect_offset_marks", ".value~", "BrightwakeOffsetDetectionResult"},
    {"core_session_get_selection_result", ".value~", "BrightwakeSelectionResult"},
    {"core_session_get_selection_result", ".value~.timeRange", "BrightwakeSelectionResult.timeRange"},
    {"core_session_get_selection_result", ".value~.intervalsByLog[]", "BrightwakeSelectionResult.intervalsByLog[]"},
    {"core_session_get_selection_result", ".value~.intervalsByLog[].intervals[]",
     "BrightwakeSelectionResult.intervalsByLog[].intervals[]"},
    {"core_session_get_selection_result", ".value~.effects[]", "BrightwakeSelectionResult.effects[]"},
    {"core_session_host_manifest_json", ".value~", "BrightwakeCoreHostSessionBinding"},
    {"core_session_host_manifest_json", ".value~.operations[]", "BrightwakeCoreHostSessionBinding.operations[]"},
    {"core_session_info", ".value~", "BrightwakeCoreSessionInfo"},
    {"core_session_info", ".value~.revisions", "BrightwakeCoreSessionInfo.revisions"},
    {"core_session_inspect_graph_times", ".value~", "BrightwakeGraphInspectionResult"},
    {"core_session_inspect_graph_times", ".value~.timestamps[]", "BrightwakeGraphInspectionResult.timestamps[]"},
    {"core_session_inspect_graph_times", ".value~.timestamps[].logs[]",
     "BrightwakeGraphInspectionResult.timestamps[].logs[]"},
    {"core_session_inspect_graph_times", ".value~.timestamps[].logs[].values[]",
     "BrightwakeGraphInspectionResult.timestamps[].logs[]s[]"},
    {"core_session_inspect_graph_times", ".value~.timestamps[].logs[].position",
     "BrightwakeGraphInspectionResult.timestamps[].logs[].position"},
    {"core_session_load_snapshot", ".value~", "BrightwakeCoreSessionLifecycleResult"},
    {"core_session_load_snapshot", ".value~.sessionInfo", "BrightwakeCoreSessionInfo"},
    {"core_session_load_snapshot", ".value~.sessionInfo.revisions", "BrightwakeCoreSessionInfo.revisions"},
    {"core_session_plan_location_cleanup", ".value~", "BrightwakeLocationCleanupPlanBatchResult"},
    {"core_session_plan_location_cleanup", ".value~.results[]", "BrightwakeLocationCleanupPlanBatchResult.results[]"},
    {"core_session_plan_location_cleanup", ".value~.results[].center",
     "BrightwakeLocationCleanupPlanBatchResult.results[].center"},
    {"core_session_plan_race_cut", ".value~", "BrightwakeRaceCutPlanResult"},
    {"core_session_plan_race_cut", ".value~.raceLines", "BrightwakeRaceLines"},
    {"core_session_plan_race_cut", ".value~.perLog[]", "BrightwakeRaceCutPlanResult.perLog[]"},
    {"core_session_plan_race_cut", ".value~.diagnostics[]", "BrightwakeRaceCutPlanResult.diagnostics[]"},
    {"core_session_plan_vkx_race_cut", ".value~", "BrightwakeVkxRaceCutPlanResult"},
    {"core_session_plan_vkx_race_cut", ".value~.counts", "BrightwakeVkxRaceCutPlanResult.counts"},
    {"core_session_prepare_compass_window", ".value~", "BrightwakeCompassWindowPayload"},
    {"core_session_prepare_compass_window", ".value~.revisions", "BrightwakeCompassWindowPayload.revisions"},
    {"core_session_prepare_compass_window", ".value~.logRevisions", "BrightwakeCompassWindowPayload.logRevisions"},
    {"core_session_prepare_compass_window", ".value~.sectors[]", "BrightwakeCompassWindowPayload.sectors[]"},
    {"core_session_prepare_compass_window", ".value~.symmetry", "BrightwakeCompassWindowPayload.symmetry"},
    {"core_session_prepare_compass_window", ".value~.chartPreparation",
     "BrightwakeCompassWindowPayload.chartPreparation"},
    {"core_session_prepare_compass_window", ".value~.diagnostics[]", "BrightwakeCompassWindowPayload.diagnostics[]"},
    {"core_session_read_maneuver_detail_v1_packed", ".error", "BrightwakeCoreSessionHostError"},
    {"core_session_read_maneuver_detail_v1_packed", ".error.diagnostics[]",
     "BrightwakeCoreSessionHostError.diagnostics[]"},
    {"core_session_read_metrics", ".value~", "BrightwakeMetricBatchReadResult"},
    {"core_session_read_metrics", ".value~.results[]", "BrightwakeMetricBatchReadResult.results[]"},
    {"core_session_read_metrics", ".value~.results[].source", "BrightwakeMetricBatchReadResult.results[].source"},
    {"core_session_read_value_registry", ".value~", "BrightwakeValueRegistryBatchReadResult"},
    {"core_session_read_value_registry", ".value~.results[]", "BrightwakeValueRegistryBatchReadResult.results[]"},
    {"core_session_read_value_registry", ".value~.results[].definition",
     "BrightwakeValueRegistryBatchReadResult.results[].definition"},
    {"core_session_recompute_maneuvers_v1_json", ".value~", "BrightwakeManeuverRecomputeCommitReceipt"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation", "BrightwakeCoreSessionAtomicMutationBatchResult"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[]", "BrightwakeMutationResult"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[].changedKeys",
     "BrightwakeMutationResult.changedKeys"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[].revisions",
     "BrightwakeMutationResult.revisions"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[].revisions.before",
     "BrightwakeMutationResult.revisions.before"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[].revisions.after",
     "BrightwakeMutationResult.revisions.after"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.mutationResults[].effects[]",
     "BrightwakeMutationResult.effects[]"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.changedKeys",
     "BrightwakeCoreSessionAtomicMutationBatchResult.changedKeys"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.revisions",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.revisions.before",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.before"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.revisions.after",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.after"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.mutation.effects[]",
     "BrightwakeCoreSessionAtomicMutationBatchResult.effects[]"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.summaries[]",
     "BrightwakeManeuverRecomputeCommitReceipt.summaries[]"},
    {"core_session_recompute_maneuvers_v1_json", ".value~.diagnostics[]",
     "BrightwakeManeuverRecomputeCommitReceipt.diagnostics[]"},
    {"core_session_recompute_wind", ".value~", "BrightwakeWindRecomputeResult"},
    {"core_session_recompute_wind", ".value~.mutation", "BrightwakeCoreSessionAtomicMutationBatchResult"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[]", "BrightwakeMutationResult"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[].changedKeys",
     "BrightwakeMutationResult.changedKeys"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[].revisions",
     "BrightwakeMutationResult.revisions"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[].revisions.before",
     "BrightwakeMutationResult.revisions.before"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[].revisions.after",
     "BrightwakeMutationResult.revisions.after"},
    {"core_session_recompute_wind", ".value~.mutation.mutationResults[].effects[]",
     "BrightwakeMutationResult.effects[]"},
    {"core_session_recompute_wind", ".value~.mutation.changedKeys",
     "BrightwakeCoreSessionAtomicMutationBatchResult.changedKeys"},
    {"core_session_recompute_wind", ".value~.mutation.revisions",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions"},
    {"core_session_recompute_wind", ".value~.mutation.revisions.before",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.before"},
    {"core_session_recompute_wind", ".value~.mutation.revisions.after",
     "BrightwakeCoreSessionAtomicMutationBatchResult.revisions.after"},
    {"core_session_recompute_wind", ".value~.mutation.effects[]",
     "BrightwakeCoreSessionAtomicMutationBatchResult.effects[]"},
    {"core_session_recompute_wind", ".value~.logs[]", "BrightwakeWindRecomputeResult.logs[]"},
    {"core_session_recompute_wind", ".value~.diagnostics[]", "BrightwakeWindRecomputeResult.diagnostics[]"},
    {"core_session_reduce_maneuver_selection", ".value~", "BrightwakeManeuverSelectionResult"},
    {"core_session_reduce_maneuver_selection", ".value~.state", "BrightwakeManeuverSelectionState"},
    {"core_session_reduce_maneuver_selection", ".value~.diagnostics[]",
     "BrightwakeManeuverSelectionResult.diagnostics[]"},
    {"core_session_reduce_polar_filter_state", ".value~", "BrightwakePolarFilterResult"},
    {"core_session_reduce_polar_filter_state", ".value~.state", "BrightwakePolarFilterState"},
    {"core_session_reduce_polar_filter_state", ".value~.diagnostics[]", "BrightwakePolarFilterResult.diagnostics[]"},
    {"core_session_release", ".value~", "BrightwakeCoreSessionLifecycleResult"},
    {"core_session_resolve_sailing_classes", ".value~", "BrightwakeSailingClassResolveBatchResult"},
    {"core_session_resolve_sailing_classes", ".value~.rows[]", "BrightwakeSailingClassResolveBatchResult.rows[]"},
    {"core_session_resolve_sailing_classes", ".value~.rows[].effectiveGpsDeviceLocation",
     "BrightwakeSailingClassResolveBatchResult.rows[].effectiveGpsDeviceLocation"},
    {"core_session_resolve_sailing_classes", ".value~.rows[].hullPolygonsMeters[][]",
     "BrightwakeSailingClassResolveBatchResult.rows[].hullPolygonsMeters[][]"},
    {"core_session_sailing_class_registry", ".value~", "BrightwakeSailingClassRegistry"},
    {"core_session_sailing_class_registry", ".value~.classes[]", "BrightwakeSailingClassRegistry.classes[]"},
    {"core_session_sailing_class_registry", ".value~.classes[].defaultGpsDeviceLocation",
     "BrightwakeSailingClassRegistry.classes[].defaultGpsDeviceLocation"},
    {"core_session_sailing_class_registry", ".value~.classes[].hullPolygonsMeters[][]",
     "BrightwakeSailingClassRegistry.classes[].hullPolygonsMeters[][]"},
    {"diagnostics_consent_command", ".value~", "BrightwakeDiagnosticsConsentTransition"},
    {"diagnostics_consent_command", ".value~.state", "BrightwakeDiagnosticsConsent"},
    {"encode_kf2_columnar_bytes", ".value", "Kf2EncodeColumnarResponse"},
    {"encode_kf2_columnar_bytes", ".value.diagnostics", "Kf2EncodeColumnarResponse.diagnostics"},
    {"encode_kf2_columnar_bytes", ".value.diagnostics.blocks[]", "Kf2EncodeColumnarResponse.diagnostics.blocks[]"},
    {"encode_kf2_columnar_bytes", ".value.diagnostics.policy", "Kf2EncodeColumnarResponse.diagnostics.policy"},
    {"encode_kf2_columnar_bytes", ".value.diagnostics.sources[]", "Kf2EncodeColumnarResponse.diagnostics.sources[]"},
    {"encode_kf2_columnar_bytes", ".value.thumbnail", "BrightwakeLibraryThumbnailPayload"},
    {"encode_kf2_v4_columnar_bytes", ".value", "Kf2V4EncodeColumnarResponse"},
    {"encode_kf2_v4_columnar_bytes", ".value.report", "Kf2V4EncodeColumnarResponse.report"},
    {"encode_kf2_v4_columnar_bytes", ".value.report.blocks[]", "Kf2V4EncodeColumnarResponse.report.blocks[]"},
    {"encode_kf2_v4_columnar_bytes", ".value.report.policy", "Kf2V4EncodeColumnarResponse.report.policy"},
    {"encode_kf2_v4_columnar_bytes", ".value.report.sources[]", "Kf2V4EncodeColumnarResponse.report.sources[]"},
    {"encode_kf2_v4_columnar_bytes", ".value.thumbnail", "BrightwakeLibraryThumbnailPayload"},
    {"get_kf2_cache_dir_state", ".value", "Kf2CacheDirState"},
    {"get_kf2_cache_manifest_stats", ".value", "Kf2CacheManifestStats"},
    {"host_application_dispatch", ".value~", "BrightwakeHostTransition"},
    {"host_application_dispatch", ".value~.state", "BrightwakeHostSnapshot"},
    {"host_application_dispatch", ".value~.state.workspace", "BrightwakeWorkspaceState"},
    {"host_application_dispatch", ".value~.state.workspace.profiles.desktop-freeform.panels.track.frame",
     "host_application_dispatch.frame"},
    {"host_application_dispatch", ".value~.state.workspace.phoneTwoView", "BrightwakeWorkspaceState.phoneTwoView"},
    {"host_application_dispatch", ".value~.state.applicationSession", "BrightwakeApplicationSession"},
    {"host_application_dispatch", ".value~.runtimeState", "BrightwakeHostRuntimeState"},
    {"host_application_dispatch", ".value~.runtimeState.fleetRoles", "BrightwakeFleetRoleSession"},
    {"host_application_load", ".value~", "BrightwakeHostSnapshot"},
    {"host_application_load", ".value~.workspace", "BrightwakeWorkspaceState"},
    {"host_application_load", ".value~.workspace.phoneTwoView", "BrightwakeWorkspaceState.phoneTwoView"},
    {"host_application_load", ".value~.applicationSession", "BrightwakeApplicationSession"},
    {"host_application_runtime_state", ".value~", "BrightwakeHostRuntimeState"},
    {"host_application_runtime_state", ".value~.fleetRoles", "BrightwakeFleetRoleSession"},
    {"host_application_snapshot", ".value~", "BrightwakeHostSnapshot"},
    {"host_application_snapshot", ".value~.workspace", "BrightwakeWorkspaceState"},
    {"host_application_snapshot", ".value~.workspace.phoneTwoView", "BrightwakeWorkspaceState.phoneTwoView"},
    {"host_application_snapshot", ".value~.applicationSession", "BrightwakeApplicationSession"},
    {"list_kf2_cache_entry_meta", ".value", "list_kf2_cache_entry_meta"},
    {"merge_import_sources_native", ".value", "merge_import_sources_native"},
    {"observability_get_diagnostics_state", ".value", "observability_get_diagnostics_state"},
    {"observability_get_system_info", ".value", "observability_get_system_info"},
    {"observability_set_enabled", ".value", "DiagnosticsReportingState"},
    {"parse_import_source_native", ".value", "parse_import_source_native"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value", "prepare_kf2_cache_entry_open_columnar_packed"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.coreColumns",
     "prepare_kf2_cache_entry_open_columnar_packed.coreColumns"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.coreColumns.ts",
     "prepare_kf2_cache_entry_open_columnar_packed.coreColumns.ts"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.coreColumns.lat",
     "prepare_kf2_cache_entry_open_columnar_packed.coreColumns.lat"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.coreColumns.lon",
     "prepare_kf2_cache_entry_open_columnar_packed.coreColumns.lon"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.valueColumns[]",
     "prepare_kf2_cache_entry_open_columnar_packedColumns[]"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.valueColumns[].bytes",
     "prepare_kf2_cache_entry_open_columnar_packedColumns[].bytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.changeSeries[]",
     "prepare_kf2_cache_entry_open_columnar_packed.changeSeries[]"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.changeSeries[].idxBytes",
     "prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].idxBytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.changeSeries[].tsBytes",
     "prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].tsBytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.changeSeries[].valBytes",
     "prepare_kf2_cache_entry_open_columnar_packed.changeSeries[].valBytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.timings",
     "prepare_kf2_cache_entry_open_columnar_packed.timings"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.bytes",
     "prepare_kf2_cache_entry_open_columnar_packed.bytes"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep",
     "prepare_kf2_cache_entry_open_columnar_packed.openPrep"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep.openSummary",
     "prepare_kf2_cache_entry_open_columnar_packed.openPrep.openSummary"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep.columnarMemory",
     "prepare_kf2_cache_entry_open_columnar_packed.openPrep.columnarMemory"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep.thumbnail",
     "BrightwakeLibraryThumbnailPayload#2"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep.timezoneAnchor",
     "prepare_kf2_cache_entry_open_columnar_packed.openPrep.timezoneAnchor"},
    {"prepare_kf2_cache_entry_open_columnar_packed", ".value.openPrep.projectionRef",
     "prepare_kf2_cache_entry_open_columnar_packed.openPrep.projectionRef"},
    {"rewrite_kf2_cache_entry_metadata", ".value", "rewrite_kf2_cache_entry_metadata"},
    {"scan_kf2_cache_entry_meta", ".value", "scan_kf2_cache_entry_meta"},
    {"stage_kf2_v4_import", ".value", "stage_kf2_v4_import"},
    {"stage_kf2_v4_import", ".value.logIntegrity", "BrightwakeLogIntegrityResult"},
    {"stage_kf2_v4_import", ".value.logIntegrity.issues[]", "BrightwakeLogIntegrityResult.issues[]"},
    {"stat_kf2_cache_entry", ".value", "stat_kf2_cache_entry"},
    {"write_kf2_cache_entry_binary", ".value", "write_kf2_cache_entry_binary"},
};

// The object at `path` of a reply, or nullptr.
const JsonNode* node_at(const JsonNode& root, std::string_view path) {
  // Follows the path from the root, one step for each turn of the loop. For `.value~.rows[]` the
  // steps are: the member `value`, the JSON text it holds, the member `rows` of that text, and the
  // first element of the list. A step that cannot be taken makes the result null.
  const JsonNode* node = &root;
  // The null test ends the loop as soon as a step fails, so the steps inside may use `node`
  // without testing it again.
  while (!path.empty() && node != nullptr) {
    if (path.starts_with("~")) {
      // Null when the string holds no parsed JSON, which ends the search like a missing member.
      node = node->nested.get();
      path.remove_prefix(1);
    } else if (path.starts_with("[]")) {
      // Only the first element is looked at, so the others are taken to be alike. An empty list
      // has none to show and gives null, and the place then counts as not met by this example.
      // `[][]` takes the first element of the first element.
      node = node->kind == JsonNode::Kind::array && !node->items.empty() ? &node->items.front() : nullptr;
      // Removed even when the step has failed; the loop ends on the null node before the rest of
      // the path is read.
      path.remove_prefix(2);
    } else if (path.starts_with(".")) {
      // Drops the dot first, so that the search for the end of the name does not stop at it.
      path.remove_prefix(1);
      // The name runs to the next dot, `~` or `[`. For the last name in a path the search finds
      // nothing and returns npos, which the minimum brings down to the length of what is left;
      // `remove_prefix` with a larger number would be undefined. Other characters belong to the
      // name, so `desktop-freeform` is a single step.
      const std::size_t end = std::min(path.find_first_of(".~["), path.size());
      // Looks the name up before the path is shortened, because the view passed in is cut from the
      // path as it stands now.
      node = member_of(*node, path.substr(0, end));
      path.remove_prefix(end);
    } else {
      // A path that starts with none of the three marks is not valid. Returning null makes the
      // place show up as unmet, and without the return the loop would never end, since nothing
      // would be removed from the path.
      return nullptr;
    }
  }
  // For an empty path this is the root itself; after a failed step it is null.
  return node;
}

// Writes the names of an object's members in the form of `WrittenRecord::keys`, in the order they
// have in the tree. An object `{"lat":1,"lon":2}` gives `lat lon`, an empty one gives an empty
// string. A name that occurred twice would appear twice and so fail the comparison.
std::string member_names(const JsonNode& object) {
  std::string out;
  // The separator goes before each name except the first, which leaves no space at the end to
  // upset the comparison.
  for (const auto& [key, value] : object.members) out += (out.empty() ? "" : " ") + key;
  return out;
}

// Every listed record of the examples' replies holds its members in their order, no other.
TEST(CommandSweeps, each_written_record_holds_its_members_in_order) {
  // This test does its own set-up and does not go through `run_variants`, because it sends the
  // documented lines unchanged and looks at what comes back in place of how a request is refused.
  if (!std::filesystem::exists(kLog)) GTEST_SKIP() << "test data absent: " << kLog;
  testing::WalkthroughRuntime app(kLog);
  ASSERT_TRUE(app.saved());
  // One flag for each row of `kRecordPlaces`, at the same index. The flags are gathered over all
  // the examples, as a single example may not show each record of its command.
  std::vector<bool> met(std::size(kRecordPlaces), false);
  for (const Example& example : every_example()) {
    // A new session for each example, so that what one command changes does not show in the reply
    // to the next.
    ASSERT_TRUE(app.start_session());
    // After the start and not in place of it: the runtime is brought to the same state as for the
    // other examples, and only then is the session let go.
    if (loads_the_session(example)) app.release_session();
    const std::string reply = app.answer(example.line);
    // The parser also opens JSON text held in strings, which the `~` steps of the paths rely on.
    const auto tree = testing::parse_json_tree(reply);
    // Stops the whole test, since without a tree there is nothing to search. The start of the
    // reply is shown for diagnosis.
    ASSERT_TRUE(tree.has_value()) << reply.substr(0, 300);
    // By index, because the row number is also the number of its flag in `met`.
    for (std::size_t i = 0; i < std::size(kRecordPlaces); ++i) {
      const RecordPlace& place = kRecordPlaces[i];
      // The table covers all the commands, so most rows belong to some other example.
      if (place.command != example.doc->name) continue;
      const JsonNode* object = node_at(*tree, place.path);
      // Not a failure at this point: a record may be null or absent in one example and present in
      // another of the same command. Whether it turned up at all is settled after the loop.
      if (object == nullptr || object->kind != JsonNode::Kind::object) continue;
      // Set before the members are compared, so a record with the wrong members is reported once,
      // as a mismatch, and not also as missing.
      met[i] = true;
      // A linear search by name, which leaves the table free to follow the order of the commands
      // and needs no sorting.
      const auto record = std::find_if(std::begin(kWrittenRecords), std::end(kWrittenRecords),
                                       [&](const WrittenRecord& r) { return r.name == place.record; });
      // Guards the use of `record` on the next line. A place that names no entry is a mistake in
      // the tables and not in the reply, and the message shows the name that was not found.
      ASSERT_NE(record, std::end(kWrittenRecords)) << place.record;
      // One comparison of whole strings catches a member that is missing, added, renamed or out of
      // order. It is an EXPECT, so one run reports the differences in all the records. The values
      // of the members are not looked at.
      EXPECT_EQ(member_names(*object), record->keys) << place.command << place.path << " (" << place.record << ")";
    }
  }
  // Reached only when no ASSERT has ended the test before, so a row reported here was really
  // looked for in all the examples.
  for (std::size_t i = 0; i < met.size(); ++i) {
    // Catches a record that has vanished from the replies, or a path that no longer leads to an
    // object, which the loop above passes over in silence. All such rows are listed in one run.
    EXPECT_TRUE(met[i]) << "no reply holds " << kRecordPlaces[i].command << kRecordPlaces[i].path;
  }
}

}  // namespace
}  // namespace bw::app
