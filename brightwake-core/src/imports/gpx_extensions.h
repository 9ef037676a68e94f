// The extension values of GPX track points: the names each fixed value reads, the keys of the extra
// values and their reading from a point's extensions element, over either the whole document's tags or
// the tags streamed for one point. Part of the GPX reader alone (gpx.cpp), hence file-local.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/xml_scan.h"
#include "brightwake/core/text/line_split.h"

namespace bw::core {
namespace {

constexpr std::string_view kSogNames[] = {"speed", "sog", "boatspeed", "boat_speed"};
constexpr std::string_view kCogNames[] = {"course", "cog", "heading", "track"};
constexpr std::string_view kHrNames[] = {"hr", "heartrate", "heart_rate"};
constexpr std::string_view kCadNames[] = {"cad", "cadence"};
constexpr std::string_view kAtempNames[] = {"atemp", "airtemp", "air_temperature"};
constexpr std::string_view kWtempNames[] = {"wtemp", "water_temperature"};

// The names of each extension value a point reads, in the order they are read.
enum ExtensionGroup : std::int8_t { kSog, kCog, kHr, kCad, kAtemp, kWtemp, kGroups, kNoGroup = -1 };
constexpr std::span<const std::string_view> kGroupNames[kGroups] = {kSogNames, kCogNames,   kHrNames,
                                                                    kCadNames, kAtempNames, kWtempNames};

bool is_known_extension_name(std::string_view key) {
  for (auto names : kGroupNames) {
    if (std::find(names.begin(), names.end(), key) != names.end()) return true;
  }
  return false;
}

// The group whose name a tag has (names compare ASCII case-insensitively), if any.
ExtensionGroup extension_group(std::string_view tag_name) {
  for (int g = 0; g < kGroups; ++g) {
    for (std::string_view n : kGroupNames[g]) {
      if (xml_name_is(tag_name, n)) return static_cast<ExtensionGroup>(g);
    }
  }
  return kNoGroup;
}

// Text of an element's inner markup handed to `use`; markup without tags or entities is its own text, so the
// common case reads in place without a copy.
template <class Use>
auto with_element_text(std::string_view markup, Use use) {
  const bool plain = std::none_of(markup.begin(), markup.end(), [](char c) { return c == '<' || c == '&'; });
  if (plain) return use(markup);
  const std::string text = xml_element_text(markup);
  return use(std::string_view(text));
}

bool is_trim_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// a == b for the short names and literals of markup, compared in line rather than through a library call.
bool gpx_same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// parse_finite_number_cell without its Unicode trimming when the number's ends are plain ASCII (no quote,
// no byte that could start wider white space), which is every ordinary file.
std::optional<double> number_text(std::string_view text) {
  if (auto plain = parse_plain_decimal(text)) return plain;
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_trim_space(text[begin])) ++begin;
  while (end > begin && is_trim_space(text[end - 1])) --end;
  auto plain_end = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '"'; };
  if (begin == end || !plain_end(text[begin]) || !plain_end(text[end - 1])) return parse_finite_number_cell(text);
  std::optional<double> value = parse_decimal_number(text.substr(begin, end - begin));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> markup_number(std::string_view markup) {
  // A plain number is its own text.
  if (auto plain = parse_plain_decimal(markup)) return plain;
  return with_element_text(markup, number_text);
}

template <class Doc>
std::optional<double> element_number(const Doc& doc, const XmlDocument::Element& e) {
  return markup_number(doc.inner_markup(e));
}

// Extra extension values keyed by cleaned local name, appended to one flat list for all points.
struct ExtensionValue {
  std::uint32_t point = 0;
  std::uint32_t key = 0;
  double value = 0;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What reading a point needs to know of an element name, worked out once per distinct name.
struct ExtensionName {
  std::string cleaned;  // clean_csv_header of the name
  ExtensionGroup group = kNoGroup;
  bool known = false;  // the cleaned key is one of the names the fixed columns read
};

// Extension keys in order of first sight, and the facts of each element name met, kept so that
// reading a point allocates nothing once its names have been seen.
class ExtensionKeys {
 public:
  ExtensionKeys() = default;
  // Moving keeps the map's nodes, which the recent entries point to; a copy would not.
  ExtensionKeys(ExtensionKeys&&) = default;
  ExtensionKeys& operator=(ExtensionKeys&&) = default;
  ExtensionKeys(const ExtensionKeys&) = delete;
  ExtensionKeys& operator=(const ExtensionKeys&) = delete;

  std::uint32_t id_of(std::string_view key) {
    if (auto it = ids_.find(key); it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(names_.size());
    ids_.emplace(std::string(key), id);
    names_.emplace_back(key);
    return id;
  }
  // The facts of a tag name; the reference stays valid as long as these keys. The few names of the
  // last points are compared first: a track repeats them on every point.
  const ExtensionName& name(std::string_view tag_name) {
    for (const auto* entry : recent_) {
      if (entry != nullptr && gpx_same_text(entry->first, tag_name)) return entry->second;
    }
    auto it = facts_.find(tag_name);
    if (it == facts_.end()) {
      ExtensionName facts;
      facts.cleaned = clean_csv_header(tag_name);
      facts.group = extension_group(tag_name);
      facts.known = is_known_extension_name(facts.cleaned);
      it = facts_.emplace(std::string(tag_name), std::move(facts)).first;
    }
    recent_[next_recent_] = &*it;
    next_recent_ = (next_recent_ + 1) % std::size(recent_);
    return it->second;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> ids_;
  std::vector<std::string> names_;
  // Map nodes stay where they are, so the recent entries point into the map.
  std::unordered_map<std::string, ExtensionName, TextHash, std::equal_to<>> facts_;
  const std::pair<const std::string, ExtensionName>* recent_[8] = {};
  std::size_t next_recent_ = 0;
};

// Judges every element of the extensions range children first (post order), with an explicit stack in
// place of recursion so deep nesting cannot exhaust the call stack. Leaves with a number become values;
// containers and the known names never do; the first value of a key within one point stays.
struct OpenExtension {
  std::size_t open;
  std::size_t close;
  std::string_view key;
  bool known;
  bool container;
};

// `names` holds the facts of each tag of the range, null for all but opening tags.
template <class Doc>
void collect_gpx_extension_values(const Doc& doc, XmlDocument::Range range, std::span<const ExtensionName* const> names,
                                  std::uint32_t point, ExtensionKeys& keys, std::vector<ExtensionValue>& out,
                                  std::vector<OpenExtension>& stack) {
  using Open = OpenExtension;
  const std::size_t first_of_point = out.size();
  stack.clear();
  const auto& tags = doc.tags();
  for (std::size_t i = range.begin; i < range.end; ++i) {
    if (!stack.empty() && i == stack.back().close) {
      const Open done = stack.back();
      stack.pop_back();
      if (done.known || done.container) continue;
      std::uint32_t id = keys.id_of(done.key);
      bool seen = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first_of_point), out.end(),
                              [&](const ExtensionValue& v) { return v.key == id; });
      if (seen) continue;
      if (auto number = element_number(doc, XmlDocument::Element{done.open, done.close})) {
        out.push_back({point, id, *number});
      }
      continue;
    }
    const XmlTag& tag = tags[i];
    if (!stack.empty() && !tag.closing && !tag.name.empty()) stack.back().container = true;
    if (tag.closing || tag.name.empty() || tag.self_closing) continue;
    const ExtensionName& name = *names[i - range.begin];
    if (name.cleaned.empty()) continue;
    std::size_t close = doc.match(i);
    std::size_t limit = stack.empty() ? range.end : stack.back().close;
    if (close == XmlDocument::npos || close >= limit) continue;
    stack.push_back({i, close, name.cleaned, name.known, false});
  }
}

// First number under one of the names anywhere in the range; an element of a wanted name without a number
// is skipped whole.
template <class Doc, class Wanted>
std::optional<double> gpx_extension_number_where(const Doc& doc, XmlDocument::Range range, Wanted has_wanted_name) {
  const auto& tags = doc.tags();
  std::size_t i = range.begin;
  while (i < range.end) {
    const XmlTag& tag = tags[i];
    bool wanted = !tag.closing && !tag.self_closing && !tag.name.empty() && has_wanted_name(i, tag);
    if (!wanted) {
      ++i;
      continue;
    }
    std::size_t m = doc.match(i);
    if (m == XmlDocument::npos || m >= range.end) {
      ++i;
      continue;
    }
    if (auto number = element_number(doc, XmlDocument::Element{i, m})) return number;
    i = m + 1;
  }
  return std::nullopt;
}

template <class Doc>
std::optional<double> gpx_extension_number_in(const Doc& doc, XmlDocument::Range range,
                                              std::span<const std::string_view> lower_names) {
  return gpx_extension_number_where(doc, range, [&](std::size_t, const XmlTag& tag) {
    return std::any_of(lower_names.begin(), lower_names.end(),
                       [&](std::string_view n) { return xml_name_is(tag.name, n); });
  });
}

// The tags inside one trkpt's extensions element, gathered while streaming and matched by nesting; the
// positions index the whole text. Reused from point to point so reading allocates nothing per point.
class ExtensionTags {
 public:
  explicit ExtensionTags(std::string_view text) : text_(text) {}

  void clear() {
    tags_.clear();
    match_.clear();
  }
  std::size_t add(const XmlTag& tag) {
    tags_.push_back(tag);
    match_.push_back(XmlDocument::npos);
    return tags_.size() - 1;
  }
  // Matches the opening tag at `open` with the tag added last.
  void close(std::size_t open) { match_[open] = tags_.size() - 1; }

  const std::vector<XmlTag>& tags() const { return tags_; }
  std::size_t match(std::size_t index) const { return match_[index]; }
  XmlDocument::Range all() const { return {0, tags_.size()}; }
  std::string_view inner_markup(const XmlDocument::Element& e) const {
    if (e.close == XmlDocument::npos) return {};
    std::size_t from = tags_[e.open].next;
    return text_.substr(from, tags_[e.close].start - from);
  }

 private:
  std::string_view text_;
  std::vector<XmlTag> tags_;
  std::vector<std::size_t> match_;
};

}  // namespace
}  // namespace bw::core
