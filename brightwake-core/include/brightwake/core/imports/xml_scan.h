// A forgiving markup scanner for the XML-based logs: tags, matching end tags, children, attributes, text.
// No document tree and no validation; malformed markup yields fewer tags or elements, never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

struct XmlTag {
  // Local name as written (namespace prefix dropped); compare with xml_name_is, which folds ASCII case.
  // Empty for comments, CDATA, declarations, processing instructions and "<>".
  std::string_view name;
  // Element name and attributes without the slashes, trimmed; the inner text for the other kinds.
  std::string_view text;
  std::size_t start = 0;  // position of '<'
  std::size_t next = 0;   // position after '>'
  bool closing = false;
  bool self_closing = false;
};

struct XmlElement {
  std::string_view tag_text;
  std::string_view inner;
};

// Position of the '>' closing the tag whose '<' is at `open`, skipping quoted runs.
std::optional<std::size_t> find_tag_end(std::string_view text, std::size_t open);
std::optional<XmlTag> next_xml_tag(std::string_view text, std::size_t from);
// The tag at `lt` (a '<') when it is "<name>" or "</name>" with an ASCII name, as next_xml_tag reads it;
// false, with `tag` untouched, for any other tag.
bool read_bare_xml_tag(std::string_view text, std::size_t lt, XmlTag& tag);
// text.find(c, from), quicker when `c` is a few bytes on, as the next '<' or quote in markup usually is.
std::size_t xml_find_near(std::string_view text, char c, std::size_t from);
// Local name of a tag text, in ASCII lower case.
std::string xml_tag_local_name(std::string_view tag_text);
bool xml_name_is(std::string_view name, std::string_view lower_name);
std::optional<std::string> xml_attribute_value(std::string_view tag_text, std::string_view name);
// The same attribute as written, entities not decoded: a view into `tag_text`.
std::optional<std::string_view> xml_attribute_raw(std::string_view tag_text, std::string_view name);
// xml_attribute_raw of each wanted name (found[k] for wanted[k]) in one pass over the tag; `found` is as
// long as `wanted`.
void xml_attributes_raw(std::string_view tag_text, std::span<const std::string_view> wanted,
                        std::span<std::optional<std::string_view>> found);
std::string decode_xml_entities(std::string_view text);
// Text content with entities decoded and CDATA kept; untrimmed.
std::string xml_element_text(std::string_view markup);
// Stem of the last path component of a file name, or `fallback` when empty.
std::string file_stem_or_default(std::string_view file_name, std::string_view fallback);
// Base name of a path (text after the last '/' or '\'): logs never keep the user's folders.
std::string_view file_base_name(std::string_view file_name);

// One tokenisation of a text with every end tag matched to its opening tag (one stack per name), so the
// element searches below run in linear time whatever the nesting.
class XmlDocument {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit XmlDocument(std::string_view text);

  struct Range {
    std::size_t begin = 0;  // first tag index
    std::size_t end = 0;    // one past the last tag index
  };
  struct Element {
    std::size_t open = npos;
    std::size_t close = npos;  // npos for a self-closing element
    Range inner() const { return close == npos ? Range{open + 1, open + 1} : Range{open + 1, close}; }
  };

  std::string_view text() const { return text_; }
  const std::vector<XmlTag>& tags() const { return tags_; }
  Range all() const { return {0, tags_.size()}; }
  // Index of the end tag matching the opening tag at `index`, npos when none.
  std::size_t match(std::size_t index) const { return match_[index]; }

  std::string_view tag_text(const Element& e) const { return tags_[e.open].text; }
  std::string_view inner_markup(const Element& e) const;
  // Elements of that name anywhere in the range, outermost first, not descending into a found element.
  std::vector<Element> elements_named(Range range, std::string_view lower_name) const;
  std::optional<Element> first_element_named(Range range, std::string_view lower_name) const;
  // Direct children of that name.
  std::vector<Element> child_elements(Range range, std::string_view lower_name) const;
  std::optional<Element> first_child(Range range, std::string_view lower_name) const;
  // Trimmed text of the first direct child of that name; empty when none.
  std::string child_text(Range range, std::string_view lower_name) const;

 private:
  std::string_view text_;
  std::vector<XmlTag> tags_;
  std::vector<std::size_t> match_;
};

// Text-based forms of the searches (each tokenises the text it is given).
std::optional<std::pair<std::size_t, std::size_t>> find_xml_element_end(std::string_view text, const XmlTag& open);
std::vector<XmlElement> collect_xml_elements(std::string_view text, std::string_view name);
std::vector<XmlElement> xml_child_elements(std::string_view text, std::string_view name);
std::string xml_child_text(std::string_view text, std::string_view name);

}  // namespace bw::core
