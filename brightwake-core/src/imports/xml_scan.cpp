// Markup scanner of the XML-based readers: one tokenisation, end tags matched with a stack per name.
#include "brightwake/core/imports/xml_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bw::core {

// text.find(c, from) with a short look first: in markup the next '<' or quote is usually a few bytes on,
// where a compare of 16 bytes at a time beats a call to the general search.
std::size_t xml_find_near(std::string_view text, char c, std::size_t from) {
  constexpr std::size_t kNearBytes = 32;
  // `from` must not exceed text.size(), since the remaining length is computed below by unsigned
  // subtraction.
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  // A block is loaded only while 16 bytes remain, so no load reaches past the view. At most two
  // blocks are tried.
  for (const std::size_t near_end = from + kNearBytes; i < near_end && text.size() - i >= 16; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    // Bit k of the mask stands for byte k of the block, so the lowest set bit is the first match:
    // mask 0x48 has bit 3 lowest and gives i + 3.
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  // Handles what the blocks left over: with 20 bytes remaining, one block covers 16 and this loop
  // the last 4. Without SSE2 it does the whole near range.
  const std::size_t near_end = std::min(text.size(), from + kNearBytes);
  for (; i < near_end; ++i) {
    if (text[i] == c) return i;
  }
  // When the near range already reached the end there is nothing left to search.
  return near_end == text.size() ? std::string_view::npos : text.find(c, near_end);
}

namespace {

// Used between attributes. Unlike is_xml_trim_space it leaves out the vertical tab, so the two are
// not interchangeable.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Decodes one UTF-8 scalar at `i`; invalid bytes read as themselves with length 1.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  // Checks the bounds before reading, so a sequence cut off at the end of the text is treated as
  // malformed.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) { len = 1; return b; }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    len = 2;
    // For bytes C3 A9 this is 3 << 6 | 0x29 = 0xE9.
    return ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    len = 3;
    return ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    len = 4;
    return ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
  }
  // A malformed byte gives U+FFFD and length 1, so callers move on by one byte and cannot loop in
  // place.
  len = 1;
  return 0xFFFD;
}

// White space as bw::trim reads it, within ASCII.
constexpr bool is_xml_trim_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// bw::trim, without decoding when the ends it reaches are ASCII (then no wider white space can follow).
std::string_view trim_xml_text(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_xml_trim_space(text[begin])) ++begin;
  while (end > begin && is_xml_trim_space(text[end - 1])) --end;
  if (begin == end) return {};
  if (static_cast<unsigned char>(text[begin]) < 0x80 && static_cast<unsigned char>(text[end - 1]) < 0x80) {
    return text.substr(begin, end - begin);
  }
  // A non-ASCII end may be wider white space with more ASCII space behind it, so the full trim
  // starts again from the whole text.
  return bw::trim(text);
}

// First run of non-white-space characters, decoding UTF-8.
std::string_view xml_first_word(std::string_view text) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = 1;
    char32_t c = code_point_at(text, i, len);
    bool space = bw::is_unicode_white_space(c);
    // Leading white space is skipped until `start` is set; the first white space after that ends
    // the word.
    if (start == std::string_view::npos) {
      if (!space) start = i;
    } else if (space) {
      return text.substr(start, i - start);
    }
    i += len;
  }
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// Returns a view into tag_text with its letter case kept: the first word, without slashes at its
// ends and without a namespace prefix.
std::string_view local_name_view(std::string_view tag_text) {
  static constexpr auto kWordByte = [] {
    std::array<bool, 256> word{};
    for (int c = 0; c < 0x80; ++c) word[c] = !is_xml_trim_space(static_cast<char>(c));
    return word;
  }();
  // Common case in one pass: the first word is ASCII (so it holds no white space to trim) and its last
  // colon is noted on the way; the slashes stripped from its ends can never hide that colon.
  std::size_t end = 0;
  std::size_t after_colon = 0;
  while (end < tag_text.size() && kWordByte[static_cast<unsigned char>(tag_text[end])]) {
    if (tag_text[end] == ':') after_colon = end + 1;
    ++end;
  }
  // An empty first word or one stopped by a non-ASCII byte needs the decoding path below, as that
  // byte may be white space or part of the name.
  if (end > 0 && (end == tag_text.size() || is_xml_trim_space(tag_text[end]))) {
    std::size_t begin = 0;
    while (begin < end && tag_text[begin] == '/') ++begin;
    while (end > begin && tag_text[end - 1] == '/') --end;
    // For "/a:b/" the slashes leave 1 to 4 and the colon moves begin to 3, giving "b". For "a:"
    // begin meets end and the name is empty.
    begin = std::max(begin, after_colon);
    return tag_text.substr(begin, end - begin);
  }
  std::string_view word = xml_first_word(tag_text);
  while (!word.empty() && word.front() == '/') word.remove_prefix(1);
  while (!word.empty() && word.back() == '/') word.remove_suffix(1);
  word = trim_xml_text(word);
  std::size_t colon = word.rfind(':');
  if (colon != std::string_view::npos) word = word.substr(colon + 1);
  return word;
}

// The is_transparent member, together with std::equal_to<>, lets the map be searched with a
// string_view without building a string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// find_tag_end with the scan starting at `i`, past the '<'.
std::optional<std::size_t> tag_end_from(std::string_view text, std::size_t i) {
  // The bytes that end a plain run: '>' and the two quotes.
  static constexpr auto kStop = [] {
    std::array<bool, 256> stop{};
    stop['>'] = stop['"'] = stop['\''] = true;
    return stop;
  }();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!kStop[static_cast<unsigned char>(c)]) continue;
    if (c == '>') return i;
    // A quoted run ends at the same quote; a '>' inside it does not end the tag.
    const std::size_t close = xml_find_near(text, c, i + 1);
    // An unclosed quote means the tag has no end, even if a '>' follows somewhere.
    if (close == std::string_view::npos) return std::nullopt;
    // Stops on the closing quote and the loop's increment steps past it. Scanning a b="x>y"> from
    // 0 jumps from the quote at 4 to the one at 8 and returns 9.
    i = close;
  }
  return std::nullopt;
}

// "<name>", "</name>" and "<name attributes>" with an ASCII name, as nearly every tag is, read in one pass
// over the name into `tag`; false, with `tag` untouched, for any other tag. Where it reads a tag, it is the
// one the general reading gives.
bool read_plain_xml_tag(std::string_view text, std::size_t lt, XmlTag& tag, bool with_attributes) {
  // ASCII bytes other than white space, quotes, '>' and '/'.
  static constexpr auto kNameByte = [] {
    std::array<bool, 256> name{};
    for (int c = 0; c < 0x80; ++c) {
      name[c] = !is_xml_trim_space(static_cast<char>(c)) && c != '>' && c != '"' && c != '\'' && c != '/';
    }
    return name;
  }();
  const std::size_t n = text.size();
  std::size_t i = lt + 1;
  const bool closing = i < n && text[i] == '/';
  if (closing) ++i;
  const std::size_t name_begin = i;
  // Declarations, comments and processing instructions carry no element name and are left to the
  // general reading.
  if (i < n && (text[i] == '!' || text[i] == '?')) return false;
  std::size_t after_colon = name_begin;
  for (; i < n && kNameByte[static_cast<unsigned char>(text[i])]; ++i) {
    if (text[i] == ':') after_colon = i + 1;
  }
  // Either there is no name or the text ends inside it. Past this test text[i] is a readable byte.
  if (i == name_begin || i == n) return false;
  std::size_t gt = i;
  if (text[i] != '>') {
    // A name stopped by a slash, a quote or a non-ASCII byte is refused here too.
    if (!with_attributes || !is_xml_trim_space(text[i])) return false;
    // Attributes follow; the name holds no quote, so the tag's end is found from here.
    const std::optional<std::size_t> end = tag_end_from(text, i);
    if (!end) return false;
    // The byte at i is white space, so the end lies beyond it and *end - 1 is still inside the
    // tag.
    const char last = text[*end - 1];
    // A last byte that is white space, a slash or not ASCII would be trimmed or stripped.
    if (static_cast<unsigned char>(last) >= 0x80 || is_xml_trim_space(last) || last == '/') return false;
    gt = *end;
  }
  // The fields are written only after the last refusal, which keeps `tag` untouched on false. For
  // gpx:trk the name is "trk" while the text keeps the prefix.
  tag.name = text.substr(after_colon, i - after_colon);
  tag.text = text.substr(name_begin, gt - name_begin);
  tag.start = lt;
  tag.next = gt + 1;
  tag.closing = closing;
  tag.self_closing = false;
  return true;
}

}  // namespace

// Reads only tags that end right after the name. It does not check that text[lt] is '<', and false
// means no more than that this short form does not apply.
bool read_bare_xml_tag(std::string_view text, std::size_t lt, XmlTag& tag) {
  return read_plain_xml_tag(text, lt, tag, false);
}

// Takes the position of the '<' and returns that of the closing '>' itself, not the one after it.
std::optional<std::size_t> find_tag_end(std::string_view text, std::size_t open) {
  return tag_end_from(text, open + 1);
}

// The tag is built in place in the returned value (one named result on every path): copying a tag just
// written field by field would stall on store forwarding.
std::optional<XmlTag> next_xml_tag(std::string_view text, std::size_t from) {
  std::optional<XmlTag> result;
  if (from >= text.size()) return result;
  const std::size_t lt = xml_find_near(text, '<', from);
  if (lt == std::string_view::npos) return result;
  XmlTag& tag = result.emplace();
  if (read_plain_xml_tag(text, lt, tag, true)) return result;
  std::optional<std::size_t> gt = find_tag_end(text, lt);
  if (!gt) {
    // The tag was already emplaced for the quick reading, so it has to be removed to report that
    // none was found.
    result.reset();
    return result;
  }
  tag.start = lt;
  tag.next = *gt + 1;
  const std::string_view body = text.substr(lt + 1, *gt - lt - 1);
  // Other tags with plain ends: the trimming and slash stripping below would leave the body as it is.
  auto plain_end = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_xml_trim_space(c) && c != '/'; };
  if (!body.empty() && plain_end(body.back())) {
    const bool closing = body.front() == '/';
    const std::string_view rest = closing ? body.substr(1) : body;
    if (!rest.empty() && plain_end(rest.front()) && rest.front() != '!' && rest.front() != '?') {
      // The last byte is not a slash, so the tag cannot be self-closing and that flag keeps its
      // initial value.
      tag.closing = closing;
      tag.text = rest;
      tag.name = local_name_view(rest);
      return result;
    }
  }
  std::string_view inner = trim_xml_text(body);
  // Only the text is set. The name stays empty, which is how XmlDocument and find_xml_element_end
  // recognise such tags and pass over them.
  if (!inner.empty() && (inner.front() == '!' || inner.front() == '?')) {
    tag.text = inner;
    return result;
  }
  tag.closing = !inner.empty() && inner.front() == '/';
  while (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
  inner = trim_xml_text(inner);
  // Must be read before the trailing slashes are removed. "br /" becomes self-closing with text
  // "br"; an end tag is never marked so, even with a slash at its end.
  tag.self_closing = !tag.closing && !inner.empty() && inner.back() == '/';
  while (!inner.empty() && inner.back() == '/') inner.remove_suffix(1);
  tag.text = trim_xml_text(inner);
  tag.name = local_name_view(tag.text);
  return result;
}

std::string xml_tag_local_name(std::string_view tag_text) {
  return ascii_lower(local_name_view(tag_text));
}

// Only `name` is folded, so lower_name must already be lower case: "Trk" matches "trk", but
// nothing matches a wanted "Trk".
bool xml_name_is(std::string_view name, std::string_view lower_name) {
  if (name.size() != lower_name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower_char(name[i]) != lower_name[i]) return false;
  }
  return true;
}

std::optional<std::string> xml_attribute_value(std::string_view tag_text, std::string_view wanted_name) {
  std::optional<std::string_view> raw = xml_attribute_raw(tag_text, wanted_name);
  // An absent attribute gives an empty optional, whereas one with an empty value gives an empty
  // string.
  if (!raw) return std::nullopt;
  return decode_xml_entities(*raw);
}

std::optional<std::string_view> xml_attribute_raw(std::string_view tag_text, std::string_view wanted) {
  std::optional<std::string_view> found;
  // One name is treated as a list of one, so single and multiple lookups follow the same rules.
  xml_attributes_raw(tag_text, std::span<const std::string_view>(&wanted, 1), std::span(&found, 1));
  return found;
}

void xml_attributes_raw(std::string_view tag_text, std::span<const std::string_view> wanted,
                        std::span<std::optional<std::string_view>> found) {
  // `found` runs parallel to `wanted` and needs at least as many elements. Clearing it first means
  // results of an earlier call cannot remain.
  for (auto& f : found) f.reset();
  // Skip the element name: everything up to the first white-space character.
  std::size_t i = 0;
  bool found_space = false;
  while (i < tag_text.size()) {
    if (static_cast<unsigned char>(tag_text[i]) < 0x80) {
      // ASCII white space is Unicode white space too.
      if (is_xml_trim_space(tag_text[i])) {
        found_space = true;
        break;
      }
      ++i;
      continue;
    }
    std::size_t len = 1;
    char32_t c = code_point_at(tag_text, i, len);
    if (bw::is_unicode_white_space(c)) {
      found_space = true;
      break;
    }
    i += len;
  }
  // A tag without white space has only a name, hence no attributes.
  if (!found_space) return;
  std::size_t missing = wanted.size();
  const std::size_t n = tag_text.size();
  // Ends as soon as every wanted name has a value, leaving the rest of the tag unread.
  while (i < n && missing > 0) {
    while (i < n && is_xml_space(tag_text[i])) ++i;
    std::size_t name_start = i;
    while (i < n && !is_xml_space(tag_text[i]) && tag_text[i] != '/' && tag_text[i] != '=') ++i;
    if (i == name_start) {
      // Steps over a stray '/' or '='; without this the loop would stay at the same position.
      if (i < n) ++i;
      continue;
    }
    std::string_view attr = tag_text.substr(name_start, i - name_start);
    std::size_t colon = attr.rfind(':');
    // The prefix is dropped, so xlink:href answers to "href".
    if (colon != std::string_view::npos) attr = attr.substr(colon + 1);
    while (i < n && is_xml_space(tag_text[i])) ++i;
    // An attribute without a value is passed over, and the byte reached here starts the next name.
    if (i >= n || tag_text[i] != '=') continue;
    ++i;
    while (i < n && is_xml_space(tag_text[i])) ++i;
    // An unquoted value is not taken. In a=5 b="x" the 5 is next read as a name without '=', and
    // then b is found as usual.
    if (i >= n || (tag_text[i] != '"' && tag_text[i] != '\'')) continue;
    char quote = tag_text[i];
    std::size_t value_start = i + 1;
    std::size_t value_end = xml_find_near(tag_text, quote, value_start);
    // A value whose closing quote is missing runs to the end of the tag text.
    if (value_end == std::string_view::npos) value_end = n;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      // The first occurrence in the tag wins. The search does not stop at a match, so a name
      // listed twice in `wanted` is filled in both places.
      if (!found[k] && ascii_iequals(attr, wanted[k])) {
        found[k] = tag_text.substr(value_start, value_end - value_start);
        --missing;
      }
    }
    i = value_end == n ? n : value_end + 1;
  }
}

std::string decode_xml_entities(std::string_view text) {
  // One pass is equivalent to the five ordered replacements: "&amp;" is the only one that yields '&'
  // and no other entity contains '&' after its first character.
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // Decoded output is never read again: "&amp;lt;" gives "&lt;" and not "<". Anything but the
    // five names, numeric references included, keeps its '&' and is copied as it stands.
    std::string_view rest = text.substr(amp);
    if (rest.starts_with("&quot;")) { out.push_back('"'); i = amp + 6; }
    else if (rest.starts_with("&apos;")) { out.push_back('\''); i = amp + 6; }
    else if (rest.starts_with("&lt;")) { out.push_back('<'); i = amp + 4; }
    else if (rest.starts_with("&gt;")) { out.push_back('>'); i = amp + 4; }
    else if (rest.starts_with("&amp;")) { out.push_back('&'); i = amp + 5; }
    else { out.push_back('&'); i = amp + 1; }
  }
  return out;
}

// Joins the text of the element and of everything nested in it, dropping the tags. Entities are
// decoded piece by piece, but CDATA content is copied without decoding.
std::string xml_element_text(std::string_view markup) {
  std::string out;
  std::size_t pos = 0;
  bool cdata_end_missing = false;
  while (pos <= markup.size()) {
    std::size_t lt = markup.find('<', pos);
    if (lt == std::string_view::npos) {
      out += decode_xml_entities(markup.substr(pos));
      break;
    }
    out += decode_xml_entities(markup.substr(pos, lt - pos));
    if (!cdata_end_missing && markup.substr(lt).starts_with("<![CDATA[")) {
      std::size_t close = markup.find("]]>", lt + 9);
      if (close != std::string_view::npos) {
        out.append(markup.substr(lt + 9, close - lt - 9));
        pos = close + 3;
        continue;
      }
      // If no end marker follows this point, none follows a later one either. The flag saves
      // searching to the end again for each further opening, which is then read as an ordinary
      // tag.
      cdata_end_missing = true;
    }
    std::optional<std::size_t> gt = find_tag_end(markup, lt);
    if (!gt) {
      // A '<' with no tag end is kept as text along with all that follows it.
      out += decode_xml_entities(markup.substr(lt));
      break;
    }
    pos = *gt + 1;
  }
  return out;
}

std::string_view file_base_name(std::string_view file_name) {
  // Both separators count on every platform, so a path written on Windows is also cut correctly
  // elsewhere.
  std::size_t slash = file_name.find_last_of("/\\");
  return slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
}

std::string file_stem_or_default(std::string_view file_name, std::string_view fallback) {
  std::string_view stem = bw::trim(file_base_name(file_name));
  std::size_t dot = stem.rfind('.');
  // Only the last extension goes: "a.tar.gz" gives "a.tar". For ".gpx" nothing remains and the
  // fallback is used.
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  stem = bw::trim(stem);
  return std::string(stem.empty() ? fallback : stem);
}

// Tags and markup are views into the caller's text, which must outlive the document and anything
// taken from it.
XmlDocument::XmlDocument(std::string_view text) : text_(text) {
  std::size_t pos = 0;
  while (auto tag = next_xml_tag(text_, pos)) {
    pos = tag->next;
    tags_.push_back(*tag);
  }
  match_.assign(tags_.size(), npos);
  // One stack per name tolerates crossed nesting: in the order a, b, /a, /b both pairs still
  // match, where a single stack would fail.
  std::unordered_map<std::string, std::vector<std::size_t>, NameHash, std::equal_to<>> open_by_name;
  std::string key;
  for (std::size_t i = 0; i < tags_.size(); ++i) {
    const XmlTag& tag = tags_[i];
    // Nameless and self-closing tags keep npos in match_ and do not disturb the stacks.
    if (tag.name.empty() || (!tag.closing && tag.self_closing)) continue;
    key.assign(tag.name);
    for (char& c : key) c = ascii_lower_char(c);
    auto it = open_by_name.find(std::string_view(key));
    if (tag.closing) {
      // An end tag with no open partner is ignored.
      if (it != open_by_name.end() && !it->second.empty()) {
        // Pairs with the most recent open tag of that name. For a, a, /a the second a gets 2 and
        // the first keeps npos. The end tag's own entry also stays npos.
        match_[it->second.back()] = i;
        it->second.pop_back();
      }
    } else {
      if (it == open_by_name.end()) it = open_by_name.emplace(key, std::vector<std::size_t>{}).first;
      it->second.push_back(i);
    }
  }
}

std::string_view XmlDocument::inner_markup(const Element& e) const {
  // A self-closing element has no end tag and so no content.
  if (e.close == npos) return {};
  std::size_t from = tags_[e.open].next;
  return text_.substr(from, tags_[e.close].start - from);
}

// The range is half-open and counts tags, not characters. Elements are found at any depth, but not
// inside another element of the same name.
std::vector<XmlDocument::Element> XmlDocument::elements_named(Range range, std::string_view lower_name) const {
  std::vector<Element> out;
  std::size_t i = range.begin;
  while (i < range.end) {
    const XmlTag& tag = tags_[i];
    if (tag.closing || tag.name.empty() || !xml_name_is(tag.name, lower_name)) {
      ++i;
      continue;
    }
    if (tag.self_closing) {
      out.push_back({i, npos});
      ++i;
    } else if (match_[i] != npos && match_[i] < range.end) {
      out.push_back({i, match_[i]});
      // Resumes after the end tag, which is what leaves out nested elements of the same name.
      i = match_[i] + 1;
    } else {
      // A tag that is never closed, or closed beyond the range, is not reported, but the tags
      // after it are still examined.
      ++i;
    }
  }
  return out;
}

// Gives the same element as the first entry of elements_named, without collecting the others.
std::optional<XmlDocument::Element> XmlDocument::first_element_named(Range range, std::string_view lower_name) const {
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const XmlTag& tag = tags_[i];
    if (tag.closing || tag.name.empty() || !xml_name_is(tag.name, lower_name)) continue;
    if (tag.self_closing) return Element{i, npos};
    if (match_[i] != npos && match_[i] < range.end) return Element{i, match_[i]};
  }
  return std::nullopt;
}

std::vector<XmlDocument::Element> XmlDocument::child_elements(Range range, std::string_view lower_name) const {
  std::vector<Element> out;
  std::size_t i = range.begin;
  while (i < range.end) {
    const XmlTag& tag = tags_[i];
    if (tag.closing || tag.name.empty()) {
      ++i;
      continue;
    }
    bool wanted = xml_name_is(tag.name, lower_name);
    if (tag.self_closing) {
      if (wanted) out.push_back({i, npos});
      ++i;
    } else if (match_[i] != npos && match_[i] < range.end) {
      if (wanted) out.push_back({i, match_[i]});
      // Jumps over every matched element, wanted or not, so only the top level of the range is
      // seen.
      i = match_[i] + 1;
    } else {
      // An unmatched tag hides nothing: the tags after it are treated as if they stood on its own
      // level.
      ++i;
    }
  }
  return out;
}

// Walks like child_elements but stops at the first hit; a change to the skipping rules has to be
// made in both.
std::optional<XmlDocument::Element> XmlDocument::first_child(Range range, std::string_view lower_name) const {
  std::size_t i = range.begin;
  while (i < range.end) {
    const XmlTag& tag = tags_[i];
    if (tag.closing || tag.name.empty()) {
      ++i;
      continue;
    }
    bool wanted = xml_name_is(tag.name, lower_name);
    if (tag.self_closing) {
      if (wanted) return Element{i, npos};
      ++i;
    } else if (match_[i] != npos && match_[i] < range.end) {
      if (wanted) return Element{i, match_[i]};
      i = match_[i] + 1;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string XmlDocument::child_text(Range range, std::string_view lower_name) const {
  auto child = first_child(range, lower_name);
  // A missing child and an empty one both give an empty string; use first_child where the
  // difference matters.
  if (!child) return {};
  return std::string(bw::trim(xml_element_text(inner_markup(*child))));
}

// Works on the text directly, without building an XmlDocument, and returns the start of the
// matching end tag and the position after it. `open` is taken as an opened element; its
// self_closing flag is not consulted.
std::optional<std::pair<std::size_t, std::size_t>> find_xml_element_end(std::string_view text, const XmlTag& open) {
  std::string name = xml_tag_local_name(open.text);
  std::size_t depth = 1;
  std::size_t pos = open.next;
  while (auto tag = next_xml_tag(text, pos)) {
    pos = tag->next;
    if (tag->name.empty() || !xml_name_is(tag->name, name)) continue;
    if (tag->closing) {
      // Each inner start tag of the same name raises the depth, so in a, a, /a, /a the first end
      // tag lowers it from 2 to 1 and the second is returned.
      if (depth == 1) return std::pair{tag->start, tag->next};
      --depth;
    } else if (!tag->self_closing) {
      ++depth;
    }
  }
  return std::nullopt;
}

namespace {

std::vector<XmlElement> to_elements(const XmlDocument& doc, const std::vector<XmlDocument::Element>& found) {
  std::vector<XmlElement> out;
  out.reserve(found.size());
  for (const auto& e : found) out.push_back({doc.tag_text(e), doc.inner_markup(e)});
  return out;
}

}  // namespace

// Scans the whole text on every call, as do the two functions below. Several lookups in one text
// are cheaper on a single XmlDocument.
std::vector<XmlElement> collect_xml_elements(std::string_view text, std::string_view name) {
  XmlDocument doc(text);
  // The name is lowered here because the document's lookups expect lower case.
  return to_elements(doc, doc.elements_named(doc.all(), ascii_lower(name)));
}

std::vector<XmlElement> xml_child_elements(std::string_view text, std::string_view name) {
  XmlDocument doc(text);
  return to_elements(doc, doc.child_elements(doc.all(), ascii_lower(name)));
}

std::string xml_child_text(std::string_view text, std::string_view name) {
  XmlDocument doc(text);
  return doc.child_text(doc.all(), ascii_lower(name));
}

}  // namespace bw::core
