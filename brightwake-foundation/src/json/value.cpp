// Object member order and number normalisation of the JSON value type.
#include "brightwake/json/value.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "brightwake/json/reader.h"

namespace bw::json {

Value::Value(double d) {
  if (std::isfinite(d)) v_ = d;
}

Value::Value(PackedBytes p) {
  if (p.bytes.empty()) v_ = Array{};
  else v_ = std::move(p);
}

void Value::unpack() {
  const std::vector<std::uint8_t> bytes = std::move(std::get<PackedBytes>(v_).bytes);
  Array a;
  a.reserve(bytes.size());
  for (std::uint8_t b : bytes) a.emplace_back(std::uint64_t{b});
  v_ = std::move(a);
}

void Value::parse_compact() {
  // The text came from the writer, so it reads back; a damaged one reads as null.
  const std::string text = std::move(std::get<CompactText>(v_).text);
  Value parsed;
  TextReader reader(text);
  if (reader.read_value(parsed) && reader.finish()) *this = std::move(parsed);
  else v_ = std::monostate{};
}

void Value::unpack_all() {
  if (v_.index() == kPackedIndex) {
    unpack();
    return;
  }
  if (auto* a = std::get_if<Array>(&v_)) {
    for (Value& e : *a) e.unpack_all();
  } else if (auto* o = std::get_if<Object>(&v_)) {
    for (Member& m : *o) m.value.unpack_all();
  }
}

bool Value::operator==(const Value& other) const {
  if (v_.index() == kCompactIndex || other.v_.index() == kCompactIndex) {
    const std::string* mine = compact_text();
    const std::string* theirs = other.compact_text();
    if (mine && theirs) return *mine == *theirs;
    if (kind() != other.kind()) return false;
    // Compared through a parsed copy: a comparison leaves both sides as they were.
    Value opened = mine ? *this : other;
    opened.parse_compact();
    return opened == (mine ? other : *this);
  }
  const auto* mine = packed_bytes();
  const auto* theirs = other.packed_bytes();
  if (mine == nullptr && theirs == nullptr) return v_ == other.v_;
  if (mine && theirs) return *mine == *theirs;
  if (!is_array() || !other.is_array()) return false;
  const std::vector<std::uint8_t>& bytes = mine ? *mine : *theirs;
  const Array& values = std::get<Array>(mine ? other.v_ : v_);
  if (bytes.size() != values.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!values[i].is_unsigned() || values[i].as_unsigned() != bytes[i]) return false;
  }
  return true;
}

bool Value::to_double(double& out) const {
  switch (kind()) {
    case Kind::unsigned_integer: out = static_cast<double>(as_unsigned()); return true;
    case Kind::signed_integer: out = static_cast<double>(as_signed()); return true;
    case Kind::floating: out = as_float(); return true;
    default: return false;
  }
}

namespace {
// Objects up to this many members are sorted by insertion, without stable_sort's buffer.
constexpr std::size_t kInsertionSortMembers = 32;

// key_less with the common case, keys that differ in their first byte, decided without a call.
inline bool key_before(const std::string& a, const std::string& b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return key_less(a, b);
}

// std::string_view compares as char_traits<char>, which compares as unsigned char: byte order.
auto lower(std::vector<Member>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}
auto lower(const std::vector<Member>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Member& m, std::string_view k) { return key_less(m.key, k); });
}
}  // namespace

Value* Object::find(std::string_view key) {
  auto it = lower(members_, key);
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

const Value* Object::find(std::string_view key) const {
  auto it = lower(members_, key);
  return (it != members_.end() && it->key == key) ? &it->value : nullptr;
}

Value& Object::insert(std::string key, Value value) {
  auto it = lower(members_, key);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
    return it->value;
  }
  it = members_.insert(it, Member{std::move(key), std::move(value)});
  return it->value;
}

Value& Object::push_back_sorted(std::string key, Value value) {
  if (members_.empty() || key_less(members_.back().key, key)) {
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
  }
  return insert(std::move(key), std::move(value));
}

bool Object::erase(std::string_view key) {
  auto it = lower(members_, key);
  if (it == members_.end() || it->key != key) return false;
  members_.erase(it);
  return true;
}

Object Object::from_members(std::vector<Member> members) {
  Object o;
  auto by_key = [](const Member& a, const Member& b) { return key_before(a.key, b.key); };
  if (members.size() <= kInsertionSortMembers) {
    // Small objects (most records) sort in place; equal keys keep their order.
    for (std::size_t i = 1; i < members.size(); ++i) {
      if (!by_key(members[i], members[i - 1])) continue;
      Member m = std::move(members[i]);
      std::size_t j = i;
      for (; j > 0 && by_key(m, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
      members[j] = std::move(m);
    }
  } else if (!std::is_sorted(members.begin(), members.end(), by_key)) {
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  // Keep the last of each run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  o.members_ = std::move(members);
  return o;
}

Object Object::take_members(std::span<Member> members) {
  const std::size_t n = members.size();
  if (n > kInsertionSortMembers) {
    return from_members(std::vector<Member>(std::make_move_iterator(members.begin()), std::make_move_iterator(members.end())));
  }
  // The order is sorted as indices (equal keys keep their order), so each member moves once.
  std::uint8_t order[kInsertionSortMembers];
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    for (; j > 0 && key_before(members[i].key, members[order[j - 1]].key); --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }
  Object o;
  o.members_.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Of repeated keys the last one stays.
    if (k + 1 < n && members[order[k + 1]].key == members[order[k]].key) continue;
    o.members_.push_back(std::move(members[order[k]]));
  }
  return o;
}

std::vector<Member>::const_iterator Object::begin() const { return members_.begin(); }
std::vector<Member>::const_iterator Object::end() const { return members_.end(); }
std::vector<Member>::iterator Object::begin() { return members_.begin(); }
std::vector<Member>::iterator Object::end() { return members_.end(); }

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

Object make_object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [k, v] : members) o.insert(std::string(k), v);
  return o;
}

}  // namespace bw::json
