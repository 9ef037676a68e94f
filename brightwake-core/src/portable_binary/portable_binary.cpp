// Reader and writer of the portable binary encoding; recursion is bounded by the depth limit. The
// compact text of an encoding is written by portable_binary_text.cpp.
#include "brightwake/core/portable_binary/portable_binary.h"

#include <algorithm>
#include <charconv>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "portable_binary_tags.h"

namespace bw::core {

using namespace portable_tags;

namespace {

std::string message(std::string_view label, std::string_view what) {
  std::string m = "Portable binary ";
  m.append(label).append(" ").append(what);
  return m;
}

Result<std::uint64_t> read_u64(ByteSpan bytes, std::size_t& p, std::string_view label) {
  if (bytes.size() - p < 8) return fail(message(label, "is truncated"));
  const std::uint64_t v = load_u64_le(bytes.data() + p);
  p += 8;
  return v;
}

// The smallest encoding of one value is one byte, which bounds how much a declared count may reserve.
std::size_t reservable(std::uint32_t count, ByteSpan bytes, std::size_t p) {
  return std::min<std::size_t>(count, bytes.size() - p);
}

// A string item as a view into the bytes (no copy): validating a large value reads every string.
Result<std::string_view> read_portable_string_view(ByteSpan bytes, std::size_t& position, std::string_view label) {
  std::size_t p = position;
  // The length's label is composed only when it is needed for a message.
  if (p > bytes.size() || bytes.size() - p < 4) return fail(message(std::string(label) + " length", "is truncated"));
  const std::uint32_t length = load_u32_le(bytes.data() + p);
  p += 4;
  if (length > kPortableMaxStringBytes) return fail(message(label, "is too large"));
  if (bytes.size() - p < length) return fail(message(label, "is truncated"));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data() + p), length);
  if (auto valid = validate_utf8(text); !valid) return fail(message(label, "is not UTF-8: ") + valid.error());
  position = p + length;
  return text;
}

// A string item of plain ASCII skipped in place; false (position unchanged) for anything else, which the
// full reader then takes with its messages.
bool skip_ascii_string(ByteSpan bytes, std::size_t& p) {
  if (bytes.size() - p < 4) return false;
  const std::uint32_t length = load_u32_le(bytes.data() + p);
  if (length > kPortableMaxStringBytes || bytes.size() - p - 4 < length) return false;
  const std::uint8_t* s = bytes.data() + p + 4;
  std::uint32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < length; ++i) {
    if (s[i] >= 0x80) return false;
  }
  p += 4 + length;
  return true;
}

// An integer or an ASCII string item skipped in place; false (position unchanged) for anything else.
inline bool skip_plain_scalar(ByteSpan bytes, std::size_t& p) {
  if (p >= bytes.size()) return false;
  const std::uint8_t item = bytes[p];
  if ((item == kU64 || item == kI64) && bytes.size() - p >= 9) {
    p += 9;
    return true;
  }
  if (item != kString) return false;
  std::size_t q = p + 1;
  if (!skip_ascii_string(bytes, q)) return false;
  p = q;
  return true;
}

// The count of an array or object, within the limit.
bool check_count(ByteSpan bytes, std::size_t& p, bool object, std::uint32_t& count, std::string& error) {
  if (bytes.size() - p < 4) {
    error = message(object ? "object count" : "array count", "is truncated");
    return false;
  }
  count = load_u32_le(bytes.data() + p);
  p += 4;
  if (count > kPortableMaxCount) {
    error = object ? "Portable binary object is too large" : "Portable binary array is too large";
    return false;
  }
  return true;
}

bool check_value(ByteSpan bytes, std::size_t& p, int depth, std::string& error);

// Repeated keys of one object: a set of seen keys is built only once keys stop arriving in ascending
// order, so hostile orderings cost n log n, never n^2. Keys are views into the bytes.
class ObjectKeys {
 public:
  ObjectKeys(ByteSpan bytes, std::size_t first_member, int depth)
      : bytes_(bytes), first_member_(first_member), depth_(depth) {}

  // True when `key`, that of member `index`, repeats an earlier member's.
  bool repeats(std::string_view key, std::uint32_t index) {
    if (ascending_ && index > 0 && !json::key_less(previous_, key)) {
      ascending_ = false;
      // The earlier members were checked already; only their keys are read again.
      std::size_t q = first_member_;
      std::string ignored;
      for (std::uint32_t j = 0; j < index; ++j) {
        seen_.insert(*read_portable_string_view(bytes_, q, "object key"));
        (void)check_value(bytes_, q, depth_ + 1, ignored);
      }
    }
    previous_ = key;
    return !ascending_ && !seen_.insert(key).second;
  }
  bool ascending() const { return ascending_; }

 private:
  ByteSpan bytes_;
  std::size_t first_member_;
  int depth_;
  std::string_view previous_;
  std::unordered_set<std::string_view> seen_;
  bool ascending_ = true;
};

// Checks one value without building it: the rules and messages of decode_value, with no result value
// per element (validating a large document visits millions). On failure `error` holds the message.
bool check_value(ByteSpan bytes, std::size_t& p, int depth, std::string& error) {
  if (depth > kPortableMaxDepth) {
    error = "Portable binary value exceeds maximum depth";
    return false;
  }
  if (p >= bytes.size()) {
    error = message("tag", "is truncated");
    return false;
  }
  const std::uint8_t tag = bytes[p++];
  switch (tag) {
    case kNull:
    case kFalse:
    case kTrue: return true;
    case kF64: {
      if (bytes.size() - p < 8) {
        error = message("f64", "is truncated");
        return false;
      }
      double d;
      std::memcpy(&d, bytes.data() + p, 8);
      p += 8;
      if (!std::isfinite(d)) {
        error = "Portable binary f64 must be finite";
        return false;
      }
      return true;
    }
    case kI64:
    case kU64:
      if (bytes.size() - p < 8) {
        error = message(tag == kI64 ? "i64" : "u64", "is truncated");
        return false;
      }
      p += 8;
      return true;
    case kString: {
      if (skip_ascii_string(bytes, p)) return true;
      auto s = read_portable_string_view(bytes, p, "string");
      if (!s) {
        error = std::move(s).error();
        return false;
      }
      return true;
    }
    case kArray: {
      std::uint32_t count = 0;
      if (!check_count(bytes, p, false, count, error)) return false;
      for (std::uint32_t i = 0; i < count; ++i) {
        // Integers and ASCII strings, the bulk of large documents, are taken here without a call, and so
        // are arrays holding only those (the usual small record inside a long list).
        if (depth + 1 <= kPortableMaxDepth && skip_plain_scalar(bytes, p)) continue;
        if (depth + 2 <= kPortableMaxDepth && p < bytes.size() && bytes[p] == kArray && bytes.size() - p >= 5) {
          const std::uint32_t inner = load_u32_le(bytes.data() + p + 1);
          std::size_t q = p + 5;
          std::uint32_t j = 0;
          if (inner <= kPortableMaxCount) {
            while (j < inner && skip_plain_scalar(bytes, q)) ++j;
          }
          if (j == inner && inner <= kPortableMaxCount) {
            p = q;
            continue;
          }
          // Anything else in it: the full check from its start, with its messages.
        }
        if (!check_value(bytes, p, depth + 1, error)) return false;
      }
      return true;
    }
    case kObject: {
      std::uint32_t count = 0;
      if (!check_count(bytes, p, true, count, error)) return false;
      ObjectKeys keys(bytes, p, depth);
      for (std::uint32_t i = 0; i < count; ++i) {
        auto key = read_portable_string_view(bytes, p, "object key");
        if (!key) {
          error = std::move(key).error();
          return false;
        }
        if (keys.repeats(*key, i)) {
          error = "Portable binary object repeats key " + std::string(*key);
          return false;
        }
        if (!check_value(bytes, p, depth + 1, error)) return false;
      }
      return true;
    }
    default:
      error = "Portable binary tag " + std::to_string(tag) + " is unsupported";
      return false;
  }
}

// Checks one value as decode_value would and answers null.
Result<json::Value> skip_value(ByteSpan bytes, std::size_t& p, int depth) {
  std::string error;
  if (!check_value(bytes, p, depth, error)) return fail(std::move(error));
  return json::Value();
}

// `only`, when given, limits which members of this (top-level) object are built; the rest are checked
// and read as null.
Result<json::Value> decode_value(ByteSpan bytes, std::size_t& p, int depth,
                                 const std::span<const std::string_view>* only = nullptr) {
  if (depth > kPortableMaxDepth) return fail("Portable binary value exceeds maximum depth");
  if (p >= bytes.size()) return fail(message("tag", "is truncated"));
  const std::uint8_t tag = bytes[p++];
  switch (tag) {
    case kNull: return json::Value();
    case kFalse: return json::Value(false);
    case kTrue: return json::Value(true);
    case kF64: {
      auto bits = read_u64(bytes, p, "f64");
      if (!bits) return bits.failure();
      double d;
      std::memcpy(&d, &*bits, 8);
      if (!std::isfinite(d)) return fail("Portable binary f64 must be finite");
      return json::Value(d);
    }
    case kI64: {
      auto bits = read_u64(bytes, p, "i64");
      if (!bits) return bits.failure();
      return json::Value(static_cast<std::int64_t>(*bits));
    }
    case kU64: {
      auto bits = read_u64(bytes, p, "u64");
      if (!bits) return bits.failure();
      return json::Value(*bits);
    }
    case kString: {
      auto s = read_portable_string_view(bytes, p, "string");
      if (!s) return s.failure();
      return json::Value(*s);
    }
    case kArray: {
      auto count = read_portable_u32(bytes, p, "array count");
      if (!count) return count.failure();
      if (*count > kPortableMaxCount) return fail("Portable binary array is too large");
      json::Array items;
      items.reserve(reservable(*count, bytes, p));
      for (std::uint32_t i = 0; i < *count; ++i) {
        auto item = decode_value(bytes, p, depth + 1);
        if (!item) return item.failure();
        items.push_back(std::move(*item));
      }
      return json::Value(std::move(items));
    }
    case kObject: {
      auto count = read_portable_u32(bytes, p, "object count");
      if (!count) return count.failure();
      if (*count > kPortableMaxCount) return fail("Portable binary object is too large");
      // Members collect in arrival order and are sorted at the end when they did not arrive sorted.
      std::vector<json::Member> members;
      members.reserve(reservable(*count, bytes, p));
      ObjectKeys keys(bytes, p, depth);
      for (std::uint32_t i = 0; i < *count; ++i) {
        auto key = read_portable_string_view(bytes, p, "object key");
        if (!key) return key.failure();
        if (keys.repeats(*key, i)) return fail("Portable binary object repeats key " + std::string(*key));
        const bool build = only == nullptr || std::find(only->begin(), only->end(), *key) != only->end();
        auto item = build ? decode_value(bytes, p, depth + 1) : skip_value(bytes, p, depth + 1);
        if (!item) return item.failure();
        members.push_back(json::Member{std::string(*key), std::move(*item)});
      }
      if (!keys.ascending()) {
        std::sort(members.begin(), members.end(),
                  [](const json::Member& a, const json::Member& b) { return json::key_less(a.key, b.key); });
      }
      json::Object object;
      object.reserve(members.size());
      for (json::Member& m : members) object.push_back_sorted(std::move(m.key), std::move(m.value));
      return json::Value(std::move(object));
    }
    default:
      return fail("Portable binary tag " + std::to_string(tag) + " is unsupported");
  }
}

void put_bytes_u32(Bytes& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  store_u32_le(out.data() + at, v);
}

void put_bytes_u64(Bytes& out, std::uint64_t v) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  store_u64_le(out.data() + at, v);
}

Status put_string(Bytes& out, std::string_view s, std::string_view what) {
  if (s.size() > kPortableMaxStringBytes) return fail(std::string("Portable binary ") + std::string(what) + " is too large");
  put_bytes_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
  return {};
}

// The key of the encoded member at `at` (its length, then its bytes).
std::string_view member_key(const Bytes& out, std::size_t at) {
  return {reinterpret_cast<const char*>(out.data() + at + 4), load_u32_le(out.data() + at)};
}

// The encoded members from `starts.front()` to the end put in ascending byte order of their keys, a
// key given twice keeping its last value, as the value model holds an object; the new count.
std::uint32_t sort_members(Bytes& out, const std::vector<std::size_t>& starts) {
  const std::size_t from = starts.front();
  const Bytes members(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
  struct Span {
    std::string_view key;
    std::size_t begin, end;
  };
  std::vector<Span> spans;
  spans.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t begin = starts[i] - from;
    const std::size_t end = (i + 1 < starts.size() ? starts[i + 1] : out.size()) - from;
    spans.push_back({member_key(members, begin), begin, end});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.key < b.key; });
  out.resize(from);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i + 1 < spans.size() && spans[i + 1].key == spans[i].key) continue;
    out.insert(out.end(), members.begin() + static_cast<std::ptrdiff_t>(spans[i].begin),
               members.begin() + static_cast<std::ptrdiff_t>(spans[i].end));
    ++count;
  }
  return count;
}

// A value held as compact JSON text, encoded as it is read: the same bytes as its tree, without the tree.
Status encode_text_value(Bytes& out, json::TextReader& reader, int depth) {
  if (depth > kPortableMaxDepth) return fail("Portable binary value exceeds maximum depth");
  auto refused = [&] { return fail("Portable binary text value is malformed: " + reader.error_text()); };
  bool first = true;
  bool has = false;
  switch (reader.peek_token()) {
    case '{': {
      if (!reader.begin_object("an object")) return refused();
      out.push_back(kObject);
      const std::size_t count_at = out.size();
      put_bytes_u32(out, 0);
      std::uint32_t count = 0;
      std::string_view key;
      // Where each member's bytes begin, so that members written out of key order can be put in it.
      std::vector<std::size_t> starts;
      bool ordered = true;
      while (true) {
        if (!reader.next_key(first, has, key)) return refused();
        if (!has) break;
        if (count == kPortableMaxCount) return fail("Portable binary object is too large");
        const std::size_t start = out.size();
        BW_TRY_STATUS(put_string(out, key, "object key"));
        if (!starts.empty() && !(member_key(out, starts.back()) < key)) ordered = false;
        starts.push_back(start);
        if (!reader.member_colon()) return refused();
        BW_TRY_STATUS(encode_text_value(out, reader, depth + 1));
        ++count;
      }
      if (!reader.end_object()) return refused();
      if (!ordered) count = sort_members(out, starts);
      store_u32_le(out.data() + count_at, count);
      return {};
    }
    case '[': {
      if (!reader.begin_array("an array")) return refused();
      out.push_back(kArray);
      const std::size_t count_at = out.size();
      put_bytes_u32(out, 0);
      std::uint32_t count = 0;
      while (true) {
        if (!reader.next_element(first, has)) return refused();
        if (!has) break;
        if (count == kPortableMaxCount) return fail("Portable binary array is too large");
        BW_TRY_STATUS(encode_text_value(out, reader, depth + 1));
        ++count;
      }
      if (!reader.end_array()) return refused();
      store_u32_le(out.data() + count_at, count);
      return {};
    }
    case '"': {
      std::string_view text;
      if (!reader.read_string_view(text)) return refused();
      out.push_back(kString);
      return put_string(out, text, "string");
    }
    case 't':
    case 'f': {
      bool b = false;
      if (!reader.read_bool(b)) return refused();
      out.push_back(b ? kTrue : kFalse);
      return {};
    }
    case 'n': {
      bool is_null = false;
      if (!reader.read_null_if_present(is_null) || !is_null) return refused();
      out.push_back(kNull);
      return {};
    }
    default: {
      json::NumberToken number;
      if (!reader.read_number(number)) return refused();
      if (number.kind == json::Kind::unsigned_integer) {
        out.push_back(kU64);
        put_bytes_u64(out, number.u);
      } else if (number.kind == json::Kind::signed_integer) {
        out.push_back(kI64);
        put_bytes_u64(out, static_cast<std::uint64_t>(number.i));
      } else {
        if (!std::isfinite(number.f)) return fail("Portable binary number must be finite");
        std::uint64_t bits;
        std::memcpy(&bits, &number.f, 8);
        out.push_back(kF64);
        put_bytes_u64(out, bits);
      }
      return {};
    }
  }
}

// Compact text as the writers produce it (no white space, strings without escapes or control
// characters, numbers in the writer's forms) encoded in one scan without the general reader. Answers
// false on anything else; the caller then runs the general path, which gives its exact messages.
class CompactTextEncoder {
 public:
  CompactTextEncoder(std::string_view text, Bytes& out)
      : p_(text.data()), end_(text.data() + text.size()), out_(out), chunk_(new std::uint8_t[kChunk]) {
    out_.reserve(out_.size() + text.size() + text.size() / 2 + 64);
  }

  // True with the bytes appended; false with `out` possibly longer (the caller cuts it back).
  bool encode(int depth) {
    if (!value(depth) || p_ != end_) return false;
    flush();
    return true;
  }

 private:
  // Bytes gather in a chunk and go to `out` a chunk at a time: growing `out` item by item would
  // check its capacity per item, and resizing it ahead would clear memory that is written anyway.
  static constexpr std::size_t kChunk = 1 << 16;
  void flush() {
    out_.insert(out_.end(), chunk_.get(), chunk_.get() + used_);
    used_ = 0;
  }
  std::uint8_t* room(std::size_t n) {
    if (kChunk - used_ < n) flush();
    return chunk_.get() + used_;
  }
  std::size_t position() const { return out_.size() + used_; }
  // Writes a count reserved earlier at `at`, in the chunk or already in `out`.
  void patch_count(std::size_t at, std::uint32_t count) {
    store_u32_le(at >= out_.size() ? chunk_.get() + (at - out_.size()) : out_.data() + at, count);
  }
  void put_tag(std::uint8_t tag) {
    *room(1) = tag;
    ++used_;
  }
  void put_tagged_u64(std::uint8_t tag, std::uint64_t v) {
    std::uint8_t* w = room(9);
    w[0] = tag;
    store_u64_le(w + 1, v);
    used_ += 9;
  }
  // Length and bytes of a string or key.
  void put_text(std::string_view text) {
    store_u32_le(room(4), static_cast<std::uint32_t>(text.size()));
    used_ += 4;
    if (kChunk - used_ < text.size()) {
      flush();
      if (text.size() > kChunk) {
        out_.insert(out_.end(), text.begin(), text.end());
        return;
      }
    }
    std::memcpy(chunk_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }

  bool value(int depth) {
    if (depth > kPortableMaxDepth || p_ == end_) return false;
    switch (*p_) {
      case '{': return container(depth, true);
      case '[': return container(depth, false);
      case '"': return string_value();
      case 't': return literal("true", kTrue);
      case 'f': return literal("false", kFalse);
      case 'n': return literal("null", kNull);
      default: return number();
    }
  }

  bool string_value() {
    std::string_view text;
    if (!string(text)) return false;
    put_tag(kString);
    put_text(text);
    return true;
  }

  // An item of a container: numbers and strings, the bulk of large documents, without a call through
  // `value` (the same rules: the depth limit holds for them too).
  bool item(int depth) {
    if (depth <= kPortableMaxDepth && p_ != end_) {
      const char c = *p_;
      if (c == '"') return string_value();
      if (c == '-' || static_cast<unsigned>(c - '0') < 10u) return number();
    }
    return value(depth);
  }

  bool literal(std::string_view word, std::uint8_t tag) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    put_tag(tag);
    return true;
  }

  // An array or object: its tag, a count written once the closing bracket is found, and its items
  // (for an object each a key, a colon and a value).
  bool container(int depth, bool object) {
    ++p_;
    put_tag(object ? kObject : kArray);
    room(4);
    const std::size_t count_at = position();
    used_ += 4;
    const char close = object ? '}' : ']';
    std::uint32_t count = 0;
    std::string_view last_key;
    if (p_ != end_ && *p_ == close) {
      ++p_;
    } else {
      while (true) {
        if (count == kPortableMaxCount) return false;
        if (object) {
          std::string_view key;
          if (p_ == end_ || *p_ != '"' || !string(key)) return false;
          // Members out of key order are left to the general path, which sorts them.
          if (count > 0 && !(last_key < key)) return false;
          last_key = key;
          put_text(key);
          if (p_ == end_ || *p_++ != ':') return false;
        }
        if (!item(depth + 1)) return false;
        ++count;
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == close) break;
        if (c != ',') return false;
      }
    }
    patch_count(count_at, count);
    return true;
  }

  // A string from its opening quote; only plain ones (no escape, no control character, UTF-8).
  bool string(std::string_view& text) {
    const char* start = ++p_;
    bool ascii = true;
    // Eight bytes at a time while none is a quote, a backslash, a control byte or non-ASCII.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    while (end_ - p_ >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p_, 8);
      const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      const std::uint64_t special = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                    ((w - kOnes * 0x20) & ~w) | w;
      if (const std::uint64_t found = special & kHighs) {
        // The lowest flag marks the first special byte (borrows only flag bytes after a true one).
        if constexpr (std::endian::native == std::endian::little) p_ += std::countr_zero(found) / 8;
        break;
      }
      p_ += 8;
    }
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\' || c < 0x20) return false;
      ascii = ascii && c < 0x80;
      ++p_;
    }
    if (p_ == end_ || static_cast<std::size_t>(p_ - start) > kPortableMaxStringBytes) return false;
    text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return ascii || validate_utf8(text).ok();
  }

  // Integers of up to 18 digits directly; other numbers through the general number reader.
  bool number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    std::uint64_t v = 0;
    while (p_ != end_ && static_cast<unsigned>(*p_ - '0') < 10u) v = v * 10 + static_cast<unsigned>(*p_++ - '0');
    const auto count = p_ - digits;
    const bool plain = count > 0 && count <= 18 && (count == 1 || *digits != '0') &&
                       (p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E'));
    if (plain && !(negative && v == 0)) {
      put_tagged_u64(negative ? kI64 : kU64, negative ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(v)) : v);
      return true;
    }
    while (p_ != end_ && (static_cast<unsigned>(*p_ - '0') < 10u || *p_ == '.' || *p_ == 'e' || *p_ == 'E' ||
                          *p_ == '+' || *p_ == '-')) {
      ++p_;
    }
    json::TextReader reader(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    json::NumberToken token;
    if (!reader.read_number(token) || !reader.finish()) return false;
    if (token.kind == json::Kind::unsigned_integer) {
      put_tagged_u64(kU64, token.u);
    } else if (token.kind == json::Kind::signed_integer) {
      put_tagged_u64(kI64, static_cast<std::uint64_t>(token.i));
    } else {
      if (!std::isfinite(token.f)) return false;
      put_tagged_u64(kF64, std::bit_cast<std::uint64_t>(token.f));
    }
    return true;
  }

  const char* p_;
  const char* end_;
  Bytes& out_;
  std::unique_ptr<std::uint8_t[]> chunk_;
  std::size_t used_ = 0;
};

// Where held parts go: into the bytes themselves, or recorded as splices between them.
struct HeldParts {
  std::span<const PortableBinaryHeld> held;
  std::vector<PortableBinaryPieces::Splice>* splices = nullptr;
};

Status encode_value(Bytes& out, const json::Value& value, int depth, const HeldParts& held) {
  if (depth > kPortableMaxDepth) return fail("Portable binary value exceeds maximum depth");
  if (const json::TextSource* source = value.text_source()) {
    const auto* binary = dynamic_cast<const PortableBinaryText*>(source);
    if (binary == nullptr) return encode_value(out, json::Value(value), depth, held);
    if (binary->depth() > kPortableMaxDepth - depth) return fail("Portable binary value exceeds maximum depth");
    for (ByteSpan part : binary->spans()) {
      if (held.splices != nullptr) held.splices->push_back({out.size(), part});
      else out.insert(out.end(), part.begin(), part.end());
    }
    return {};
  }
  if (const std::string* text = value.compact_text()) {
    for (const PortableBinaryHeld& h : held.held) {
      if (h.text_data != text->data() || h.text_size != text->size()) continue;
      // The text's reading fails at the first item past the limit; the held form fails the same way.
      if (h.depth > kPortableMaxDepth - depth) return fail("Portable binary value exceeds maximum depth");
      for (const Bytes& part : h.parts) {
        if (held.splices != nullptr) held.splices->push_back({out.size(), ByteSpan(part)});
        else out.insert(out.end(), part.begin(), part.end());
      }
      return {};
    }
    const std::size_t before = out.size();
    if (CompactTextEncoder(*text, out).encode(depth)) return {};
    out.resize(before);
    json::TextReader reader(*text);
    BW_TRY_STATUS(encode_text_value(out, reader, depth));
    if (!reader.finish()) return fail("Portable binary text value is malformed: " + reader.error_text());
    return {};
  }
  switch (value.kind()) {
    case json::Kind::null: out.push_back(kNull); return {};
    case json::Kind::boolean: out.push_back(value.as_bool() ? kTrue : kFalse); return {};
    case json::Kind::unsigned_integer:
      out.push_back(kU64);
      put_bytes_u64(out, value.as_unsigned());
      return {};
    case json::Kind::signed_integer:
      out.push_back(kI64);
      put_bytes_u64(out, static_cast<std::uint64_t>(value.as_signed()));
      return {};
    case json::Kind::floating: {
      const double d = value.as_float();
      if (!std::isfinite(d)) return fail("Portable binary number must be finite");
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      out.push_back(kF64);
      put_bytes_u64(out, bits);
      return {};
    }
    case json::Kind::string: {
      const std::string_view s = value.as_text();
      if (s.size() > kPortableMaxStringBytes) return fail("Portable binary string is too large");
      out.push_back(kString);
      put_bytes_u32(out, static_cast<std::uint32_t>(s.size()));
      if (held.splices != nullptr && s.size() >= kPortableSplicedStringBytes) {
        held.splices->push_back({out.size(), ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size())});
      } else {
        out.insert(out.end(), s.begin(), s.end());
      }
      return {};
    }
    case json::Kind::array: {
      const json::Array& items = value.as_array();
      if (items.size() > kPortableMaxCount) return fail("Portable binary array is too large");
      out.push_back(kArray);
      put_bytes_u32(out, static_cast<std::uint32_t>(items.size()));
      for (const json::Value& item : items) BW_TRY_STATUS(encode_value(out, item, depth + 1, held));
      return {};
    }
    case json::Kind::object: {
      const json::Object& members = value.as_object();
      if (members.size() > kPortableMaxCount) return fail("Portable binary object is too large");
      out.push_back(kObject);
      put_bytes_u32(out, static_cast<std::uint32_t>(members.size()));
      for (const json::Member& m : members) {
        if (m.key.size() > kPortableMaxStringBytes) return fail("Portable binary object key is too large");
        put_bytes_u32(out, static_cast<std::uint32_t>(m.key.size()));
        out.insert(out.end(), m.key.begin(), m.key.end());
        BW_TRY_STATUS(encode_value(out, m.value, depth + 1, held));
      }
      return {};
    }
  }
  return {};
}

}  // namespace

Result<std::uint32_t> read_portable_u32(ByteSpan bytes, std::size_t& position, std::string_view label) {
  if (position > bytes.size() || bytes.size() - position < 4) return fail(message(label, "is truncated"));
  const std::uint32_t v = load_u32_le(bytes.data() + position);
  position += 4;
  return v;
}

Result<std::string> read_portable_string(ByteSpan bytes, std::size_t& position, std::string_view label) {
  auto text = read_portable_string_view(bytes, position, label);
  if (!text) return text.failure();
  return std::string(*text);
}

Result<json::Value> decode_portable_binary(ByteSpan bytes) {
  std::size_t p = 0;
  auto value = decode_value(bytes, p, 0);
  if (!value) return value;
  if (p != bytes.size()) return fail("Portable binary value has trailing bytes");
  return value;
}

Result<json::Value> decode_portable_binary_members(ByteSpan bytes, std::span<const std::string_view> keys) {
  std::size_t p = 0;
  auto value = decode_value(bytes, p, 0, &keys);
  if (!value) return value;
  if (p != bytes.size()) return fail("Portable binary value has trailing bytes");
  return value;
}

Status validate_portable_binary(ByteSpan bytes) {
  std::size_t p = 0;
  auto value = skip_value(bytes, p, 0);
  if (!value) return value.failure();
  if (p != bytes.size()) return fail("Portable binary value has trailing bytes");
  return {};
}

bool portable_binary_strings_readable(const json::Value& value) {
  if (value.compact_text() != nullptr || value.text_source() != nullptr) return true;
  if (value.is_string()) return validate_utf8(value.as_text()).ok();
  if (value.is_array()) {
    for (const json::Value& item : value.as_array()) {
      if (!portable_binary_strings_readable(item)) return false;
    }
  } else if (value.is_object()) {
    for (const json::Member& m : value.as_object()) {
      if (!validate_utf8(m.key).ok() || !portable_binary_strings_readable(m.value)) return false;
    }
  }
  return true;
}

Status encode_portable_binary_value(Bytes& out, const json::Value& value) {
  const std::size_t before = out.size();
  Status s = encode_value(out, value, 0, HeldParts{});
  if (!s) out.resize(before);
  return s;
}

Result<Bytes> encode_portable_binary(const json::Value& value) {
  Bytes out;
  BW_TRY_STATUS(encode_value(out, value, 0, HeldParts{}));
  return out;
}

namespace {

Result<json::Value> canonical_copy(const json::Value& value, int depth) {
  if (depth > kPortableMaxDepth) return fail("Portable binary value exceeds maximum depth");
  if (value.is_array()) {
    json::Array items;
    items.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) {
      auto copy = canonical_copy(item, depth + 1);
      if (!copy) return copy;
      items.push_back(std::move(*copy));
    }
    return json::Value(std::move(items));
  }
  if (value.is_object()) {
    json::Object members;
    members.reserve(value.as_object().size());
    for (const json::Member& m : value.as_object()) {
      auto copy = canonical_copy(m.value, depth + 1);
      if (!copy) return copy;
      members.insert(m.key, std::move(*copy));
    }
    return json::Value(std::move(members));
  }
  return value;
}

}  // namespace

Result<json::Value> canonicalize_json_value(const json::Value& value) { return canonical_copy(value, 0); }

Result<Bytes> encode_portable_binary_from(const json::Value& value) {
  // The value model already keeps members sorted, so the canonical copy only matters for depth checks;
  // encoding the value itself gives the same bytes without the copy.
  return encode_portable_binary(value);
}

Result<Bytes> encode_portable_binary_from(const json::Value& value, std::span<const PortableBinaryHeld> held) {
  Bytes out;
  BW_TRY_STATUS(encode_value(out, value, 0, HeldParts{held, nullptr}));
  return out;
}

Result<PortableBinaryPieces> encode_portable_binary_pieces(const json::Value& value,
                                                           std::span<const PortableBinaryHeld> held) {
  PortableBinaryPieces pieces;
  BW_TRY_STATUS(encode_value(pieces.own, value, 0, HeldParts{held, &pieces.splices}));
  return pieces;
}

std::size_t PortableBinaryPieces::size() const {
  std::size_t n = own.size();
  for (const Splice& s : splices) n += s.part.size();
  return n;
}

std::vector<ByteSpan> PortableBinaryPieces::spans() const {
  std::vector<ByteSpan> out;
  out.reserve(2 * splices.size() + 1);
  // Parts spliced side by side have no own bytes between them, and no empty stretch stands there: a
  // held value's parts follow one another here as in the value, which the saved log's writer checks.
  std::size_t from = 0;
  for (const Splice& s : splices) {
    if (s.at > from) out.emplace_back(own.data() + from, s.at - from);
    from = s.at;
    if (!s.part.empty()) out.emplace_back(s.part);
  }
  if (own.size() > from) out.emplace_back(own.data() + from, own.size() - from);
  return out;
}

}  // namespace bw::core
