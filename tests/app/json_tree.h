// A JSON document held as written: members in their order, numbers and strings as their text, and a
// string that holds JSON text parsed beside it. The sweeps over the commands' examples rewrite one
// place of a request (a member given twice, a number in another form) and read the order of a
// reply's members, which a parsed value does not keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"

namespace bw::app::testing {

struct JsonMember;

struct JsonNode {
  enum class Kind : std::uint8_t { literal, string, array, object } kind = Kind::literal;
  std::string text;  // a literal as written; a string's content as written, escapes kept
  // Not a vector of pairs: a pair of the type being defined is an incomplete type that clang's
  // checks of std::optional<JsonNode> refuse.
  std::vector<JsonMember> members;
  std::vector<JsonNode> items;
  std::shared_ptr<JsonNode> nested;  // a string whose content is a JSON object or array
};

// One member of an object, in the order written.
struct JsonMember {
  std::string first;  // the key
  JsonNode second;
};

namespace json_tree_detail {

inline void skip_space(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

// The raw content of a string, from after its opening quote to its closing one.
inline std::optional<std::string> raw_string(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
  if (i >= s.size()) return std::nullopt;
  return std::string(s.substr(start, i++ - start));
}

std::optional<JsonNode> parse_value(std::string_view s, std::size_t& i, int depth);

}  // namespace json_tree_detail

// A string's content with its escapes decoded, as the reader decodes them; nothing when one does
// not read.
inline std::optional<std::string> unescape_json(std::string_view raw) {
  auto value = json::parse("\"" + std::string(raw) + "\"");
  if (!value || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// The document, or nothing when it is not one JSON value. A string holding a JSON object or array
// is parsed into its `nested`.
inline std::optional<JsonNode> parse_json_tree(std::string_view text) {
  std::size_t i = 0;
  auto node = json_tree_detail::parse_value(text, i, 0);
  json_tree_detail::skip_space(text, i);
  if (!node || i != text.size()) return std::nullopt;
  return node;
}

namespace json_tree_detail {

inline std::optional<JsonNode> parse_value(std::string_view s, std::size_t& i, int depth) {
  if (depth > 64) return std::nullopt;
  skip_space(s, i);
  if (i >= s.size()) return std::nullopt;
  JsonNode node;
  const char c = s[i];
  if (c == '"') {
    ++i;
    auto raw = raw_string(s, i);
    if (!raw) return std::nullopt;
    node.kind = JsonNode::Kind::string;
    node.text = std::move(*raw);
    if (node.text.starts_with('{') || node.text.starts_with('[')) {
      auto content = unescape_json(node.text);
      if (auto inner = content ? parse_json_tree(*content) : std::nullopt)
        node.nested = std::make_shared<JsonNode>(std::move(*inner));
    }
    return node;
  }
  if (c == '{' || c == '[') {
    const bool object = c == '{';
    node.kind = object ? JsonNode::Kind::object : JsonNode::Kind::array;
    ++i;
    skip_space(s, i);
    if (i < s.size() && s[i] == (object ? '}' : ']')) {
      ++i;
      return node;
    }
    while (true) {
      skip_space(s, i);
      if (object) {
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        ++i;
        auto key = raw_string(s, i);
        skip_space(s, i);
        if (!key || i >= s.size() || s[i] != ':') return std::nullopt;
        ++i;
        auto value = parse_value(s, i, depth + 1);
        if (!value) return std::nullopt;
        node.members.push_back(JsonMember{std::move(*key), std::move(*value)});
      } else {
        auto value = parse_value(s, i, depth + 1);
        if (!value) return std::nullopt;
        node.items.push_back(std::move(*value));
      }
      skip_space(s, i);
      if (i >= s.size()) return std::nullopt;
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i] != (object ? '}' : ']')) return std::nullopt;
      ++i;
      return node;
    }
  }
  const std::size_t start = i;
  while (i < s.size() && std::string_view(",]} \t\r\n").find(s[i]) == std::string_view::npos) ++i;
  if (i == start) return std::nullopt;
  node.text = std::string(s.substr(start, i - start));
  return node;
}

}  // namespace json_tree_detail

// One change to make while writing a document: a member of an object written twice, a member
// written after one of an object's, or a literal written as another text.
struct JsonEdit {
  const JsonNode* target = nullptr;
  std::size_t member = 0;   // the object's member written twice, or the one `added` follows
  std::string replacement;  // a literal's new text; empty: the member is repeated
  std::string added;        // a whole member ("key":value) written after the object's member
};

// The document written compactly with the edit made; `made` tells whether its target was met.
inline std::string write_json_tree(const JsonNode& node, const JsonEdit& edit, bool& made) {
  switch (node.kind) {
    case JsonNode::Kind::literal:
      if (&node == edit.target) {
        made = true;
        return edit.replacement;
      }
      return node.text;
    case JsonNode::Kind::string:
      if (node.nested) {
        bool inner = false;
        std::string text = write_json_tree(*node.nested, edit, inner);
        if (inner) {
          made = true;
          std::string out;
          json::write_string(text, out);
          return out;
        }
      }
      return "\"" + node.text + "\"";
    case JsonNode::Kind::array: {
      std::string out = "[";
      for (std::size_t k = 0; k < node.items.size(); ++k) {
        if (k > 0) out += ',';
        out += write_json_tree(node.items[k], edit, made);
      }
      return out + "]";
    }
    case JsonNode::Kind::object: {
      std::string out = "{";
      for (std::size_t k = 0; k < node.members.size(); ++k) {
        const std::string member =
            "\"" + node.members[k].first + "\":" + write_json_tree(node.members[k].second, edit, made);
        if (k > 0) out += ',';
        out += member;
        if (&node == edit.target && k == edit.member && !edit.added.empty()) {
          made = true;
          out += ',' + edit.added;
        } else if (&node == edit.target && k == edit.member && edit.replacement.empty()) {
          made = true;
          out += ',' + member;
        }
      }
      return out + "}";
    }
  }
  return {};
}

inline std::string write_json_tree(const JsonNode& node, const JsonEdit& edit = {}) {
  bool made = false;
  return write_json_tree(node, edit, made);
}

}  // namespace bw::app::testing
