// JSON text reader: tokens and structure, Values, skipping, parts and positions, with the refusal
// texts of the contracts. Strings, numbers and long runs of numbers have files of their own.
#include "brightwake/json/reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "reader_internal.h"

namespace bw::json {

using namespace reader_detail;

bool TextReader::fail_here(std::string message) {
  message_ = std::move(message);
  error_index_ = pos_;
  return false;
}

bool TextReader::fail_at_next(std::string message) {
  message_ = std::move(message);
  error_index_ = std::min(text_.size(), pos_ + 1);
  return false;
}

namespace {

// The line breaks in [from, to) added to `count`, and where the last one ends into `line_start`,
// found with memchr: a refusal deep in a text of a hundred megabytes on one line names its place at once.
void add_line_breaks(std::string_view text, std::size_t from, std::size_t to, std::size_t& count,
                     std::size_t& line_start) {
  const char* const base = text.data();
  for (const char* at = base + from; at < base + to;) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(base + to - at));
    if (found == nullptr) break;
    at = static_cast<const char*>(found) + 1;
    ++count;
    line_start = static_cast<std::size_t>(at - base);
  }
}

}  // namespace

TextReader::LineBreaks TextReader::line_breaks_before(std::size_t end) const {
  LineBreaks breaks;
  end = std::min(end, text_.size());
  std::size_t from = 0;
  for (const auto& [begin, rewritten_end] : rewritten_) {
    if (begin >= end) break;
    add_line_breaks(text_, from, begin, breaks.count, breaks.line_start);
    from = std::max(from, rewritten_end);
  }
  if (from < end) add_line_breaks(text_, from, end, breaks.count, breaks.line_start);
  return breaks;
}

std::size_t TextReader::error_line() const { return line_breaks_before(error_index_).count + 1; }

std::size_t TextReader::error_column() const { return error_index_ - line_breaks_before(error_index_).line_start; }

std::string TextReader::error_text() const {
  std::string s = message_;
  s += " at line ";
  write_u64(error_line(), s);
  s += " column ";
  write_u64(error_column(), s);
  return s;
}

bool TextReader::take_budget() {
  if (rules_.budget <= 1) return fail_at_next("recursion limit exceeded");
  --rules_.budget;
  return true;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

bool TextReader::invalid_type(std::string_view expected) {
  int c = peek_token();
  std::string found;
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string ";
      write_string(s, found);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      found = found_of(n);
    }
  }
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  return fail_here(std::move(m));
}

bool TextReader::begin_array(std::string_view expected) {
  int c = peek_token();
  if (c == '[') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::begin_object(std::string_view expected) {
  int c = peek_token();
  if (c == '{') {
    if (!take_budget()) return false;
    ++pos_;
    return true;
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

bool TextReader::next_element(bool& first, bool& has) {
  int c = peek_token();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
    if (c == ']') return fail_at_next("trailing comma");
    if (c < 0) return eof_value();
    has = true;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  if (!first) return fail_at_next("expected `,` or `]`");
  first = false;
  has = true;
  return true;
}

bool TextReader::skip_rest_of_array(std::size_t& count, bool first) {
  for (;;) {
    bool has = false;
    if (!next_element(first, has)) return false;
    if (!has) return end_array();
    if (!skip_value()) return false;
    ++count;
  }
}

bool TextReader::end_array() {
  int c = peek_token();
  if (c == ']') {
    ++pos_;
    ++rules_.budget;
    return true;
  }
  if (c == ',') {
    ++pos_;
    if (peek_token() == ']') return fail_at_next("trailing comma");
    return fail_at_next("trailing characters");
  }
  if (c < 0) return fail_at_next("EOF while parsing a list");
  return fail_at_next("expected `,` or `]`");
}

bool TextReader::next_key(bool& first, bool& has, std::string_view& key) {
  int c = peek_token();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
  } else if (c < 0) {
    return fail_at_next("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    return fail_at_next("expected `,` or `}`");
  }
  if (c == '"') {
    ++pos_;
    has = true;
    return parse_string(key);
  }
  if (c == '}') return fail_at_next("trailing comma");
  if (c < 0) return eof_value();
  return fail_at_next("key must be a string");
}

bool TextReader::member_colon() {
  int c = peek_token();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

bool TextReader::end_object() {
  int c = peek_token();
  if (c == '}') {
    ++pos_;
    ++rules_.budget;
    return true;
  }
  if (c == ',') return fail_at_next("trailing comma");
  if (c < 0) return fail_at_next("EOF while parsing an object");
  return fail_at_next("trailing characters");
}

bool TextReader::read_bool(bool& out) {
  int c = peek_token();
  if (c == 't') {
    ++pos_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return parse_ident("alse");
  }
  if (c < 0) return eof_value();
  return invalid_type("a boolean");
}

bool TextReader::read_null_if_present(bool& is_null) {
  is_null = peek_token() == 'n';
  if (!is_null) return true;
  ++pos_;
  return parse_ident("ull");
}

bool TextReader::read_unit(std::string_view expected) {
  int c = peek_token();
  if (c == 'n') {
    ++pos_;
    return parse_ident("ull");
  }
  if (c < 0) return eof_value();
  return invalid_type(expected);
}

namespace {
// Elements an array gathers on the reader's element stack before it goes on in a vector of its own:
// short arrays are sized once, long ones are not moved a second time.
constexpr std::size_t kStackedArrayElements = 32;
}  // namespace

bool TextReader::read_value(Value& out) {
  int c = peek_token();
  switch (c) {
    case -1: return eof_value();
    case 'n':
      ++pos_;
      out = Value();
      return parse_ident("ull");
    case 't':
      ++pos_;
      out = Value(true);
      return parse_ident("rue");
    case 'f':
      ++pos_;
      out = Value(false);
      return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string(s)) return false;
      if (is_long_scratch(s)) {
        out = Value(std::exchange(scratch_, std::string()));
      } else if (writable_ != nullptr && s.size() >= kHandedOverStringBytes) {
        out = Value::lent(s);
      } else {
        out = Value(s);
      }
      return true;
    }
    case '[': {
      if (!take_budget()) return false;
      ++pos_;
      // The first elements gather on the element stack; a long array goes on in a vector of its own.
      const std::size_t base = element_stack_.size();
      Array long_array;
      std::vector<std::uint8_t> packed;
      bool packing = pack_bytes_;
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        if (packing) {
          if (take_byte_run(packed)) continue;
          // Another element: the bytes so far become Values and the array is read as usual.
          packing = false;
          if (!packed.empty()) {
            long_array.reserve(packed.size() + 1);
            for (std::uint8_t b : packed) long_array.emplace_back(std::uint64_t{b});
            packed = {};
          }
        }
        if (long_array.empty() && element_stack_.size() - base < kStackedArrayElements) {
          // A container is read aside: reading it may move the stacks.
          const int e = peek_token();
          if (e == '[' || e == '{') {
            Value v;
            if (!read_value(v)) return false;
            element_stack_.push_back(std::move(v));
          } else if (!read_value(element_stack_.emplace_back())) {
            return false;
          }
          continue;
        }
        if (long_array.empty()) {
          long_array.reserve(2 * kStackedArrayElements);
          long_array.assign(std::make_move_iterator(element_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                            std::make_move_iterator(element_stack_.end()));
          element_stack_.resize(base);
        }
        long_array.emplace_back();
        if (!read_value(long_array.back())) return false;
      }
      if (!end_array()) return false;
      if (packing) {
        out = Value(PackedBytes{std::move(packed)});
      } else if (!long_array.empty()) {
        out = Value(std::move(long_array));
      } else {
        Array a(std::make_move_iterator(element_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
                std::make_move_iterator(element_stack_.end()));
        element_stack_.resize(base);
        out = Value(std::move(a));
      }
      return true;
    }
    case '{': {
      if (!take_budget()) return false;
      ++pos_;
      const std::size_t base = member_stack_.size();
      bool first = true, has = false;
      std::string_view key;
      for (;;) {
        if (!next_key(first, has, key)) return false;
        if (!has) break;
        member_stack_.emplace_back().key.append(key.data(), key.size());
        // Compact text has the colon right after the key.
        if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        else if (!member_colon()) return false;
        const int m = peek_token();
        if (m == '[' || m == '{') {
          Value v;
          if (!read_value(v)) return false;
          member_stack_.back().value = std::move(v);
        } else if (!read_value(member_stack_.back().value)) {
          return false;
        }
      }
      if (!end_object()) return false;
      const std::span<Member> members(member_stack_.data() + base, member_stack_.size() - base);
      out = rules_.document_order ? Value::in_document_order(members) : Value(Object::take_members(members));
      member_stack_.resize(base);
      return true;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      if (!read_number(n)) return false;
      switch (n.kind) {
        case Kind::unsigned_integer: out = Value(n.u); break;
        case Kind::signed_integer: out = Value(n.i); break;
        default: out = Value(n.f);
      }
      return true;
    }
  }
}

// The keys of the objects open along a walk, each object's after its parent's: views into the text,
// or into `unescaped` for a key with escapes (a key's own text, not the scratch buffer it was read into).
struct TextReader::KeyNotes {
  struct Key {
    std::string_view text;
    // Its length and three of its bytes in one word: two keys that differ mostly differ there.
    std::uint64_t tag;
  };
  std::vector<Key> keys;
  std::deque<std::string> unescaped;
  bool repeated = false;

  // Objects up to this many keys are compared key with key; larger ones sorted.
  static constexpr std::size_t kComparedInPairs = 16;

  void note(std::string_view key) {
    std::uint64_t tag = key.size();
    if (!key.empty()) {
      const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])); };
      tag |= byte(0) << 40 | byte(key.size() / 2) << 48 | byte(key.size() - 1) << 56;
    }
    keys.push_back(Key{key, tag});
  }

  // Whether the keys from `first` on (one object's) name one twice.
  bool twice_from(std::size_t first) const {
    const std::span<const Key> object(keys.data() + first, keys.size() - first);
    if (object.size() <= kComparedInPairs) {
      for (std::size_t i = 1; i < object.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (object[i].tag == object[j].tag && object[i].text == object[j].text) return true;
        }
      }
      return false;
    }
    std::vector<std::string_view> sorted;
    sorted.reserve(object.size());
    for (const Key& key : object) sorted.push_back(key.text);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  }
};

bool TextReader::drop_value() {
  if (rules_.checked) return skip_checked_value();
  return drop_value(nullptr);
}

bool TextReader::drop_value_noting_repeated_keys(bool& repeated) {
  if (!key_notes_) key_notes_ = {new KeyNotes, [](KeyNotes* notes) { delete notes; }};
  KeyNotes& notes = *key_notes_;
  notes.keys.clear();
  notes.unescaped.clear();
  notes.repeated = false;
  if (!drop_value(&notes)) return false;
  repeated = notes.repeated;
  return true;
}

// A compact scalar right at the position, taken whole where nothing in it can be refused: a short
// plain string, or a number of at most 18 integer digits (within every integer kind, and far within
// a float's range whatever its fraction) without an exponent. False, taking nothing, for anything
// else, which the walk then reads in full.
[[gnu::always_inline]] inline bool TextReader::take_plain_scalar() {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  const char c = text_[pos_];
  if (c == '"') {
    const int plain = short_plain_string(text_, pos_ + 1);
    if (plain < 0) return false;
    pos_ += static_cast<std::size_t>(plain) + 2;
    return true;
  }
  std::size_t p = pos_ + (c == '-' ? 1 : 0);
  if (p >= size || !is_digit(text_[p])) return false;
  const std::size_t digits_end = std::min(size, p + 18);
  if (text_[p++] != '0') {
    while (p < digits_end && is_digit(text_[p])) ++p;
  }
  if (p < size && text_[p] == '.') {
    if (p + 1 >= size || !is_digit(text_[p + 1])) return false;
    p += 2;
    while (p < size && is_digit(text_[p])) ++p;
  } else if (p < size && is_digit(text_[p])) {
    return false;
  }
  if (p < size && (text_[p] == 'e' || text_[p] == 'E')) return false;
  pos_ = p;
  return true;
}

// read_value's steps without the Values, and strings checked without being copied: the same
// acceptance and messages. The budget bounds the recursion as it bounds read_value's.
bool TextReader::drop_value(KeyNotes* notes) {
  const int c = peek_token();
  if (take_plain_scalar()) return true;
  switch (c) {
    case -1: return eof_value();
    case 'n': ++pos_; return parse_ident("ull");
    case 't': ++pos_; return parse_ident("rue");
    case 'f': ++pos_; return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      return parse_string_in_parts(s, false);
    }
    case '[': {
      if (!take_budget()) return false;
      ++pos_;
      bool first = true, has = false;
      for (;;) {
        if (!next_element(first, has)) return false;
        if (!has) break;
        if (!take_plain_scalar() && !drop_value(notes)) return false;
      }
      return end_array();
    }
    case '{': {
      if (!take_budget()) return false;
      ++pos_;
      bool first = true, has = false;
      std::string_view key;
      // Once a key is known repeated, the rest is only checked.
      const bool noting = notes != nullptr && !notes->repeated;
      const std::size_t first_key = noting ? notes->keys.size() : 0;
      const std::size_t first_unescaped = noting ? notes->unescaped.size() : 0;
      for (;;) {
        // Compact text: a plain key right after the brace or the comma, read in place.
        const std::size_t at = pos_ + (first ? 0 : 1);
        int plain = -1;
        if (at < text_.size() && text_[at] == '"' && (first || text_[pos_] == ',')) plain = short_plain_string(text_, at + 1);
        if (plain >= 0) {
          first = false;
          key = text_.substr(at + 1, static_cast<std::size_t>(plain));
          pos_ = at + 2 + static_cast<std::size_t>(plain);
        } else {
          if (!next_key(first, has, key)) return false;
          if (!has) break;
        }
        if (noting) {
          const bool in_text = key.data() >= text_.data() && key.data() + key.size() <= text_.data() + text_.size();
          notes->note(in_text ? key : std::string_view(notes->unescaped.emplace_back(key)));
        }
        if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        else if (!member_colon()) return false;
        if (!take_plain_scalar() && !drop_value(notes)) return false;
      }
      if (noting) {
        if (!notes->repeated) notes->repeated = notes->twice_from(first_key);
        notes->keys.resize(first_key);
        notes->unescaped.resize(first_unescaped);
      }
      return end_object();
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      NumberToken n;
      return read_number(n);
    }
  }
}

bool TextReader::skip_checked_value() {
  if (peek_token() < 0) return eof_value();
  pos_ = checked_value_end(text_, pos_);
  return true;
}

// Iterative: open brackets live on skip_stack_, not on the call stack. They take no budget unless
// the document counts skipped nesting; then a skipped value cannot nest deeper than a read one.
bool TextReader::skip_value() {
  if (rules_.checked) return skip_checked_value();
  skip_stack_.clear();
  for (;;) {
    int c = peek_token();
    bool opened = false;
    switch (c) {
      case -1: return eof_value();
      case 'n': ++pos_; if (!parse_ident("ull")) return false; break;
      case 't': ++pos_; if (!parse_ident("rue")) return false; break;
      case 'f': ++pos_; if (!parse_ident("alse")) return false; break;
      case '"': ++pos_; if (!skip_checked_string()) return false; break;
      case '[':
      case '{':
        // The levels open above this value are kNestingBudget minus the budget left; this bracket adds one
        // more to those on the stack.
        if (rules_.count_skipped && rules_.budget <= skip_stack_.size() + 1) {
          return fail_at_next("recursion limit exceeded");
        }
        ++pos_;
        skip_stack_ += static_cast<char>(c);
        opened = true;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
        if (rules_.check_skipped) {
          NumberToken n;
          if (!read_number(n)) return false;
          break;
        }
        // Grammar only: a skipped number is not converted, so no range refusal.
        if (c == '-') ++pos_;
        const std::size_t len = text_.size();
        if (pos_ >= len) return fail_here("EOF while parsing a value");
        char d = text_[pos_++];
        if (d == '0') {
          if (pos_ < len && is_digit(text_[pos_])) return fail_at_next("invalid number");
        } else if (d >= '1' && d <= '9') {
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        } else {
          return fail_here("invalid number");
        }
        if (pos_ < len && text_[pos_] == '.') {
          ++pos_;
          if (pos_ >= len) return fail_at_next("EOF while parsing a value");
          if (!is_digit(text_[pos_])) return fail_at_next("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < len && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
          ++pos_;
          if (pos_ < len && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
          if (pos_ >= len) return fail_here("EOF while parsing a value");
          if (!is_digit(text_[pos_++])) return fail_here("invalid number");
          while (pos_ < len && is_digit(text_[pos_])) ++pos_;
        }
      }
    }
    if (skip_stack_.empty()) return true;
    // After a value, or right after an opening bracket: close what can be closed, then find the
    // start of the next element or member.
    bool accept_comma = !opened;
    for (;;) {
      char frame = skip_stack_.back();
      int n = peek_token();
      if (n == ',' && accept_comma) {
        ++pos_;
        const int after = peek_token();
        if (rules_.check_skipped && ((after == ']' && frame == '[') || (after == '}' && frame == '{'))) {
          return fail_at_next("trailing comma");
        }
        break;
      }
      if ((n == ']' && frame == '[') || (n == '}' && frame == '{')) {
        ++pos_;
        skip_stack_.pop_back();
        if (skip_stack_.empty()) return true;
        accept_comma = true;
        continue;
      }
      if (n < 0) return fail_at_next(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return fail_at_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (skip_stack_.back() == '{') {
      int k = peek_token();
      if (k < 0) return fail_at_next("EOF while parsing an object");
      if (k != '"') return fail_at_next("key must be a string");
      ++pos_;
      if (!skip_checked_string()) return false;
      if (!member_colon()) return false;
    }
  }
}

std::vector<std::size_t> TextReader::part_starts(std::size_t count) const {
  std::vector<std::size_t> starts;
  if (count < 2 || pos_ >= text_.size()) return starts;
  const char* const base = text_.data();
  const char* const end = base + text_.size();
  const std::size_t step = (text_.size() - pos_) / count;
  const char* from = base + pos_;
  for (std::size_t k = 1; k < count; ++k) {
    const char* p = std::max(from, base + pos_ + step * k);
    while (p < end) {
      const auto* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
      if (comma == nullptr) return starts;
      p = comma + 1;
      const char* before = comma;
      while (before > from && is_space(before[-1])) --before;
      if (before == from || before[-1] != '}') continue;
      const char* after = p;
      while (after < end && is_space(*after)) ++after;
      if (after < end && *after == '{') {
        starts.push_back(static_cast<std::size_t>(after - base));
        from = after;
        break;
      }
    }
  }
  return starts;
}

TextReader TextReader::part_reader(std::size_t at) const {
  TextReader part(text_, pack_bytes_ ? ByteArrays::packed : ByteArrays::as_values);
  part.pos_ = at;
  part.rules_ = rules_;
  return part;
}

void TextReader::take_up(const TextReader& part) {
  pos_ = part.pos_;
  rules_ = part.rules_;
}

bool TextReader::finish() {
  if (peek_token() >= 0) return fail_at_next("trailing characters");
  return true;
}

bool drop_value(TextReader& reader) { return reader.drop_value(); }

bool read_members(TextReader& reader, const std::function<bool(std::string_view key, TextReader& reader)>& read_member) {
  if (!reader.begin_object("a map")) return false;
  bool first = true, has = false;
  std::string_view key;
  for (;;) {
    if (!reader.next_key(first, has, key)) return false;
    if (!has) break;
    if (!reader.member_colon() || !read_member(key, reader)) return false;
  }
  return reader.end_object();
}

Result<Value> parse(std::string_view text) {
  TextReader reader(text);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

Result<Value> parse_arguments(std::string_view text, Executor& executor) {
  TextReader reader(text, ByteArrays::packed, executor);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return fail(reader.error_text());
  return v;
}

}  // namespace bw::json
