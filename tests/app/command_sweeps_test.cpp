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

enum class Number : std::uint8_t { integer, floating };

struct Place {
  const json::TypeShape* shape = nullptr;
  const json::RecordSpec* record = nullptr;
};

Place unwrapped(Place place) {
  while (place.shape != nullptr && place.shape->kind == json::TypeKind::optional) place.shape = place.shape->element();
  if (place.shape != nullptr && place.shape->kind == json::TypeKind::record) {
    place.record = &place.shape->record();
    place.shape = nullptr;
  }
  return place;
}

Place field_place(const json::RecordSpec& record, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= record.fields().size()) return {};
  return unwrapped(Place{record.fields()[static_cast<std::size_t>(index)].codec->shape(), nullptr});
}

struct Visitor {
  // An object member that can be given twice; `record` tells whether the object is a record (not a
  // map or free JSON).
  std::function<void(const JsonNode& object, std::size_t member, Layer layer, bool record, const std::string& where)> member;
  std::function<void(const JsonNode& literal, Number kind, Layer layer, const std::string& record, const std::string& where)> number;
};

bool is_number_text(std::string_view text) {
  return !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
}

// A host command: a record whose members are its header's and its kind's, the kind named by its
// "type"; `kind` is the kind's record, null for a kind without members.
bool is_host_command(const CommandDoc& doc, const JsonNode& object, const json::RecordSpec*& kind) {
  if (doc.kind_key.empty()) return false;
  for (const auto& [key, value] : object.members) {
    if (key != doc.kind_key || value.kind != JsonNode::Kind::string) continue;
    for (const KindDoc& k : doc.kinds) {
      if (k.tag == value.text) kind = k.record != nullptr ? &k.record() : nullptr;
    }
    return true;
  }
  return false;
}

// `document` names the record the reader reads: its rules hold for every record within.
void walk(const CommandDoc& doc, const JsonNode& node, Place place, Layer layer, const std::string& where,
          const Visitor& visit, std::string_view document) {
  place = unwrapped(place);
  switch (node.kind) {
    case JsonNode::Kind::literal:
      if (place.shape == nullptr || !is_number_text(node.text)) return;
      if (place.shape->kind == json::TypeKind::integer) visit.number(node, Number::integer, layer, std::string(document), where);
      if (place.shape->kind == json::TypeKind::number) visit.number(node, Number::floating, layer, std::string(document), where);
      return;
    case JsonNode::Kind::string:
      // JSON text in a text field of its own ("...Json"), read by the text reader.
      if (node.nested && where.ends_with("Json")) walk(doc, *node.nested, {}, Layer::text, where + "~", visit, where);
      return;
    case JsonNode::Kind::array:
      // A record's elements each, a list's first: its entries share one type.
      for (std::size_t k = 0; k < node.items.size() && (place.record != nullptr || k == 0); ++k) {
        Place item;
        if (place.record != nullptr) item = field_place(*place.record, static_cast<int>(k));
        else if (place.shape != nullptr && place.shape->kind == json::TypeKind::array) item.shape = place.shape->element();
        walk(doc, node.items[k], item, layer, where + "[" + std::to_string(k) + "]", visit, document);
      }
      return;
    case JsonNode::Kind::object: {
      const json::RecordSpec* record = place.record;
      const bool host_command = record == nullptr && is_host_command(doc, node, record);
      const bool map = place.shape != nullptr && place.shape->kind == json::TypeKind::map;
      for (std::size_t k = 0; k < node.members.size(); ++k) {
        const auto& [key, value] = node.members[k];
        const std::string at = where + "." + key;
        visit.member(node, k, layer, record != nullptr || host_command, at);
        Place inner;
        if (record != nullptr) inner = field_place(*record, record->find(key, 0));
        else if (map) inner.shape = place.shape->element();
        if (host_command && key == "contractVersion" && value.kind == JsonNode::Kind::literal) {
          visit.number(value, Number::integer, layer, std::string(document), at);
          continue;
        }
        walk(doc, value, inner, layer, at, visit, document);
      }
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
  std::string_view where;  // the start of the place
  std::string_view refusal;
};
constexpr OwnRefusal kOwnRefusals[] = {
    {"diagnostics_consent_command.commandJson~", "Diagnostics consent command schema is invalid."},
    {"diagnostics_consent_command.stateJson~", "Diagnostics consent state schema is invalid."},
};

std::string refusal_at(const std::string& where, std::string refusal) {
  for (const OwnRefusal& own : kOwnRefusals) {
    if (where.starts_with(own.where)) return std::string(own.refusal);
  }
  return refusal;
}

// Each example of a command as a document, and how to walk it.
struct Example {
  const CommandDoc* doc = nullptr;
  std::string line;
  JsonNode tree;
};

std::vector<Example> every_example() {
  std::vector<Example> out;
  for (const CommandDoc& doc : command_docs()) {
    std::vector<std::string> lines = {doc.example};
    lines.insert(lines.end(), doc.kind_examples.begin(), doc.kind_examples.end());
    for (std::string& line : lines) {
      auto tree = testing::parse_json_tree(line);
      EXPECT_TRUE(tree.has_value()) << line;
      if (tree) out.push_back(Example{&doc, std::move(line), std::move(*tree)});
    }
  }
  return out;
}

const JsonNode* member_of(const JsonNode& object, std::string_view key) {
  for (const auto& [k, v] : object.members) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The example's request walked at every place, each place given to `visit`; `line(edit)` writes the
// batch line with that edit made.
struct Request {
  std::function<std::string(const JsonEdit&)> line;
};

Request walk_example(const Example& example, const Visitor& visit) {
  const CommandDoc& doc = *example.doc;
  const JsonNode& tree = example.tree;
  if (const JsonNode* args = member_of(tree, "args"); args != nullptr && args->kind == JsonNode::Kind::object) {
    for (std::size_t k = 0; k < args->members.size(); ++k) {
      const auto& [name, value] = args->members[k];
      const std::string where = std::string(doc.name) + "." + name;
      visit.member(*args, k, Layer::value, true, where);
      const ArgumentDoc* argument = nullptr;
      for (const ArgumentDoc& a : doc.arguments) {
        if (a.name == name) argument = &a;
      }
      if (argument == nullptr || argument->shape == nullptr) continue;
      if (value.kind == JsonNode::Kind::string && value.nested) {
        Place text;
        if (argument->record != nullptr) text.record = &argument->record();
        walk(doc, *value.nested, text, Layer::text, where + "~", visit, text.record != nullptr ? text.record->name() : name);
      } else {
        const json::RecordSpec* record = argument->record != nullptr ? &argument->record() : nullptr;
        walk(doc, value, Place{argument->shape, record}, Layer::value, where, visit, record != nullptr ? record->name() : name);
      }
    }
    return {[&tree](const JsonEdit& edit) { return testing::write_json_tree(tree, edit); }};
  }
  if (const JsonNode* body = member_of(tree, "bodyJson"); body != nullptr && doc.body_record != nullptr) {
    walk(doc, *body, Place{nullptr, &doc.body_record()}, Layer::value, std::string(doc.name), visit, doc.body_record().name());
    return {[&tree](const JsonEdit& edit) { return testing::write_json_tree(tree, edit); }};
  }
  const std::string record = raw_body_example_record(doc.name);
  if (record.empty() || doc.body_record == nullptr) return {};
  auto parsed = std::make_shared<JsonNode>();
  if (auto body = testing::parse_json_tree(record)) *parsed = std::move(*body);
  // A directory in portable binary is encoded from a parsed value, each name once.
  const bool binary = std::find(std::begin(kPortableBinaryRecords), std::end(kPortableBinaryRecords), doc.name) !=
                      std::end(kPortableBinaryRecords);
  walk(doc, *parsed, Place{nullptr, &doc.body_record()}, binary ? Layer::value : Layer::text, std::string(doc.name) + "~",
       visit, doc.body_record().name());
  const std::string command(doc.name);
  return {[parsed, command](const JsonEdit& edit) {
    return R"({"command":")" + command + R"(","bodyBase64":")" + raw_body_base64(command, testing::write_json_tree(*parsed, edit)) +
           R"(","headers":{}})";
  }};
}

// One variant of an example and what its reader must do with it.
struct Variant {
  std::string where;
  std::string line;
  bool refused = false;
  std::string refusal;  // a text the refusal holds
  std::string read_fault;  // a text a reply that read the variant must not hold
};

std::string error_text(const std::string& reply) { return reply.starts_with("{\"ok\":true") ? std::string() : reply; }

const std::filesystem::path kLog = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";

// Runs the variants of each example on a fresh session, and checks each against its reader's rule.
void run_variants(const std::function<std::vector<Variant>(const Example&)>& variants_of) {
  if (!std::filesystem::exists(kLog)) GTEST_SKIP() << "test data absent: " << kLog;
  testing::WalkthroughRuntime app(kLog);
  ASSERT_TRUE(app.saved());
  for (const Example& example : every_example()) {
    const std::vector<Variant> variants = variants_of(example);
    if (variants.empty()) continue;
    ASSERT_TRUE(app.start_session());
    const bool loads = std::find(std::begin(kLoadsTheSession), std::end(kLoadsTheSession), example.doc->name) !=
                       std::end(kLoadsTheSession);
    for (const Variant& variant : variants) {
      if (loads) app.answer(R"({"command":"core_session_release","args":{}})");
      SCOPED_TRACE(variant.where + "\n" + variant.line.substr(0, 400));
      const std::string reply = app.answer(variant.line);
      const std::string error = error_text(reply);
      if (variant.refused) {
        EXPECT_NE(error.find(variant.refusal), std::string::npos) << reply.substr(0, 400);
        EXPECT_FALSE(error.empty()) << reply.substr(0, 400);
      } else {
        EXPECT_EQ(error.find(variant.read_fault), std::string::npos) << reply.substr(0, 400);
      }
    }
  }
}

// A member given twice: refused by the text reader as a duplicate field of its record; in the
// shell's parsed call, and in maps and free JSON, the last value stands.
TEST(CommandSweeps, a_member_given_twice_is_refused_where_text_is_read) {
  run_variants([](const Example& example) {
    std::vector<Variant> out;
    std::vector<std::pair<JsonEdit, Variant>> places;
    Request request = walk_example(example, {
        [&](const JsonNode& object, std::size_t member, Layer layer, bool record, const std::string& where) {
          const std::string& key = object.members[member].first;
          Variant v{where + " twice", {}, layer == Layer::text && record, refusal_at(where, "duplicate field `" + key + "`"),
                    "duplicate field `" + key + "`"};
          places.emplace_back(JsonEdit{&object, member, {}}, std::move(v));
        },
        [](const JsonNode&, Number, Layer, const std::string&, const std::string&) {},
    });
    if (!request.line) return out;
    for (auto& [edit, variant] : places) {
      variant.line = request.line(edit);
      out.push_back(std::move(variant));
    }
    return out;
  });
}

// Numbers in other forms: an integer field takes an integer without fraction or exponent (`-0`
// among them, as 0) and refuses every other form and what passes 64 bits; a float field takes any
// number a double holds (an underflow as zero) and refuses one beyond its range.
TEST(CommandSweeps, each_number_form_is_read_or_refused_by_its_field_type) {
  struct Form {
    std::string_view text;
    bool refused;
    std::string_view refusal;
  };
  static constexpr Form kIntegerForms[] = {
      {"-0", false, ""},
      {"-0.0", true, "invalid type: floating point `-0.0`"},
      {"1.0", true, "invalid type: floating point `1.0`"},
      {"1e0", true, "invalid type: floating point `1.0`"},
      {"18446744073709551616", true, "invalid type: floating point `1.8446744073709552e+19`"},
  };
  static constexpr Form kFloatForms[] = {
      {"1e-400", false, ""},
      {"-1e-400", false, ""},
      {"1e400", true, "number out of range"},
  };
  // The track and maneuver visual requests read a negative zero as a float, refused in an integer field.
  static constexpr std::string_view kMinusZeroIsFloat[] = {
      "AutoDerivedRequest",     "BoatWindowRequest",        "CrossLogDetachedRequest",    "GraphWindowRequest",
      "ManeuverGraphWindowRequest", "ManeuverTrackWindowRequest", "PolarWindowRequest",   "RaceWindowRequest",
      "SelectionRequest",       "StartWindowRequest",       "TableExportDocumentRequest", "TableWindowRequest",
      "TrackWindowRequest",     "XyWindowRequest",
  };
  run_variants([](const Example& example) {
    std::vector<Variant> out;
    std::vector<std::pair<JsonEdit, Variant>> places;
    Request request = walk_example(example, {
        [](const JsonNode&, std::size_t, Layer, bool, const std::string&) {},
        [&](const JsonNode& literal, Number kind, Layer, const std::string& document, const std::string& where) {
          for (const Form& form : kind == Number::integer ? std::span<const Form>(kIntegerForms) : std::span<const Form>(kFloatForms)) {
            Variant v{where + " = " + std::string(form.text), {}, form.refused, std::string(form.refusal),
                      "invalid type: floating point"};
            if (form.text == "-0" && std::find(std::begin(kMinusZeroIsFloat), std::end(kMinusZeroIsFloat), document) !=
                                         std::end(kMinusZeroIsFloat)) {
              v.refused = true;
              v.refusal = "invalid type: floating point `-0.0`";
            }
            if (kind == Number::floating) v.read_fault = "number out of range";
            places.emplace_back(JsonEdit{&literal, 0, std::string(form.text)}, std::move(v));
          }
        },
    });
    if (!request.line) return out;
    for (auto& [edit, variant] : places) {
      variant.line = request.line(edit);
      out.push_back(std::move(variant));
    }
    return out;
  });
}

}  // namespace
}  // namespace bw::app
